// The custom messages of a rule file, sent by the real ferrowind to chipsim: the packet log shows
// the opening list before the download and the closing list after the launch, in order; a
// failing opening list keeps the download from starting (its text on standard error, exit 241),
// and one that cannot be read whole sends nothing at all; a failing closing list leaves the
// download a success with a warning; a dropped prefix shows on the wire.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ferrowind_run.h"

namespace {

using namespace ferrowind_test;
using Args = std::vector<std::string>;
using Lines = std::vector<std::string>;

constexpr uint32_t kFirmwareAddress = 0x00100000;

const std::string kErrorHead = "CChipDownloader::SondrelPreOrPostDownloadSendMessages: ";

// The packets of the download itself: the sequence's HCI Reset, one Write RAM of the 16 firmware
// bytes at 0x00100000, the launch at the default address.
const Lines kDownloadPackets = {
    "01 03 0C 00",
    "01 4C FC 14 00 00 10 00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F",
    "01 4E FC 04 FF FF FF FF",
};

// Write only, no erase; the message lines follow.
const char* const kRuleHead =
    "DevicePreset = \"messages\"\n"
    "DLWriteVerifyMode = \"Write\"\n"
    "DLSectorEraseMode = \"No erase\"\n"
    "DLConfigTargeting = FLASH\n";

Lines SplitLines(const std::string& strText) {
  Lines lines;
  std::istringstream stream(strText);
  for (std::string strLine; std::getline(stream, strLine);) lines.push_back(strLine);
  return lines;
}

Lines Joined(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class FerrowindMessagesTest : public ::testing::Test {
 protected:
  // ferrowind in Sondrel-compatible mode under chipsim with the rule lines added to the rule
  // file; the packet log is kept for Packets().
  ProcessResult Run(const std::string& strRuleLines) {
    std::vector<uint8_t> arFirmware;
    for (uint8_t i = 0; i < 16; ++i) arFirmware.push_back(i);
    const std::string strFirmware = m_folder.Write("fw.hex", IntelHex({{kFirmwareAddress, arFirmware}}));
    const std::string strRules = m_folder.Write("messages.nwp", kRuleHead + strRuleLines);
    Args arArgs{kChipsim, "--log", m_folder.File("packets.txt"), "--", kFerrowind};
    arArgs.insert(arArgs.end(), {"-SONDRELMODE", "-PORT", "{port}", "-BAUDRATE", "115200", "-NODLMINIDRIVER"});
    arArgs.insert(arArgs.end(), {"-FIRMWARE", strFirmware, "-NWP", strRules});
    ProcessResult result = RunProcess(arArgs, m_folder.Path().string());
    EXPECT_FALSE(result.bTimedOut) << result.strOut << result.strErr;
    // chipsim's own first line names the port.
    if (result.strOut.compare(0, 5, "PORT ") == 0) result.strOut.erase(0, result.strOut.find('\n') + 1);
    return result;
  }
  Lines Packets() const { return SplitLines(m_folder.Read("packets.txt")); }

  CTempFolder m_folder;
};

TEST_F(FerrowindMessagesTest, OpeningListBeforeTheDownloadAndClosingListAfterTheLaunch) {
  const ProcessResult result =
      Run("CustomSondrelPreloadMessages = {03 0C 00}{0E 04 01 03 0C 00}{500} {0x01 0x10 0x00}{0E ** 01 10}{300}\n"
          "CustomSondrelPostloadMessages = \"{03 0C 00}{* * 01 03 0C 00}{500}{3 c 0}{}{100}\"\n");
  ASSERT_EQ(result.nExitCode, 0) << result.strOut << result.strErr;
  EXPECT_EQ(result.strErr, "");
  EXPECT_NE(result.strOut.find("Current state: Completed successfully"), std::string::npos) << result.strOut;
  EXPECT_EQ(Packets(), Joined({{"01 03 0C 00", "01 01 10 00"}, kDownloadPackets, {"01 03 0C 00", "01 03 0C 00"}}));
}

struct FailingOpeningCase {
  const char* pszName;
  std::string strList;
  std::string strError;
  Lines packets;
};

TEST_F(FerrowindMessagesTest, FailingOpeningListKeepsTheDownloadFromStarting) {
  const std::vector<FailingOpeningCase> cases = {
      {"no reply in time",
       "{03 0C 00}{0E 04 01 03 0C 00}{500}{01 10 00}{0E 04 01 01 10 00}{100}{03 0C 00}{}{10}",
       kErrorHead + "SendCommandAndWaitForCompletion call failed ",
       {"01 03 0C 00", "01 01 10 00"}},
      // The list is read whole first: the good message before the bad one is not sent either.
      {"byte above 0xFF",
       "{03 0C 00}{}{10}{123}{}{100}{03 0C 00}{}{10}",
       kErrorHead + "Invalid BYTES TO SEND: 123",
       {}},
      {"nothing to send or expect", "{}{}{100}", kErrorHead + "TX and RX sequences cannot both be empty", {}},
      {"limit 0", "{01 2}{}{0}", kErrorHead + "Invalid MAX TIME TO WAIT: 0", {}},
  };
  for (const FailingOpeningCase& testCase : cases) {
    SCOPED_TRACE(testCase.pszName);
    const ProcessResult result = Run("CustomSondrelPreloadMessages = " + testCase.strList + "\n");
    EXPECT_EQ(result.nExitCode, kShellDownloadFailed);
    EXPECT_EQ(result.strErr, testCase.strError + "\n");
    EXPECT_EQ(result.strOut, "");
    EXPECT_EQ(Packets(), testCase.packets);
  }
}

TEST_F(FerrowindMessagesTest, FailingClosingListStillEndsInSuccess) {
  const ProcessResult result =
      Run("CustomSondrelPostResetPause = 0\n"
          "CustomSondrelPostloadMessages = {03 0C 00}{0E 04 01 03 0C 77}{100}{01 10 00}{}{100}\n");
  ASSERT_EQ(result.nExitCode, 0) << result.strOut << result.strErr;
  // Not silent: a warning line tells the operator the closing list did not go through.
  EXPECT_EQ(
      result.strErr,
      "Warning: CustomSondrelPostloadMessages, message 1, failed after the download (no matching reply in time): " +
          kErrorHead + "SendCommandAndWaitForCompletion call failed \n");
  EXPECT_NE(result.strOut.find("Current state: Completed successfully"), std::string::npos) << result.strOut;
  EXPECT_EQ(Packets(), Joined({kDownloadPackets, {"01 03 0C 00"}}));
}

TEST_F(FerrowindMessagesTest, DroppedPrefixLeavesEveryLaterCommandBare) {
  const ProcessResult result =
      Run("CustomSondrelNoTxUARTPrefix = 1\n"
          "CustomSondrelPreloadMessages = {01 03 0C 00}{0E 04 01 03 0C 00}{500}\n");
  // The chip takes the message, which carries its own indicator, but not the bare HCI Reset.
  EXPECT_EQ(result.nExitCode, kShellDownloadFailed);
  EXPECT_EQ(result.strErr,
            "The chip did not answer at 115200 baud; if its rate is unknown, try -BAUDRATE AUTO\n"
            "Failed to execute HCI Reset\n");
  EXPECT_EQ(Packets(), (Lines{"01 03 0C 00", "DISCARDED 03 0C 00"}));
}

}  // namespace
