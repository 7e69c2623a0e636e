/*
 * Tests the verify phase of the download sequence against a simulated chip with injected faults.
 * Each test configures the fixture's job, builds a CChipModelConnector whose faults flip a byte
 * after a given write or drop replies to a given command, and runs the whole sequence with Run. It
 * then checks the final state, the exact last error, the firmware and configuration verify
 * progress, the written areas and whether anything was launched. The fixture's SetUp turns on
 * write-then-verify for every test; the case loops re-apply that rule after clearing the
 * parameters.
 */
#include "ferrowind/sequence/verify_phase.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "sequence_test_support.h"

namespace {

using namespace seq_test;

// Write RAM commands before the configuration's: firmware A (32, 32, 6), firmware B (32, 8).
constexpr uint32_t kFirstConfigWrite = 6;

// Builds the exact mismatch sentence the verifier reports, with the address as eight hex digits
// and each byte as two; e.g. (0x00100020, 0xAB, 0xAA) yields "...0x00100020. Expected byte value
// 0xAB but device contains 0xAA".
std::string MismatchText(uint32_t nAddress, uint8_t nExpected, uint8_t nRead) {
  char arText[128];
  std::snprintf(arText, sizeof(arText),
                "Data mismatch at address 0x%08X. Expected byte value 0x%02X but device contains 0x%02X", nAddress,
                nExpected, nRead);
  return arText;
}

class VerifyPhaseTest : public CSequenceFixture {
 protected:
  // The base setup must run first; the rule then makes every run verify what it wrote.
  void SetUp() override {
    CSequenceFixture::SetUp();
    SetRule("DLWriteVerifyMode", "WRITE VERIFY");
  }
  // Source labels that the expected error texts end with; the runs of spaces must match the
  // produced text exactly.
  std::string FirmwareLabel() { return "   (SOURCE:  FIRMWARE   Firmware code   " + FirmwarePath() + ")"; }
  std::string ConfigLabel() { return "   (SOURCE:  CONFIG   Configuration data   " + ConfigPath() + ")"; }
};

TEST_F(VerifyPhaseTest, ReadBackMismatchNamesChunkImageAndByte) {
  // The second write's first byte (0x00100020) is flipped in the chip.
  CChipModelConnector chip(ChipWith([](ChipFaults& f) { f.nFlipAfterWrite = 2; }));
  EXPECT_FALSE(Run(chip));
  // The second chunk starts 32 bytes into firmware A, so its first byte is data[32]; the chip
  // holds it with bit 0 inverted.
  const uint8_t nExpected = m_firmware[0].data[32];
  EXPECT_EQ(State(), kStateTerminatedWithError);
  EXPECT_EQ(LastError(), "Download firmware error trying to verify 32 bytes to address 0x00100020 " + FirmwareLabel() +
                             "   (" + MismatchText(0x00100020, nExpected, nExpected ^ 0x01) + ")");
  // Only the first 32-byte chunk verified before the mismatch, and nothing of the configuration.
  uint32_t nFirmwareVerified = 0;
  uint32_t nConfigVerified = 0;
  m_pDownloader->GetVerifyProgress(nFirmwareVerified, nConfigVerified);
  EXPECT_EQ(nFirmwareVerified, 32u);
  EXPECT_EQ(nConfigVerified, 0u);
  EXPECT_EQ(Areas().size(), 3u);  // everything was written before the verify
  EXPECT_TRUE(chip.Launches().empty());
}

// Calls the single-record check directly on a 16-byte record after a clean run; with several
// differing bytes the error names the lowest offset, not the last.
TEST_F(VerifyPhaseTest, SingleRecordNamesTheFirstDifferingByte) {
  CChipModelConnector chip;
  ASSERT_TRUE(Run(chip)) << LastError();
  Bytes expected(m_firmware[0].data.begin(), m_firmware[0].data.begin() + 16);
  // Each mask changes its byte, so offsets 3, 9 and 15 all differ from the chip.
  expected[3] ^= 0x80;
  expected[9] ^= 0x0F;
  expected[15] ^= 0xFF;
  std::string strError;
  EXPECT_FALSE(SondrelVerifySingleRecord(*m_pDownloader, expected.data(), 16, kFirmwareA, strError, false));
  EXPECT_EQ(strError, MismatchText(kFirmwareA + 3, expected[3], m_firmware[0].data[3]));

  // Only the last byte differs now: it is named.
  expected[3] ^= 0x80;
  expected[9] ^= 0x0F;
  EXPECT_FALSE(SondrelVerifySingleRecord(*m_pDownloader, expected.data(), 16, kFirmwareA, strError, false));
  EXPECT_EQ(strError, MismatchText(kFirmwareA + 15, expected[15], m_firmware[0].data[15]));

  expected[15] ^= 0xFF;
  EXPECT_TRUE(SondrelVerifySingleRecord(*m_pDownloader, expected.data(), 16, kFirmwareA, strError, false));
  EXPECT_EQ(strError, "");
}

// The continue rule is taken as a number, so "1" and "0x1" continue while "0" or no rule stops; a
// firmware mismatch stops even with "1".
TEST_F(VerifyPhaseTest, ConfigurationMayContinueAfterAMismatch) {
  struct Case {
    const char* pszContinue;  // null: absent
    bool bFlipConfig;         // else the firmware's first byte
    bool bContinues;
  };
  const std::vector<Case> cases = {
      {"1", true, true}, {"0x1", true, true}, {"0", true, false}, {nullptr, true, false}, {"1", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pszContinue ? c.pszContinue : "(absent)") + (c.bFlipConfig ? " config" : " firmware"));
    // Clearing the parameters drops the previous case's continue rule, which also removes the
    // verify mode, so it is set again.
    m_job.sources.parameterSets.front().Parameters().Clear();
    SetRule("DLWriteVerifyMode", "WRITE VERIFY");
    if (c.pszContinue != nullptr) SetRule("CustomContinueVerifyAfterMismatch", c.pszContinue);
    ChipModelOptions options;
    // Write 6 is the configuration's first chunk at kConfig; write 1 is firmware A's first chunk.
    options.faults.nFlipAfterWrite = c.bFlipConfig ? kFirstConfigWrite : 1;
    CChipModelConnector chip(options);
    EXPECT_FALSE(Run(chip));
    EXPECT_EQ(State(), kStateTerminatedWithError);

    const uint8_t nExpected = c.bFlipConfig ? m_config[0].data[0] : m_firmware[0].data[0];
    // The firmware and configuration messages differ in wording ("to" or "at address") and in
    // spacing before the parenthesis, so each is spelled out.
    const std::string strMismatch =
        c.bFlipConfig ? "Download config error trying to verify 32 bytes at address 0x00200000 " + ConfigLabel() +
                            " (" + MismatchText(kConfig, nExpected, nExpected ^ 0x01) + ")"
                      : "Download firmware error trying to verify 32 bytes to address 0x00100000 " + FirmwareLabel() +
                            "   (" + MismatchText(kFirmwareA, nExpected, nExpected ^ 0x01) + ")";
    uint32_t nFirmwareVerified = 0;
    uint32_t nConfigVerified = 0;
    m_pDownloader->GetVerifyProgress(nFirmwareVerified, nConfigVerified);
    if (c.bContinues) {
      EXPECT_TRUE(HasMessage(strMismatch + "...  Continuing to verify..."));
      EXPECT_EQ(LastError(), "One or more verification errors");
      // When continuing, the whole configuration counts as verified, and the run still ends with
      // the generic error.
      EXPECT_EQ(nConfigVerified, kConfigSize);  // the mismatching chunk counts as verified
    } else {
      EXPECT_EQ(LastError(), strMismatch);
      EXPECT_EQ(nConfigVerified, 0u);
    }
    EXPECT_TRUE(chip.Launches().empty());
  }
}

// A dropped Read RAM reply makes the verifier reconnect and retry, unless a minidriver is used;
// MAX_DLOP_RETRIES counts attempts, so "1" allows no reconnect and "3" allows two.
TEST_F(VerifyPhaseTest, UnansweredReadsAreRetriedAfterAReconnectOnlyWithoutAMinidriver) {
  struct Case {
    const char* pszName;
    bool bMinidriver;
    uint32_t nDropNth;  // Read RAM replies dropped: this one, or every one for 0
    const char* pszRetries;
    const char* pszReconnectError;  // null: reconnects succeed
    bool bSucceeds;
    int nReconnects;
  };
  const std::vector<Case> cases = {
      {"one lost reply", false, 1, nullptr, nullptr, true, 1},
      {"with a minidriver", true, 1, nullptr, nullptr, false, 0},
      {"one attempt allowed", false, 1, "1", nullptr, false, 0},
      {"three attempts, all lost", false, 0, "3", nullptr, false, 2},
      {"reconnect fails", false, 1, nullptr, "Failed to open the specified port!", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    // Tunables and minidriver files persist between cases, so both are reset before each case.
    ResetTunables();
    if (c.pszRetries != nullptr) {
      ASSERT_EQ(LoadTunables(std::string(" MAX_DLOP_RETRIES=") + c.pszRetries + "\n"), "");
    }
    m_job.sources.minidriverFiles.clear();
    if (c.bMinidriver) AddMinidriver();
    KeepLog();
    ChipModelOptions options;
    // The drop entry names the command and which reply to lose, 0 meaning every one.
    options.faults.arDrops.push_back({kOpReadRam, c.nDropNth});
    CChipModelConnector chip(options);
    if (c.pszReconnectError != nullptr) chip.SetReconnectError(c.pszReconnectError);

    EXPECT_EQ(Run(chip), c.bSucceeds) << LastError();
    EXPECT_EQ(chip.ReconnectCount(), c.nReconnects);
    const std::string strLog = ReadText(LogPath());
    // The log line appears only when a reconnect actually happened and succeeded.
    EXPECT_EQ(strLog.find("SondrelVerifySingleRecord completed a RECONNECT") != std::string::npos,
              c.nReconnects > 0 && c.pszReconnectError == nullptr);
    if (c.bSucceeds) {
      EXPECT_EQ(State(), kStateCompleted);
    } else {
      // Every failing case ends with the same error for the first firmware chunk, whatever stopped
      // the retries.
      EXPECT_EQ(LastError(), "Download firmware error trying to verify 32 bytes to address 0x00100000 " +
                                 FirmwareLabel() + "   (Verify record request did not get completed by the firmware)");
    }
  }
}

}  // namespace
