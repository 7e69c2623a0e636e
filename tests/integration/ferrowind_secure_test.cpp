// The secure patch download of the real ferrowind against chipsim: NCD patch sets made here in
// both record layouts, sent by the B3 and B4 procedures in each pacing the rule file can ask for;
// chipsim's dump must list exactly the file's records, and the runner must count their bytes.
// The failures end with their texts and the download-failed exit code.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "../unit/ncd_test_builder.h"
#include "ferrowind_run.h"
#include "formats/crc32.h"

namespace {

using namespace ferrowind_test;
using Args = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;
using Rules = std::vector<std::pair<std::string, std::string>>;

// The PATCHRECORD lines chipsim writes for the records: index, type, payload length (type byte
// included) and the CRC-32 of the payload.
std::string ExpectedPatchDump(const std::vector<Bytes>& arRecords, bool bWithPid) {
  std::string strDump;
  size_t nSignatures = 0;
  for (size_t i = 0; i < arRecords.size(); ++i) {
    const size_t nPayloadAt = bWithPid ? 4 : 3;
    const Bytes& record = arRecords[i];
    const uint8_t nType = record[nPayloadAt];
    if (nType == ncd_test::kSignatureType) ++nSignatures;
    char arLine[96];
    std::snprintf(arLine, sizeof(arLine), "PATCHRECORD %zu %02X %zu %08X\n", i + 1, nType, record.size() - nPayloadAt,
                  Crc32(record.data() + nPayloadAt, record.size() - nPayloadAt));
    strDump += arLine;
  }
  return strDump + "SIGNATURES " + std::to_string(nSignatures) + "\n";
}

// The dump's secure patch lines (the memory lines left out).
std::string PatchLines(const std::string& strDump) {
  std::istringstream lines(strDump);
  std::string strLine, strPatch;
  while (std::getline(lines, strLine)) {
    if (strLine.rfind("REGION", 0) != 0 && strLine.rfind("LAUNCH", 0) != 0) strPatch += strLine + "\n";
  }
  return strPatch;
}

// The runner's last progress line.
std::string LastProgressLine(const std::string& strOut) {
  const size_t nState = strOut.rfind("Current state: ");
  if (nState == std::string::npos) return "";
  const size_t nStart = strOut.rfind('\n', nState);
  const size_t nEnd = strOut.find('\n', nState);
  return strOut.substr(nStart == std::string::npos ? 0 : nStart + 1,
                       nEnd - (nStart == std::string::npos ? 0 : nStart + 1));
}

class FerrowindSecureTest : public ::testing::Test {
 protected:
  // Two patch records (one longer than a chunk) and a signature record, then a second pair, so
  // that the records after a signature are checked too.
  void MakePatchSet(uint8_t nRfu) {
    m_bWithPid = ncd_test::HasPid(nRfu);
    m_arRecords = {ncd_test::PatchRecord(nRfu, 200, 1), ncd_test::PatchRecord(nRfu, 17, 2),
                   ncd_test::SignatureRecord(nRfu, 64, 3), ncd_test::PatchRecord(nRfu, 90, 4),
                   ncd_test::SignatureRecord(nRfu, 32, 5)};
    const Bytes file = ncd_test::File(nRfu, m_arRecords);
    m_strPatchPath = m_folder.Write("patch.ncd", std::string(file.begin(), file.end()));
  }

  // chipsim (with its options and a dump) running ferrowind with an NWP file for the type and
  // the rules; bStretchLimits multiplies the reply limits for runs that check no limit.
  ProcessResult Run(const std::string& strType, const Rules& rules, const Args& arChipOptions = {},
                    bool bStretchLimits = true) {
    std::string strNwp =
        "DevicePreset = \"secure\"\nCustomDownload = \"" + strType + "\"\n" + "CustomB3TimeOutAfterPatchMS = 10\n";
    for (const auto& [strName, strValue] : rules) strNwp += strName + " = " + strValue + "\n";
    Args arArgs{kChipsim, "--dump", m_folder.File("dump.txt")};
    arArgs.insert(arArgs.end(), arChipOptions.begin(), arChipOptions.end());
    for (const char* psz : {"--", kFerrowind.c_str(), "-SONDRELMODE", "-PORT", "{port}", "-BAUDRATE", "115200"}) {
      arArgs.push_back(psz);
    }
    for (const std::string& strArg :
         {std::string("-CONFIG"), m_strPatchPath, std::string("-NWP"), m_folder.Write("secure.nwp", strNwp)}) {
      arArgs.push_back(strArg);
    }
    if (bStretchLimits) arArgs.insert(arArgs.end(), kLoadTolerantLimits.begin(), kLoadTolerantLimits.end());
    ProcessResult result = RunProcess(arArgs, m_folder.Path().string());
    EXPECT_FALSE(result.bTimedOut) << result.strOut << result.strErr;
    return result;
  }

  std::string DumpPatchLines() const { return PatchLines(m_folder.Read("dump.txt")); }
  std::string WrittenLine(uint32_t nBytes) const {
    return "Downloaded 0 code bytes ( 0.0%) and " + std::to_string(nBytes) + " data bytes (100.0%).";
  }

  CTempFolder m_folder;
  std::vector<Bytes> m_arRecords;
  bool m_bWithPid = true;
  std::string m_strPatchPath;
};

TEST_F(FerrowindSecureTest, DownloadsDeliverExactlyTheFilesRecords) {
  struct Case {
    const char* pszWhat;
    const char* pszType;
    uint8_t nRfu;
    Rules rules;
    Args arChipOptions;
    std::string strSecureModeLines;
  };
  const Case arCases[] = {
      {"B3", "37410B3", ncd_test::kRfuWithPid, {}, {}, ""},
      {"B3, records without PID, plain framing",
       "37410B3",
       ncd_test::kRfuWithoutPid,
       {{"CustomDLMinidriverNCI", "2"}},
       {},
       ""},
      {"B3 chunked",
       "37410B3",
       ncd_test::kRfuWithPid,
       {{"CustomB3ChunkedBusTxMaxPayloadSize", "32"},
        {"CustomB3ChunkedTxTimeoutMS", "2"},
        {"CustomB3ChunkedRxTimeoutMS", "5"}},
       {},
       ""},
      {"B3 chunked, records without PID",
       "37410B3",
       ncd_test::kRfuWithoutPid,
       {{"CustomB3ChunkedBusTxMaxPayloadSize", "100"},
        {"CustomB3ChunkedTxTimeoutMS", "2"},
        {"CustomB3ChunkedRxTimeoutMS", "5"}},
       {},
       ""},
      {"B3 without responses",
       "37410B3",
       ncd_test::kRfuWithPid,
       {{"CustomB3TxPatchWithoutResponseAndWaitMS", "0"}},
       {},
       ""},
      // The signature's notification stands in for a success message.
      {"B3 custom success message",
       "37410B3",
       ncd_test::kRfuWithPid,
       {{"CustomB3SuccessMessageExpected", "\"10 6F 2E 01 00\""}, {"CustomB3SuccessMessageMaxWaitMS", "3000"}},
       {},
       ""},
      {"B3 secure mode disabled", "NFC", ncd_test::kRfuWithPid, {{"CustomB3EnableSecure", "0"}}, {}, "SECUREMODE 0\n"},
      {"B4", "37410B4", ncd_test::kRfuWithPid, {}, {"--patch-variant", "b4"}, ""},
      {"B4, records without PID, plain framing, secure mode disabled",
       "37410B4",
       ncd_test::kRfuWithoutPid,
       {{"CustomDLMinidriverNCI", "2"}, {"CustomB3EnableSecure", "0"}},
       {"--patch-variant", "b4"},
       "SECUREMODE 0\n"},
  };
  for (const Case& c : arCases) {
    SCOPED_TRACE(c.pszWhat);
    MakePatchSet(c.nRfu);
    const ProcessResult result = Run(c.pszType, c.rules, c.arChipOptions);
    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_EQ(result.strErr, "");
    const std::string strLast = LastProgressLine(result.strOut);
    EXPECT_EQ(strLast.rfind(WrittenLine(ncd_test::TotalBytes(m_arRecords)), 0), 0u) << strLast;
    EXPECT_NE(strLast.find("Current state: Completed successfully"), std::string::npos) << strLast;
    EXPECT_EQ(DumpPatchLines(), c.strSecureModeLines + ExpectedPatchDump(m_arRecords, m_bWithPid));
  }
}

TEST_F(FerrowindSecureTest, FailuresEndWithTheirTexts) {
  struct Case {
    const char* pszWhat;
    const char* pszType;
    Args arChipOptions;
    Rules rules;
    std::string strError;
    size_t nRecordsTaken;  // by the chip, before the download stopped
  };
  const Case arCases[] = {
      {"no reply to a patch record", "37410B3", {"--drop", "0x12F2E:2"}, {}, " patch record transmission failed", 2},
      {"wrong response to a patch record",
       "37410B3",
       {"--status", "0x12F2E:3:2"},
       {},
       " patch record transmission failed",
       1},
      {"no reply to a signature record",
       "37410B4",
       {"--patch-variant", "b4", "--drop", "0x12F2E:3"},
       {{"CustomB3MaxWaitForSignatureMS", "300"}},
       "Signature record transmission failed",
       3},
      {"B4 without the reset notification",
       "37410B4",
       {"--patch-variant", "b4", "--no-reset-ntf", "0"},
       {},
       "  Failure waiting for the NCI_RESET_NTF notification",
       3},
  };
  for (const Case& c : arCases) {
    SCOPED_TRACE(c.pszWhat);
    MakePatchSet(ncd_test::kRfuWithPid);
    // The reply limits are what these runs check: the loader's own.
    const ProcessResult result = Run(c.pszType, c.rules, c.arChipOptions, false);
    EXPECT_EQ(result.nExitCode, kShellDownloadFailed) << result.strOut << result.strErr;
    EXPECT_EQ(result.strErr, c.strError + "\n");
    EXPECT_NE(LastProgressLine(result.strOut).find("Current state: Terminated with error"), std::string::npos)
        << result.strOut;
    const std::string strExpected =
        ExpectedPatchDump({m_arRecords.begin(), m_arRecords.begin() + c.nRecordsTaken}, m_bWithPid);
    EXPECT_EQ(DumpPatchLines().substr(0, DumpPatchLines().rfind("SIGNATURES")),
              strExpected.substr(0, strExpected.rfind("SIGNATURES")));
  }
}

TEST_F(FerrowindSecureTest, PatchSetWithoutSignatureIsRefusedBeforeAnythingIsSent) {
  const Bytes file = ncd_test::File(ncd_test::kRfuWithPid, {ncd_test::PatchRecord(ncd_test::kRfuWithPid, 10, 1)});
  m_strPatchPath = m_folder.Write("patch.ncd", std::string(file.begin(), file.end()));
  const ProcessResult result = Run("37410B3", {});
  EXPECT_EQ(result.nExitCode, kShellDownloadFailed);
  EXPECT_EQ(result.strErr, "No signature records found!\n");
  EXPECT_EQ(DumpPatchLines(), "");
}

}  // namespace
