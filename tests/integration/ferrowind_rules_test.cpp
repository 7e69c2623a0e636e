// Rule files that cannot be read whole, run by the real ferrowind against chipsim: a
// DLWriteVerifyMode with a typo and message lists with an incomplete group, an unclosed brace or
// stray text end the run before a single packet is sent; a failed closing list leaves the
// download a success with a warning line and a warning in the result file; a read-back chunk that
// differs in several bytes names the first of them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ferrowind_run.h"

namespace {

using namespace ferrowind_test;
using Args = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFirmwareAddress = 0x00100000;

const std::string kErrorHead = "CChipDownloader::SondrelPreOrPostDownloadSendMessages: ";
const std::string kListShape = " (a message is {bytes to send}{bytes expected back}{time limit})";

bool Contains(const std::string& strText, const std::string& strPart) {
  return strText.find(strPart) != std::string::npos;
}

class FerrowindRulesTest : public ::testing::Test {
 protected:
  // ferrowind in Sondrel-compatible mode under chipsim: the firmware at 0x00100000, a rule file
  // of the given lines, the extra arguments; the packet log is kept for PacketCount().
  ProcessResult Run(const std::string& strRuleLines, const Bytes& arFirmware, const Args& arExtra = {}) {
    const std::string strFirmware = m_folder.Write("fw.hex", IntelHex({{kFirmwareAddress, arFirmware}}));
    m_strRules = m_folder.Write("rules.nwp", "DevicePreset = \"rules\"\n" + strRuleLines);
    Args arArgs{kChipsim, "--log", m_folder.File("packets.txt"), "--", kFerrowind};
    arArgs.insert(arArgs.end(), {"-SONDRELMODE", "-PORT", "{port}", "-BAUDRATE", "115200", "-NODLMINIDRIVER"});
    arArgs.insert(arArgs.end(), {"-FIRMWARE", strFirmware, "-NWP", m_strRules});
    arArgs.insert(arArgs.end(), kLoadTolerantLimits.begin(), kLoadTolerantLimits.end());
    arArgs.insert(arArgs.end(), arExtra.begin(), arExtra.end());
    ProcessResult result = RunProcess(arArgs, m_folder.Path().string());
    EXPECT_FALSE(result.bTimedOut) << result.strOut << result.strErr;
    TakePortLine(result.strOut);
    return result;
  }
  ProcessResult Run(const std::string& strRuleLines, const Args& arExtra = {}) {
    return Run(strRuleLines, Filler(16, 5), arExtra);
  }
  size_t PacketCount() const {
    std::istringstream stream(m_folder.Read("packets.txt"));
    size_t nCount = 0;
    for (std::string strLine; std::getline(stream, strLine);) ++nCount;
    return nCount;
  }

  CTempFolder m_folder;
  std::string m_strRules;
};

struct ModeCase {
  const char* pszMode;
  Args arExtra;
  std::string strBadWord;  // empty: the run completes
  bool bVerifies;
};

TEST_F(FerrowindRulesTest, WriteVerifyModeWithATypoIsRefusedBeforeAnythingIsSent) {
  const std::vector<ModeCase> cases = {
      {"Wrte and Verfy", {}, "Wrte", false},
      {"Write and Verfy", {}, "Verfy", false},
      // The command line leaves writing to the rule: its value must still be readable.
      {"Write and Verfy", {"-VERIFY"}, "Verfy", false},
      {"Write and Verfy", {"-WRITE", "-VERIFY"}, "", true},
      {"WriteVerify", {}, "", true},
      {"Write", {}, "", false},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(std::string(c.pszMode) + " " + std::to_string(c.arExtra.size()));
    const ProcessResult result = Run("DLWriteVerifyMode = \"" + std::string(c.pszMode) + "\"\n", c.arExtra);
    if (!c.strBadWord.empty()) {
      EXPECT_EQ(result.nExitCode, kShellDownloadFailed);
      EXPECT_EQ(result.strErr, "Invalid DLWriteVerifyMode \"" + std::string(c.pszMode) + "\" in rule file " +
                                   m_strRules + ": the word \"" + c.strBadWord +
                                   "\" is neither WRITE nor VERIFY (expected Write, Verify or Write and Verify)\n");
      EXPECT_EQ(PacketCount(), 0u);
      continue;
    }
    ASSERT_EQ(result.nExitCode, 0) << result.strOut << result.strErr;
    EXPECT_EQ(result.strErr, "");
    EXPECT_GT(PacketCount(), 0u);
    EXPECT_EQ(Contains(result.strOut, "Verified 16 code bytes (100.0%)"), c.bVerifies) << result.strOut;
  }
}

struct ListCase {
  const char* pszName;
  std::string strRuleLines;
  std::string strErr;
};

TEST_F(FerrowindRulesTest, MessageListsThatAreNotWholeGroupsAreRefusedBeforeAnythingIsSent) {
  const std::string kPre = "CustomSondrelPreloadMessages";
  const std::string kPost = "CustomSondrelPostloadMessages";
  const std::string kReset = "{03 0C 00}{0E 04 01 03 0C 00}{500}";
  const std::vector<ListCase> cases = {
      {"opening list without a time limit", kPre + " = " + kReset + "{01 10 00}{0E 04 01 01 10 00}\n",
       kPre + ", message 2: no time limit field" + kListShape + "\n" + kErrorHead + "Invalid MAX TIME TO WAIT: \n"},
      {"opening list with an unclosed brace", kPre + " = " + kReset + "{01 10 00\n",
       kPre + ", message 2: the bytes to send field has no closing brace\n" + kErrorHead +
           "Invalid BYTES TO SEND: 01 10 00\n"},
      {"opening list with bytes left over", kPre + " = " + kReset + " 01 10 00\n",
       kPre + ": text outside the braces after message 1\n" + kErrorHead + "Invalid BYTES TO SEND: 01 10 00\n"},
      // The closing list would only go out after the download: it is refused before it starts.
      {"closing list without a time limit", kPre + " = " + kReset + "\n" + kPost + " = " + kReset + "{03 0C 00}{}\n",
       kPost + ", message 2: no time limit field" + kListShape + "\n" + kErrorHead + "Invalid MAX TIME TO WAIT: \n"},
      {"closing list with a bad byte", kPost + " = {03 0C 00}{}{10}{1FF}{}{10}\n",
       kPost + ", message 2: cannot be read\n" + kErrorHead + "Invalid BYTES TO SEND: 1FF\n"},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    const ProcessResult result = Run("DLWriteVerifyMode = Write\n" + c.strRuleLines);
    EXPECT_EQ(result.nExitCode, kShellDownloadFailed);
    EXPECT_EQ(result.strErr, c.strErr);
    EXPECT_EQ(result.strOut, "");
    EXPECT_EQ(PacketCount(), 0u);
  }
}

TEST_F(FerrowindRulesTest, FailedClosingListIsAWarningOnTheConsoleAndInTheResultFile) {
  const ProcessResult result =
      Run("DLWriteVerifyMode = Write\n"
          "CustomSondrelPostResetPause = 0\n"
          "CustomSondrelPostloadMessages = {03 0C 00}{0E 04 01 03 0C 00}{500}{03 0C 00}{0E 04 01 03 0C 77}{100}\n",
          Args{"-RESULTJSON", "result.json"});
  ASSERT_EQ(result.nExitCode, 0) << result.strOut << result.strErr;
  const std::string strWarning =
      "CustomSondrelPostloadMessages, message 2, failed after the download (no matching reply in time): " + kErrorHead +
      "SendCommandAndWaitForCompletion call failed ";
  EXPECT_EQ(result.strErr, "Warning: " + strWarning + "\n");
  EXPECT_TRUE(Contains(result.strOut, "Current state: Completed successfully")) << result.strOut;
  EXPECT_TRUE(Contains(result.strOut, "Total execution time")) << result.strOut;
  const std::string strJson = m_folder.Read("result.json");
  EXPECT_TRUE(Contains(strJson, "\"outcome\": \"success\"")) << strJson;
  EXPECT_TRUE(Contains(strJson, "\"error\": \"\",\n  \"warnings\": [\n    \"" + strWarning + "\"\n  ],\n")) << strJson;
}

TEST_F(FerrowindRulesTest, ReadBackMismatchNamesTheFirstDifferingByteOfTheChunk) {
  // Nothing is written, so the chip holds 0xFF: the first chunk differs at offsets 3, 9 and 15.
  Bytes arFirmware(16, 0xFF);
  arFirmware[3] = 0x12;
  arFirmware[9] = 0x34;
  arFirmware[15] = 0x56;
  const ProcessResult result = Run("DLWriteVerifyMode = Verify\n", arFirmware);
  EXPECT_EQ(result.nExitCode, kShellDownloadFailed);
  EXPECT_TRUE(Contains(result.strErr,
                       "(Data mismatch at address 0x00100003. Expected byte value 0x12 but device "
                       "contains 0xFF)\n"))
      << result.strErr;
}

}  // namespace
