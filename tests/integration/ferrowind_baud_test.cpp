// The real ferrowind against chipsim on a pseudo-terminal where the baud rate matters: chipsim
// answers only while the host's line speed equals its own rate (--follow-baud), so a download
// that completes proves the host found or followed the chip's rate. Each run is checked by the
// chip's memory and by the rate messages of the log file.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ferrowind_run.h"

namespace {

using namespace ferrowind_test;
using Args = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Every exchange limit tripled, so a loaded machine does not miss a reply; the messages that
// name a limit show it tripled too.
constexpr char kTimeoutMultiplier[] = "3";

// Firmware and minidriver images are placed at these addresses, and the dump is checked at the
// same addresses.
constexpr uint32_t kFirmwareAddress = 0x00100000;
// The minidriver is also expected to be launched at this, its first address.
constexpr uint32_t kMinidriverAddress = 0x00218000;
// Update Baud Rate to 3000000 and its Command Complete, as a rule file writes them by hand.
constexpr char kSwitchCommand[] = "18 FC 06 00 00 C0 C6 2D 00";
constexpr char kSwitchResponse[] = "0E 04 01 18 FC 00";

// A match needs the lead at the start of the line (rfind at position 0); every other log line is
// dropped, so the comparisons see only rate messages and "ERROR: " failures.
bool IsRateMessage(const std::string& strText) {
  for (const char* pszLead : {"Trying", "Autodetect", "Reconnect", "Baudrate", "Cannot", "Custom", "Attempting",
                              "Failed to change", "ERROR: "}) {
    if (strText.rfind(pszLead, 0) == 0) return true;
  }
  return false;
}

// Each test gets a fresh CTempFolder with 700 filler bytes of firmware at kFirmwareAddress.
class FerrowindBaudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_arFirmware = Filler(700, 11);
    m_strFirmware = m_folder.Write("fw.hex", IntelHex({{kFirmwareAddress, m_arFirmware}}));
  }

  // chipsim (following the host's line speed, with a memory dump) running ferrowind in
  // Sondrel-compatible mode with the firmware, the log file and the arguments.
  ProcessResult Run(const Args& arChipOptions, const Args& arFerrowindArgs) {
    // chipsim's own options come before "--" and ferrowind's after it, and the per-test ferrowind
    // arguments go last.
    Args arArgs{kChipsim, "--follow-baud", "--dump", m_folder.File("dump.txt")};
    arArgs.insert(arArgs.end(), arChipOptions.begin(), arChipOptions.end());
    arArgs.insert(arArgs.end(),
                  {"--", kFerrowind, "-SONDRELMODE", "-PORT", "{port}", "-FIRMWARE", m_strFirmware, "-LOGTO", "run.log",
                   "-DL_TIMEOUT_MULTIPLIER", kTimeoutMultiplier, "-LAUNCHADDRESS", "0x00100000"});
    arArgs.insert(arArgs.end(), arFerrowindArgs.begin(), arFerrowindArgs.end());
    // The run happens inside the folder, so the relative names run.log, rates.txt and test.nwp
    // resolve there.
    ProcessResult result = RunProcess(arArgs, m_folder.Path().string());
    EXPECT_FALSE(result.bTimedOut) << result.strOut << result.strErr;
    // TakePortLine removes the PORT line from the output and keeps its path, which Trying needs,
    // so Run must come before any call to Trying.
    m_strPort = TakePortLine(result.strOut);
    return result;
  }

  // Each call rewrites test.nwp as kWriteOnlyNwp followed by the extra rule lines.
  std::string Nwp(const std::string& strExtra = "") { return m_folder.Write("test.nwp", kWriteOnlyNwp + strExtra); }

  // The rate messages of the log file, without their time stamps, in order.
  Lines RateMessages() const {
    // Group 1 is the text after a stamp such as 2024-01-02@03:04:05.678 and a space; lines without
    // a stamp are skipped.
    const std::regex stamp("^[0-9]{4}-[0-9]{2}-[0-9]{2}@[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} (.*)$");
    std::istringstream log(m_folder.Read("run.log"));
    Lines lines;
    std::smatch match;
    for (std::string strLine; std::getline(log, strLine);) {
      if (std::regex_match(strLine, match, stamp) && IsRateMessage(match[1].str())) lines.push_back(match[1].str());
    }
    return lines;
  }
  // "Trying baudrate" as autodetection logs it for this run's port.
  std::string Trying(uint32_t nRate) const {
    // The text "DL_TIMEOUT_MULTIPLIER=3" has to match kTimeoutMultiplier, so changing one means
    // changing the other.
    return "Trying baudrate " + std::to_string(nRate) + "   Conn: DL_TIMEOUT_MULTIPLIER=3  PORT=" + m_strPort +
           "    BAUDRATE=" + std::to_string(nRate);
  }

  // Each byte must be present at nAddress + i and equal arBytes[i]; the first miss stops the
  // check, and bytes outside the range are not looked at.
  void ExpectInChip(uint32_t nAddress, const Bytes& arBytes) const {
    const ChipDump dump = ReadChipDump(m_folder.File("dump.txt"));
    ASSERT_TRUE(dump.bRead);
    for (size_t i = 0; i < arBytes.size(); ++i) {
      const auto it = dump.mapBytes.find(nAddress + static_cast<uint32_t>(i));
      ASSERT_TRUE(it != dump.mapBytes.end()) << std::hex << "0x" << nAddress + i << " not written";
      ASSERT_EQ(it->second, arBytes[i]) << std::hex << "at 0x" << nAddress + i;
    }
  }
  void ExpectFirmwareInChip() const { ExpectInChip(kFirmwareAddress, m_arFirmware); }
  // No byte in the dump means no write reached the chip.
  bool ChipMemoryEmpty() const { return ReadChipDump(m_folder.File("dump.txt")).mapBytes.empty(); }

  CTempFolder m_folder;
  Bytes m_arFirmware;
  std::string m_strFirmware;
  std::string m_strPort;
};

// The chip runs at 3000000, so 115200 is tried first and gets no answer under --follow-baud before
// 3000000 is found.
TEST_F(FerrowindBaudTest, AutodetectionFindsAChipAtThreeMegabaud) {
  const ProcessResult result = Run({"--baud", "3000000"}, {"-BAUDRATE", "AUTO", "-NWP", Nwp(), "-NODLMINIDRIVER"});
  ASSERT_EQ(result.nExitCode, 0) << result.strOut << result.strErr;
  EXPECT_EQ(RateMessages(), (Lines{Trying(115200), Trying(3000000), "Autodetected baudrate 3000000"}));
  ExpectFirmwareInChip();
}

// The expected message shows the file's first line, 100, used as the HCI RESET timeout and only
// 9600 and 3000000 tried as rates, so 115200 is not tried at all.
TEST_F(FerrowindBaudTest, AutodetectionTakesTheRatesOfABaudRateFile) {
  m_folder.Write("rates.txt", "100\n9600\n3000000\n");
  const ProcessResult result =
      Run({"--baud", "3000000"}, {"-BAUDRATE", "AUTO", "-BAUDRATEFILE", "rates.txt", "-NWP", Nwp(), "-NODLMINIDRIVER"});
  ASSERT_EQ(result.nExitCode, 0) << result.strOut << result.strErr;
  EXPECT_EQ(RateMessages(), (Lines{"Autodetect test rates overrides (with HCI RESET timeout 100 ms):   9600  3000000",
                                   Trying(9600), Trying(3000000), "Autodetected baudrate 3000000"}));
  ExpectFirmwareInChip();
}

// Neither 9600 nor 57600 matches the chip's 3000000, so every try goes unanswered, the run fails
// with kShellDownloadFailed, and nothing is written to the chip.
TEST_F(FerrowindBaudTest, AutodetectionThatFindsNoRateFailsTheDownload) {
  m_folder.Write("rates.txt", "20\n9600\n57600\n");
  const ProcessResult result =
      Run({"--baud", "3000000"}, {"-BAUDRATE", "AUTO", "-BAUDRATEFILE", "rates.txt", "-NWP", Nwp(), "-NODLMINIDRIVER"});
  ASSERT_EQ(result.nExitCode, kShellDownloadFailed) << result.strOut << result.strErr;
  EXPECT_EQ(result.strErr, "Failed to determine baud rate\n");
  EXPECT_EQ(RateMessages(), (Lines{"Autodetect test rates overrides (with HCI RESET timeout 20 ms):   9600  57600",
                                   Trying(9600), Trying(57600), "ERROR: Failed to determine baud rate"}));
  EXPECT_TRUE(ChipMemoryEmpty());
}

TEST_F(FerrowindBaudTest, RebaudRateMovesChipAndHostBeforeTheWrites) {
  const ProcessResult result =
      Run({}, {"-BAUDRATE", "115200", "-REBAUDRATE", "921600", "-NWP", Nwp(), "-NODLMINIDRIVER"});
  ASSERT_EQ(result.nExitCode, 0) << result.strOut << result.strErr;
  // A successful change logs exactly one rate message.
  EXPECT_EQ(RateMessages(), Lines{"Baudrate change to 921600 baud succeeded"});
  ExpectFirmwareInChip();
}

TEST_F(FerrowindBaudTest, RebaudRateWithoutAReplyLeavesTheOldRateAndFailsTheDownload) {
  // --drop 0xFC18 silences the command that starts with the bytes 18 FC, the same bytes that open
  // kSwitchCommand.
  const ProcessResult result =
      Run({"--drop", "0xFC18"}, {"-BAUDRATE", "115200", "-REBAUDRATE", "921600", "-NWP", Nwp(), "-NODLMINIDRIVER"});
  ASSERT_EQ(result.nExitCode, kShellDownloadFailed) << result.strOut << result.strErr;
  EXPECT_EQ(result.strErr, "Failed to change baudrate to 921600\n");
  EXPECT_EQ(RateMessages(),
            (Lines{"Baudrate change to 921600 baud failed. Will try to leave old rate 115200 (no reconnection)",
                   "ERROR: Failed to change baudrate to 921600"}));
  // The failure comes before any write, so the chip's memory stays empty.
  EXPECT_TRUE(ChipMemoryEmpty());
}

// 0xE1000 is 921600, the rate that the expected messages name.
TEST_F(FerrowindBaudTest, MinidriverRebaudRateSwitchesAfterTheMinidriverStarted) {
  const Bytes arMinidriver = Filler(300, 5);
  const std::string strMinidriver = m_folder.Write("md.hex", IntelHex({{kMinidriverAddress, arMinidriver}}));
  const ProcessResult result =
      Run({}, {"-BAUDRATE", "115200", "-MINIDRIVER", strMinidriver, "-NWP", Nwp("MinidriverRebaudRate = 0xE1000\n")});
  ASSERT_EQ(result.nExitCode, 0) << result.strOut << result.strErr;
  EXPECT_EQ(RateMessages(), (Lines{"Attempting to change minidriver baudrate to 921600 bps",
                                   "Baudrate change to 921600 baud succeeded"}));
  ExpectInChip(kMinidriverAddress, arMinidriver);
  ExpectFirmwareInChip();
  // The minidriver was started (at its first address) before the firmware.
  EXPECT_EQ(ReadChipDump(m_folder.File("dump.txt")).arLaunches,
            (std::vector<uint32_t>{kMinidriverAddress, kFirmwareAddress}));
}

TEST_F(FerrowindBaudTest, RuleFileSwitchSendsItsCommandAndFollowsTheChip) {
  // The three Custom lines are appended to kWriteOnlyNwp by Nwp.
  const std::string strSwitch = std::string("CustomBaudrateValueToSet = 3000000\n") +
                                "CustomCommandToSwitchBaudrate = " + kSwitchCommand + "\n" +
                                "CustomResponseOfSwitchBaudrate = " + kSwitchResponse + "\n";
  const ProcessResult result = Run({}, {"-BAUDRATE", "115200", "-NWP", Nwp(strSwitch), "-NODLMINIDRIVER"});
  ASSERT_EQ(result.nExitCode, 0) << result.strOut << result.strErr;
  EXPECT_EQ(RateMessages(), Lines{"Custom baudrate switch to 3000000 baud succeeded"});
  ExpectFirmwareInChip();
}

TEST_F(FerrowindBaudTest, RuleFileSwitchWithoutItsResponseFailsTheDownload) {
  const std::string strSwitch = std::string("CustomBaudrateValueToSet = 3000000\n") +
                                "CustomCommandToSwitchBaudrate = " + kSwitchCommand + "\n" +
                                "CustomResponseOfSwitchBaudrate = " + kSwitchResponse + "\n";
  const ProcessResult result =
      Run({"--drop", "0xFC18"}, {"-BAUDRATE", "115200", "-NWP", Nwp(strSwitch), "-NODLMINIDRIVER"});
  ASSERT_EQ(result.nExitCode, kShellDownloadFailed) << result.strOut << result.strErr;
  // 3000 ms is the switch limit multiplied by kTimeoutMultiplier, which makes the base limit 1000
  // ms.
  const std::string strError = "Custom baudrate switch to 3000000 baud failed: no response within 3000 ms";
  EXPECT_EQ(result.strErr, strError + "\n");
  EXPECT_EQ(RateMessages(), Lines{"ERROR: " + strError});
  EXPECT_TRUE(ChipMemoryEmpty());
}

}  // namespace
