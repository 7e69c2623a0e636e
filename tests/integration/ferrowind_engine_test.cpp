// The download engine against chipsim as a user meets it: a chip that refuses a command ends the
// download at once with the status on a line of its own above the phase's error; a device that
// goes away mid-download is reported as disconnected, also at once; and a download over a slow
// line with long read-back chunks passes, because time limits include the bytes' time on the
// line.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ferrowind_run.h"

namespace {

using namespace ferrowind_test;
using Args = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFirmwareAddress = 0x00100000;
constexpr uint32_t kChunk = 251;  // the largest Write RAM and Read RAM
// Three chunks: 251, 251 and 98 bytes.
constexpr size_t kFirmwareSize = 600;
// With this multiplier a missing reply to Write RAM waits 10 s: a failure seconds sooner did not
// wait for a time limit.
const Args kLongLimits = {"-DL_TIMEOUT_MULTIPLIER", "20"};
constexpr double kPromptSeconds = 5.0;

const char* const kRules =
    "DevicePreset = \"engine\"\n"
    "DLWriteVerifyMode = \"Write and Verify\"\n"
    "DLMaxWriteSize = 251\n"
    "DLSectorEraseMode = \"No erase\"\n"
    "DLConfigTargeting = FLASH\n";

class FerrowindEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_arFirmware = Filler(kFirmwareSize, 7);
    m_strFirmware = m_folder.Write("fw.hex", IntelHex({{kFirmwareAddress, m_arFirmware}}));
    m_strRules = m_folder.Write("engine.nwp", kRules);
  }

  ProcessResult Run(const Args& arChip, const std::string& strRate, const Args& arExtra = {}) {
    Args arArgs{"-SONDRELMODE", "-PORT",     "{port}",      "-BAUDRATE",      strRate,     "-NWP",
                m_strRules,     "-FIRMWARE", m_strFirmware, "-LAUNCHADDRESS", "0x00100000"};
    arArgs.insert(arArgs.end(), arExtra.begin(), arExtra.end());
    return RunProcess(ChipsimCommand(kChipsim, m_folder.File("dump.txt"), arChip, kFerrowind, arArgs),
                      m_folder.Path().string());
  }

  std::string WriteError(uint32_t nCount, uint32_t nAddress) const {
    char arText[96];
    std::snprintf(arText, sizeof(arText), "Download firmware error trying to write %u bytes to address 0x%08X ", nCount,
                  nAddress);
    return arText + std::string("   (SOURCE:  FIRMWARE   Firmware code   ") + m_strFirmware + ")";
  }

  std::map<uint32_t, uint8_t> FirmwareBytes(size_t nCount) const {
    std::map<uint32_t, uint8_t> mapBytes;
    for (size_t i = 0; i < nCount; ++i) mapBytes[kFirmwareAddress + static_cast<uint32_t>(i)] = m_arFirmware[i];
    return mapBytes;
  }

  CTempFolder m_folder;
  Bytes m_arFirmware;
  std::string m_strFirmware;
  std::string m_strRules;
};

TEST_F(FerrowindEngineTest, RefusedCommandEndsTheDownloadAtOnceWithTheStatusAboveTheError) {
  // The second Write RAM is answered with status 0x12.
  const ProcessResult r = Run({"--status", "0xFC4C:0x12:2"}, "115200", kLongLimits);
  EXPECT_FALSE(r.bTimedOut);
  EXPECT_EQ(r.nExitCode, kShellDownloadFailed) << r.strErr;
  EXPECT_EQ(r.strErr, "The chip refused command 0xFC4C with status 0x12 (Invalid HCI Command Parameters)\n" +
                          WriteError(kChunk, kFirmwareAddress + kChunk) + "\n");
  EXPECT_LT(r.dSeconds, kPromptSeconds);
  // Only the chunk before the refused one reached the chip; nothing was launched.
  const ChipDump dump = ReadChipDump(m_folder.File("dump.txt"));
  EXPECT_EQ(dump.mapBytes, FirmwareBytes(kChunk));
  EXPECT_TRUE(dump.arLaunches.empty());
}

TEST_F(FerrowindEngineTest, RefusedBringUpCommandNamesItsStatus) {
  // A status without a name of its own is shown as its number.
  const ProcessResult r = Run({"--status", "0x0C03:0xE7"}, "115200", kLongLimits);
  EXPECT_EQ(r.nExitCode, kShellDownloadFailed);
  EXPECT_EQ(r.strErr, "The chip refused command 0x0C03 with status 0xE7\nFailed to execute HCI Reset\n");
  EXPECT_LT(r.dSeconds, kPromptSeconds);
}

TEST_F(FerrowindEngineTest, DeviceGoneMidDownloadIsReportedAsDisconnectedAtOnce) {
  // HCI Reset, Download Minidriver and the first Write RAM are answered, then the line closes as
  // when an adapter is pulled out.
  const ProcessResult r = Run({"--unplug-after", "3"}, "115200", kLongLimits);
  EXPECT_FALSE(r.bTimedOut);
  EXPECT_EQ(r.nExitCode, kShellDownloadFailed) << r.strErr;
  EXPECT_EQ(r.strErr, "The device disconnected before it answered command 0xFC4C\n" +
                          WriteError(kChunk, kFirmwareAddress + kChunk) + "\n");
  EXPECT_LT(r.dSeconds, kPromptSeconds);
}

TEST_F(FerrowindEngineTest, LongReadBackAtNineThousandSixHundredBaudPasses) {
  // Every byte takes a millisecond each way: a 251-byte read-back reply alone needs 273 ms, far
  // beyond the chip's 100 ms. No multiplier: the limits themselves must allow for the line.
  const ProcessResult r = Run({"--baud", "9600", "--pace"}, "9600", {"-VERIFY"});
  EXPECT_FALSE(r.bTimedOut);
  ASSERT_EQ(r.nExitCode, 0) << r.strOut << r.strErr;
  EXPECT_EQ(r.strErr, "");
  const ChipDump dump = ReadChipDump(m_folder.File("dump.txt"));
  EXPECT_EQ(dump.mapBytes, FirmwareBytes(kFirmwareSize));
  EXPECT_EQ(dump.arLaunches, std::vector<uint32_t>{kFirmwareAddress});
}

}  // namespace
