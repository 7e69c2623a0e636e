/*
 * Tests ReadSecurePatchSettings, which asks a lookup callback for each named rule and builds a
 * SecurePatchSettings from the answers. Values that do not read, or fall out of range, keep their
 * defaults, and strError is filled when the success message pair is present but unusable. Read
 * adapts a map into that callback, returning nullopt for any name not in the map. Each test runs a
 * table of cases through Read and compares single members, or the error text, with what the case
 * expects.
 */
#include "ferrowind/secure/secure_patch_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Rules = std::map<std::string, std::string>;

// The lambda captures rules by reference and is called only during this call, so the map outlives
// every use.
SecurePatchSettings Read(const Rules& rules, std::string& strError) {
  return ReadSecurePatchSettings(
      [&rules](const std::string& strName) -> std::optional<std::string> {
        const auto it = rules.find(strName);
        if (it == rules.end()) return std::nullopt;
        return it->second;
      },
      strError);
}

TEST(SecurePatchSettingsTest, DefaultsWithoutRules) {
  // strError starts non-empty to show that the reader clears it even when nothing goes wrong.
  std::string strError = "stale";
  const SecurePatchSettings s = Read({}, strError);
  EXPECT_EQ(strError, "");
  EXPECT_EQ(s.nTimeOutAfterPatchMs, 1000);
  EXPECT_EQ(s.nMaxWaitForPatchRecMs, 500);
  EXPECT_EQ(s.nMaxWaitForSignatureMs, 5000);
  EXPECT_EQ(s.nTimeoutBeforeSignatureMs, 0);
  // The default of -1 differs from the other timings, and the cases below show that this member
  // also accepts 0.
  EXPECT_EQ(s.nTxPatchWithoutResponseAndWaitMs, -1);
  EXPECT_FALSE(s.HasSuccessMessage());
  EXPECT_EQ(s.nSuccessMessageMaxWaitMs, 0);
  EXPECT_EQ(s.nChunkedPayloadSize, 0);
  EXPECT_EQ(s.nChunkedRxMaxTries, 200);
  EXPECT_EQ(s.nChunkedTxTimeoutMs, 50);
  EXPECT_EQ(s.nChunkedRxTimeoutMs, 50);
  EXPECT_TRUE(s.bEnableSecure);
  EXPECT_FALSE(s.bPlainFraming);
}

// Each integer is taken only within its range and in the number forms; anything else keeps
// the default.
TEST(SecurePatchSettingsTest, IntegersTakenOnlyWhenTheyReadAndFitTheirRange) {
  struct Case {
    const char* pszName;
    const char* pszValue;
    // pMember is a pointer to a data member, so one table can check a different field on each row;
    // the loop reads it back with s.*c.pMember.
    int32_t SecurePatchSettings::*pMember;
    int32_t nExpected;
  };
  // Worked reads: "0x100" gives 256, "0b101" gives 5, and " 30 " is taken despite its spaces.
  // "12ms", "fast" and 99999999999, which is beyond int32, all keep the default. Zero is refused
  // for the timeouts and the tries but taken for the payload size and
  // TxPatchWithoutResponseAndWait, and negative values are refused.
  const Case arCases[] = {
      {"CustomB3TimeOutAfterPatchMS", "250", &SecurePatchSettings::nTimeOutAfterPatchMs, 250},
      {"CustomB3TimeOutAfterPatchMS", "0", &SecurePatchSettings::nTimeOutAfterPatchMs, 1000},
      {"CustomB3TimeOutAfterPatchMS", "-5", &SecurePatchSettings::nTimeOutAfterPatchMs, 1000},
      {"CustomB3MaxWaitForPatchRecMS", "0x100", &SecurePatchSettings::nMaxWaitForPatchRecMs, 256},
      {"CustomB3MaxWaitForPatchRecMS", "fast", &SecurePatchSettings::nMaxWaitForPatchRecMs, 500},
      {"CustomB3MaxWaitForSignatureMS", "0b101", &SecurePatchSettings::nMaxWaitForSignatureMs, 5},
      {"CustomB3MaxWaitForSignatureMS", "12ms", &SecurePatchSettings::nMaxWaitForSignatureMs, 5000},
      {"CustomB3TimeoutBeforeSignatureMS", " 30 ", &SecurePatchSettings::nTimeoutBeforeSignatureMs, 30},
      {"CustomB3TxPatchWithoutResponseAndWaitMS", "0", &SecurePatchSettings::nTxPatchWithoutResponseAndWaitMs, 0},
      {"CustomB3TxPatchWithoutResponseAndWaitMS", "2000", &SecurePatchSettings::nTxPatchWithoutResponseAndWaitMs, 2000},
      {"CustomB3TxPatchWithoutResponseAndWaitMS", "-3", &SecurePatchSettings::nTxPatchWithoutResponseAndWaitMs, -1},
      {"CustomB3ChunkedBusTxMaxPayloadSize", "255", &SecurePatchSettings::nChunkedPayloadSize, 255},
      {"CustomB3ChunkedBusTxMaxPayloadSize", "0", &SecurePatchSettings::nChunkedPayloadSize, 0},
      {"CustomB3ChunkedRxMaxTries", "7", &SecurePatchSettings::nChunkedRxMaxTries, 7},
      {"CustomB3ChunkedRxMaxTries", "0", &SecurePatchSettings::nChunkedRxMaxTries, 200},
      {"CustomB3ChunkedTxTimeoutMS", "1", &SecurePatchSettings::nChunkedTxTimeoutMs, 1},
      {"CustomB3ChunkedRxTimeoutMS", "9", &SecurePatchSettings::nChunkedRxTimeoutMs, 9},
      {"CustomB3ChunkedRxTimeoutMS", "99999999999", &SecurePatchSettings::nChunkedRxTimeoutMs, 50},
  };
  for (const Case& c : arCases) {
    std::string strError;
    const SecurePatchSettings s = Read({{c.pszName, c.pszValue}}, strError);
    EXPECT_EQ(s.*c.pMember, c.nExpected) << c.pszName << "=" << c.pszValue;
    // A rejected integer silently keeps its default and leaves strError empty.
    EXPECT_EQ(strError, "");
  }
}

TEST(SecurePatchSettingsTest, SecureModeAndFraming) {
  struct Case {
    Rules rules;
    bool bEnableSecure;
    bool bPlainFraming;
  };
  // CustomB3EnableSecure turns secure mode off only when it reads as the number zero, in any
  // number form. CustomDLMinidriverNCI gives plain framing at 2 and 3, while 1 or an unreadable
  // value leaves framing unchanged.
  const Case arCases[] = {
      {{{"CustomB3EnableSecure", "0"}}, false, false},
      {{{"CustomB3EnableSecure", "0x0"}}, false, false},
      {{{"CustomB3EnableSecure", "1"}}, true, false},
      {{{"CustomB3EnableSecure", "off"}}, true, false},  // does not read as 0
      {{{"CustomDLMinidriverNCI", "1"}}, true, false},
      {{{"CustomDLMinidriverNCI", "2"}}, true, true},
      {{{"CustomDLMinidriverNCI", "3"}}, true, true},
      {{{"CustomDLMinidriverNCI", "two"}}, true, false},
  };
  for (const Case& c : arCases) {
    std::string strError;
    const SecurePatchSettings s = Read(c.rules, strError);
    // The failure message shows the first rule of the map, so each case holds exactly one rule.
    EXPECT_EQ(s.bEnableSecure, c.bEnableSecure) << c.rules.begin()->first << "=" << c.rules.begin()->second;
    EXPECT_EQ(s.bPlainFraming, c.bPlainFraming) << c.rules.begin()->first << "=" << c.rules.begin()->second;
  }
}

TEST(SecurePatchSettingsTest, SuccessMessageNeedsBothParametersThatRead) {
  struct Case {
    const char* pszWhat;
    Rules rules;
    std::vector<uint8_t> arBytes;  // empty: no success message
    int32_t nWaitMs;
    std::string strError;
  };
  const std::string strMessage = "CustomB3SuccessMessageExpected";
  const std::string strWait = "CustomB3SuccessMessageMaxWaitMS";
  std::string strTooMany;
  // 257 copies of "01 " are one byte more than the 256 that the last check of this test accepts.
  for (int i = 0; i < 257; ++i) strTooMany += "01 ";
  // A success message is taken only when both rules are present and read. Either rule alone is
  // ignored without an error. A present pair that fails leaves both members at their defaults and
  // puts both raw texts into strError; for example, message "6F" with wait "0" fails on the wait.
  // Byte tokens may carry 0x, so "0x02" gives 0x02.
  const Case arCases[] = {
      {"both read", {{strMessage, "6F 01 0x02"}, {strWait, "300"}}, {0x6F, 0x01, 0x02}, 300, ""},
      {"message alone", {{strMessage, "6F 01"}}, {}, 0, ""},
      {"wait alone", {{strWait, "300"}}, {}, 0, ""},
      {"not hexadecimal",
       {{strMessage, "6F ZZ"}, {strWait, "300"}},
       {},
       0,
       "Invalid custom success message bytes 6F ZZ or timeout 300"},
      {"wait of 0",
       {{strMessage, "6F"}, {strWait, "0"}},
       {},
       0,
       "Invalid custom success message bytes 6F or timeout 0"},
      {"wait not a number",
       {{strMessage, "6F"}, {strWait, "soon"}},
       {},
       0,
       "Invalid custom success message bytes 6F or timeout soon"},
      {"no byte at all",
       {{strMessage, ""}, {strWait, "10"}},
       {},
       0,
       "Invalid custom success message bytes  or timeout 10"},
      {"more than 256 bytes",
       {{strMessage, strTooMany}, {strWait, "10"}},
       {},
       0,
       "Invalid custom success message bytes " + strTooMany + " or timeout 10"},
  };
  for (const Case& c : arCases) {
    std::string strError;
    const SecurePatchSettings s = Read(c.rules, strError);
    EXPECT_EQ(s.arSuccessMessage, c.arBytes) << c.pszWhat;
    EXPECT_EQ(s.HasSuccessMessage(), !c.arBytes.empty()) << c.pszWhat;
    EXPECT_EQ(s.nSuccessMessageMaxWaitMs, c.nWaitMs) << c.pszWhat;
    EXPECT_EQ(strError, c.strError) << c.pszWhat;
  }
  // Exactly 256 bytes, the largest message, must be accepted in full.
  std::string strAll;
  for (int i = 0; i < 256; ++i) strAll += "A5 ";
  std::string strError;
  EXPECT_EQ(Read({{strMessage, strAll}, {strWait, "10"}}, strError).arSuccessMessage.size(), 256u);
}

}  // namespace
