// The real ferrowind against chipsim over a pseudo-terminal: whole downloads checked by the memory
// the chip ends with, the failures a factory script must tell apart by text and exit code, and the
// console, log and timing output.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ferrowind/cli/command_line.h"
#include "ferrowind/job/config_items.h"
#include "ferrowind_run.h"
#include "formats/crc32.h"
#include "formats/memory_block_collection.h"

namespace {

using namespace ferrowind_test;
using Args = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Exit codes as the shell sees them.
constexpr int kShellCommandLineError = 255;
constexpr int kShellTransportError = 254;

// Addresses and sizes of the examples (examples/make_examples.py).
constexpr uint32_t kExampleMinidriverAddress = 0x00218000;
constexpr uint32_t kExampleFirmwareAddress = 0x00004000;

constexpr uint32_t kTestFirmwareAddress = 0x00100000;
constexpr size_t kTestFirmwareSize = 1000;

bool Contains(const std::string& strText, const std::string& strPart) {
  return strText.find(strPart) != std::string::npos;
}

size_t CountOf(const std::string& strText, const std::string& strPart) {
  size_t nCount = 0;
  for (size_t nAt = strText.find(strPart); nAt != std::string::npos; nAt = strText.find(strPart, nAt + 1)) ++nCount;
  return nCount;
}

class FerrowindTest : public ::testing::Test {
 protected:
  // chipsim with its options (a memory dump added) running ferrowind with the arguments.
  ProcessResult RunWithChip(const Args& arChipOptions, const Args& arFerrowindArgs, const std::string& strInput = "") {
    ProcessResult result =
        RunProcess(ChipsimCommand(kChipsim, m_folder.File("dump.txt"), arChipOptions, kFerrowind, arFerrowindArgs),
                   m_folder.Path().string(), strInput);
    m_strPort = TakePortLine(result.strOut);
    EXPECT_FALSE(result.bTimedOut) << result.strOut << result.strErr;
    return result;
  }

  ProcessResult RunAlone(const Args& arFerrowindArgs) {
    Args arArgs{kFerrowind};
    arArgs.insert(arArgs.end(), arFerrowindArgs.begin(), arFerrowindArgs.end());
    ProcessResult result = RunProcess(arArgs, m_folder.Path().string());
    EXPECT_FALSE(result.bTimedOut);
    return result;
  }

  ChipDump Dump() const { return ReadChipDump(m_folder.File("dump.txt")); }

  // The Sondrel-compatible start of every download command line here, with reply limits that a
  // loaded machine cannot outlast (what these tests check is never a reply limit).
  static Args Sondrel(const Args& arMore) {
    Args arArgs = SondrelWithOwnLimits(arMore);
    arArgs.insert(arArgs.end(), kLoadTolerantLimits.begin(), kLoadTolerantLimits.end());
    return arArgs;
  }
  // The same with the loader's own reply limits, for a test of what happens when one passes.
  static Args SondrelWithOwnLimits(const Args& arMore) {
    Args arArgs{"-SONDRELMODE", "-PORT", "{port}", "-BAUDRATE", "115200"};
    arArgs.insert(arArgs.end(), arMore.begin(), arMore.end());
    return arArgs;
  }

  // A 1000-byte firmware at 0x00100000 and the write-only rule file; returns the arguments.
  Args SmallFirmwareArgs() {
    m_arFirmware = Filler(kTestFirmwareSize, 7);
    m_strFirmwarePath = m_folder.Write("fw.hex", IntelHex({{kTestFirmwareAddress, m_arFirmware}}));
    return {"-FIRMWARE", m_strFirmwarePath, "-NWP", m_folder.Write("test.nwp", kWriteOnlyNwp), "-NODLMINIDRIVER"};
  }

  // Every byte of every block of the hex or HCD images is in the chip's memory.
  static void ExpectImageInChip(const CMemoryBlockCollection& image, const ChipDump& dump) {
    ASSERT_GT(image.BlockCount(), 0u);
    for (const MemoryBlock& block : image.Blocks()) {
      for (size_t i = 0; i < block.data.size(); ++i) {
        const auto it = dump.mapBytes.find(block.loadAddress + static_cast<uint32_t>(i));
        ASSERT_TRUE(it != dump.mapBytes.end()) << std::hex << "address 0x" << block.loadAddress + i << " not written";
        ASSERT_EQ(it->second, block.data[i]) << std::hex << "at 0x" << block.loadAddress + i;
      }
    }
  }
  static CMemoryBlockCollection LoadHex(const std::string& strPath) {
    CMemoryBlockCollection image;
    EXPECT_EQ(image.LoadIntelHex(strPath), "");
    return image;
  }

  CTempFolder m_folder;
  std::string m_strPort;
  Bytes m_arFirmware;
  std::string m_strFirmwarePath;
};

// ---- Whole downloads ----

TEST_F(FerrowindTest, FullDownloadOfTheExamples) {
  const ProcessResult result = RunWithChip(
      {"--erase-progress", "2"},
      Sondrel({"-MINIDRIVER", Example("minidriver.hex"), "-CONFIG", Example("config.hex"), "-FIRMWARE",
               Example("firmware.hex"), "-NWP", Example("example.nwp"), "-CHECKCRC", "-LAUNCHADDRESS", "0x00004000"}));
  ASSERT_EQ(result.nExitCode, 0) << result.strOut << result.strErr;
  EXPECT_EQ(result.strErr, "");

  const CMemoryBlockCollection minidriver = LoadHex(Example("minidriver.hex"));
  const CMemoryBlockCollection config = LoadHex(Example("config.hex"));
  const CMemoryBlockCollection firmware = LoadHex(Example("firmware.hex"));
  const ChipDump dump = Dump();
  ExpectImageInChip(minidriver, dump);
  ExpectImageInChip(config, dump);
  ExpectImageInChip(firmware, dump);
  EXPECT_EQ(dump.arLaunches, (std::vector<uint32_t>{kExampleMinidriverAddress, kExampleFirmwareAddress}));

  const std::string strConfigSize = std::to_string(config.TotalSize());
  EXPECT_TRUE(Contains(result.strOut, "Chip erase in progress\n"));
  EXPECT_TRUE(Contains(result.strOut, "Downloaded 6144 code bytes (100.0%) and " + strConfigSize +
                                          " data bytes (100.0%). Verified 6144 code bytes (100.0%) and " +
                                          strConfigSize +
                                          " data bytes (100.0%).   Current state: Completed successfully\n"))
      << result.strOut;
  EXPECT_TRUE(Contains(
      result.strOut,
      "\n\nA total of 3 contiguous memory areas were filled:\n"
      "[00004000..00004FFF] CODE (4096 bytes)\n"
      "[00010000..000107FF] CODE (2048 bytes)\n"
      "[00000000..000000" +
          [&] {
            char arText[8];
            std::snprintf(arText, sizeof(arText), "%02X", static_cast<unsigned>(config.TotalSize() - 1));
            return std::string(arText);
          }() +
          "] DATA (" + strConfigSize + " bytes)\n"))
      << result.strOut;
  EXPECT_TRUE(std::regex_search(
      result.strOut, std::regex("\nTotal execution time: [0-9]+\\.[0-9]{2} seconds     Net downloading time: "
                                "[0-9]+\\.[0-9]{2} seconds\n$")))
      << result.strOut;
  // The erase took two seconds: at least one report came before the final one.
  EXPECT_GE(CountOf(result.strOut, "Current state: "), 2u);
}

TEST_F(FerrowindTest, ChunkSizesFollowTheRuleFileAndTheMinidriverOption) {
  const ProcessResult result =
      RunWithChip({"--log", m_folder.File("packets.txt")},
                  Sondrel({"-MINIDRIVER", Example("minidriver.hex"), "-FIRMWARE", Example("firmware.hex"), "-NWP",
                           Example("example.nwp"), "-DLMINIDRIVERCHUNKSIZE", "100", "-QUIET"}));
  ASSERT_EQ(result.nExitCode, 0) << result.strErr;
  // Write RAM packets as the chip saw them: indicator, opcode, length n+4.
  const std::string strPackets = m_folder.Read("packets.txt");
  const std::regex writeRam("(^|\n)01 4C FC ([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{2})");
  size_t nMinidriverChunks = 0, nFirmwareChunks = 0;
  for (std::sregex_iterator it(strPackets.begin(), strPackets.end(), writeRam), end; it != end; ++it) {
    const unsigned nLength = static_cast<unsigned>(std::stoul((*it)[2].str(), nullptr, 16)) - 4;
    const uint32_t nAddress = static_cast<uint32_t>(
        std::stoul((*it)[6].str() + (*it)[5].str() + (*it)[4].str() + (*it)[3].str(), nullptr, 16));
    if (nAddress >= kExampleMinidriverAddress) {
      ++nMinidriverChunks;
      EXPECT_LE(nLength, 100u);
    } else {
      ++nFirmwareChunks;
      EXPECT_LE(nLength, 240u);
    }
  }
  EXPECT_EQ(nMinidriverChunks, 8u);      // 768 bytes in 100-byte chunks
  EXPECT_EQ(nFirmwareChunks, 18u + 9u);  // 4096 and 2048 bytes in 240-byte chunks
}

TEST_F(FerrowindTest, HcdMinidriverAndHcdConfig) {
  const Bytes arMinidriver = Filler(500, 3);
  const Bytes arConfig = Filler(300, 4);
  const std::string strMinidriver = m_folder.Write("md.hcd", HcdFile(0x00218000, arMinidriver, 0x00218000));
  // The configuration's HCD file names the launch address of the whole download.
  const std::string strConfig = m_folder.Write("cfg.hcd", HcdFile(0x00000100, arConfig, 0x00004000));
  const ProcessResult result =
      RunWithChip({}, Sondrel({"-MINIDRIVER", strMinidriver, "-CONFIG", strConfig, "-FIRMWARE", Example("firmware.hex"),
                               "-NWP", Example("example.nwp"), "-QUIET"}));
  ASSERT_EQ(result.nExitCode, 0) << result.strErr;
  const ChipDump dump = Dump();
  CMemoryBlockCollection expected;
  expected.AddBlock(MemoryBlock(arMinidriver.data(), arMinidriver.size(), 0x00218000));
  expected.AddBlock(MemoryBlock(arConfig.data(), arConfig.size(), 0x00000100));
  ExpectImageInChip(expected, dump);
  ExpectImageInChip(LoadHex(Example("firmware.hex")), dump);
  EXPECT_EQ(dump.arLaunches, (std::vector<uint32_t>{0x00218000, 0x00004000}));
}

TEST_F(FerrowindTest, BdAddrAndDataOverridesReachTheChip) {
  const ProcessResult result =
      RunWithChip({}, Sondrel({"-CONFIG", Example("config.hex"), "-FIRMWARE", Example("firmware.hex"), "-NWP",
                               Example("example.nwp"), "-NODLMINIDRIVER", "-QUIET", "-BDADDR", "0123456789AB",
                               "-OVERRIDEDLDATA", "0x00004010", "A55A", "-OVERRIDEDLDATA", "0x00004FFE", "C3C4"}));
  ASSERT_EQ(result.nExitCode, 0) << result.strErr;
  const CMemoryBlockCollection config = LoadHex(Example("config.hex"));
  size_t nItemOffset = 0;
  ASSERT_TRUE(FindBdAddrInBlock(config.Block(0).data.data(), config.Block(0).data.size(), nItemOffset));
  const ChipDump dump = Dump();
  const uint8_t arExpected[] = {0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(dump.mapBytes.at(config.Block(0).loadAddress + static_cast<uint32_t>(nItemOffset + i)), arExpected[i]);
  }
  EXPECT_EQ(dump.mapBytes.at(0x00004010), 0xA5);
  EXPECT_EQ(dump.mapBytes.at(0x00004011), 0x5A);
  // An override ending on the block's last byte is applied too.
  EXPECT_EQ(dump.mapBytes.at(0x00004FFE), 0xC3);
  EXPECT_EQ(dump.mapBytes.at(0x00004FFF), 0xC4);
}

TEST_F(FerrowindTest, NoiseBeforeEveryReplyIsSkipped) {
  const ProcessResult result = RunWithChip({"--noise", "20"}, Sondrel(SmallFirmwareArgs()));
  ASSERT_EQ(result.nExitCode, 0) << result.strErr;
  CMemoryBlockCollection expected;
  expected.AddBlock(MemoryBlock(m_arFirmware.data(), m_arFirmware.size(), kTestFirmwareAddress));
  ExpectImageInChip(expected, Dump());
}

// ---- Failed downloads: exit 241, the exact error text, and the report still printed ----

TEST_F(FerrowindTest, CrcMismatchEndsWithTheCrcText) {
  Args arArgs = SmallFirmwareArgs();
  // FAST_RESET too: code that failed its check is not launched by the runner either.
  arArgs.insert(arArgs.end(), {"-CHECKCRC", "-FAST_RESET", "1", "-LAUNCHADDRESS", "0x00100000"});
  const ProcessResult result = RunWithChip({"--flip-after-write", "2"}, Sondrel(arArgs));
  ASSERT_EQ(result.nExitCode, kShellDownloadFailed) << result.strOut << result.strErr;
  Bytes arInChip = m_arFirmware;
  arInChip[240] ^= 0x01;  // first byte of the second chunk
  char arText[200];
  std::snprintf(arText, sizeof(arText),
                "CRC mismatch while checking 1000 bytes starting at address 0x00100000; host computed %08X, firmware "
                "computed %08X\n",
                Crc32(m_arFirmware.data(), m_arFirmware.size()), Crc32(arInChip.data(), arInChip.size()));
  EXPECT_EQ(result.strErr, arText);
  EXPECT_TRUE(Contains(result.strOut, "Current state: Terminated with error\n")) << result.strOut;
  EXPECT_TRUE(Contains(result.strOut,
                       "\n\nA total of 1 contiguous memory areas were filled:\n"
                       "[00100000..001003E7] CODE (1000 bytes)\n"))
      << result.strOut;
  EXPECT_FALSE(Contains(result.strOut, "Total execution time"));
  EXPECT_TRUE(Dump().arLaunches.empty());
}

TEST_F(FerrowindTest, ReadBackMismatchEndsWithTheVerifyText) {
  Args arArgs = SmallFirmwareArgs();
  arArgs.push_back("-VERIFY");
  const ProcessResult result = RunWithChip({"--flip-after-write", "2"}, Sondrel(arArgs));
  ASSERT_EQ(result.nExitCode, kShellDownloadFailed) << result.strOut << result.strErr;
  char arText[400];
  std::snprintf(arText, sizeof(arText),
                "Download firmware error trying to verify 240 bytes to address 0x001000F0    (SOURCE:  FIRMWARE   "
                "Firmware code   %s)   (Data mismatch at address 0x001000F0. Expected byte value 0x%02X but device "
                "contains 0x%02X)\n",
                m_strFirmwarePath.c_str(), m_arFirmware[240], m_arFirmware[240] ^ 0x01);
  EXPECT_EQ(result.strErr, arText);
  EXPECT_TRUE(Contains(result.strOut,
                       "Verified 240 code bytes (24.0%) and 0 data bytes ( 0.0%). "
                       "  Current state: Terminated with error\n") ||
              Contains(result.strOut,
                       "Downloaded 1000 code bytes (100.0%) and 0 data bytes ( 0.0%). Verified 240 code "
                       "bytes (24.0%) and 0 data bytes ( 0.0%).   Current state: Terminated with error\n"))
      << result.strOut;
  EXPECT_TRUE(Contains(result.strOut, "[00100000..001003E7] CODE (1000 bytes)\n"));
}

// A Read RAM reply names no address: a late one must not be taken by the next read. Three equal
// chunks, the third changed in the chip, every read-back reply later than its limit: the late
// replies of the first chunk carry exactly the bytes the third one should hold.
TEST_F(FerrowindTest, LateReadBackRepliesAreNotTakenForLaterChunks) {
  const Bytes arChunk = Filler(240, 11);
  Bytes arFirmware;
  for (int i = 0; i < 3; ++i) arFirmware.insert(arFirmware.end(), arChunk.begin(), arChunk.end());
  const Args arArgs = {"-FIRMWARE",
                       m_folder.Write("fw.hex", IntelHex({{kTestFirmwareAddress, arFirmware}})),
                       "-NWP",
                       m_folder.Write("test.nwp", kWriteOnlyNwp),
                       "-NODLMINIDRIVER",
                       "-VERIFY",
                       "-DL_TIMEOUT_MULTIPLIER",
                       "2"};
  const ProcessResult result =
      RunWithChip({"--delay", "300:0xFC4D", "--flip-after-write", "3"}, SondrelWithOwnLimits(arArgs));
  EXPECT_EQ(result.nExitCode, kShellDownloadFailed) << result.strOut << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "(Verify record request did not get completed by the firmware)\n"))
      << result.strErr;
}

TEST_F(FerrowindTest, FailedHciResetHoldsRtsAndEndsTheRun) {
  Args arArgs = SmallFirmwareArgs();
  arArgs.insert(arArgs.end(), {"-RTS_DELAY", "300"});
  const ProcessResult result = RunWithChip({"--drop", "0x0C03:0"}, SondrelWithOwnLimits(arArgs));
  ASSERT_EQ(result.nExitCode, kShellDownloadFailed);
  EXPECT_EQ(result.strErr,
            "The chip did not answer at 115200 baud; if its rate is unknown, try -BAUDRATE AUTO\n"
            "Failed to execute HCI Reset\n");
  EXPECT_TRUE(Contains(result.strOut, "Current state: Terminated with error\n"));
  EXPECT_TRUE(Contains(result.strOut, "Delaying port close to hold RTS for 300 ms\n"));
  EXPECT_FALSE(Contains(result.strOut, "contiguous memory areas"));
  EXPECT_GE(result.dSeconds, 0.3);
}

TEST_F(FerrowindTest, RuleModeWithoutCustomTypeFailsInsteadOfHanging) {
  const ProcessResult result = RunWithChip({}, {"-RULES", m_folder.Write("test.nwp", kWriteOnlyNwp), "-PORT", "{port}",
                                                "-FIRMWARE", Example("firmware.hex")});
  ASSERT_EQ(result.nExitCode, kShellDownloadFailed);
  EXPECT_EQ(result.strErr, "The download ended without completing (state: Initialized)\n");
  EXPECT_TRUE(Contains(result.strOut, "Current state: Terminated with error\n")) << result.strOut;
  EXPECT_LT(result.dSeconds, 5.0);
}

// ---- Options that shape the run ----

TEST_F(FerrowindTest, FastResetLaunchesOnceAfterTheReport) {
  Args arArgs = SmallFirmwareArgs();
  arArgs.insert(arArgs.end(), {"-FAST_RESET", "1", "-LAUNCHADDRESS", "0x00100000"});
  const ProcessResult result = RunWithChip({}, Sondrel(arArgs));
  ASSERT_EQ(result.nExitCode, 0) << result.strErr;
  EXPECT_TRUE(Contains(result.strOut, "Current state: Completed successfully\n"));
  EXPECT_EQ(Dump().arLaunches, (std::vector<uint32_t>{0x00100000}));
}

TEST_F(FerrowindTest, QuietKeepsProgressAndAreasOnly) {
  Args arArgs = SmallFirmwareArgs();
  const ProcessResult loud = RunWithChip({}, Sondrel(arArgs));
  arArgs.push_back("-QUIET");
  const ProcessResult quiet = RunWithChip({}, Sondrel(arArgs));
  ASSERT_EQ(loud.nExitCode, 0);
  ASSERT_EQ(quiet.nExitCode, 0);
  EXPECT_TRUE(Contains(loud.strOut, "Download firmware successfully had written 240 bytes to address 0x00100000: "));
  EXPECT_FALSE(Contains(quiet.strOut, "Download firmware successfully"));
  EXPECT_TRUE(std::regex_match(
      quiet.strOut,
      std::regex("(Downloaded [^\n]*Current state: [^\n]*\n)+\n\nA total of 1 contiguous memory areas were filled:\n"
                 "\\[00100000\\.\\.001003E7\\] CODE \\(1000 bytes\\)\nTotal execution time: [^\n]*\n")))
      << quiet.strOut;
}

TEST_F(FerrowindTest, LogFileWithTimestampAndVerboseDumps) {
  Args arArgs = SmallFirmwareArgs();
  arArgs.insert(arArgs.end(), {"-LOGTO", "run_TIMESTAMP.log", "-QUIET"});
  ASSERT_EQ(RunWithChip({}, Sondrel(arArgs)).nExitCode, 0);
  arArgs.insert(arArgs.end(), {"-LOGTOX", "verbose.log"});  // a later option replaces the earlier
  ASSERT_EQ(RunWithChip({}, Sondrel(arArgs)).nExitCode, 0);

  std::vector<std::string> arStamped;
  for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) {
    const std::string strName = entry.path().filename().string();
    if (std::regex_match(strName, std::regex("run_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{6}\\.log"))) {
      arStamped.push_back(strName);
    }
  }
  ASSERT_EQ(arStamped.size(), 1u);
  const std::string strLog = m_folder.Read(arStamped[0]);
  const std::string strVerbose = m_folder.Read("verbose.log");
  const std::regex stampedLine("^[0-9]{4}-[0-9]{2}-[0-9]{2}@[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} ");
  EXPECT_TRUE(std::regex_search(strLog, stampedLine));
  EXPECT_TRUE(Contains(strLog, "Will be downloading 1000 bytes of code and 0 bytes of data without a minidriver"));
  // A 240-byte chunk goes out as 248 bytes; the plain log shows the first 32, the verbose one all.
  const std::string strChunk = "Sending bytes to HW: \n248 bytes: ";
  const auto ChunkDump = [&strChunk](const std::string& strText) {
    const size_t nAt = strText.find(strChunk);
    return nAt == std::string::npos ? std::string()
                                    : strText.substr(nAt + strChunk.size(),
                                                     strText.find('\n', nAt + strChunk.size()) - nAt - strChunk.size());
  };
  EXPECT_EQ(ChunkDump(strLog).size(), 32u * 3 + 4) << ChunkDump(strLog);
  EXPECT_EQ(ChunkDump(strLog).substr(32 * 3), " ...");
  EXPECT_EQ(ChunkDump(strVerbose).size(), 248u * 3) << ChunkDump(strVerbose);
}

TEST_F(FerrowindTest, RecordDownloadTimeAppendsOneLinePerRun) {
  Args arArgs = SmallFirmwareArgs();
  arArgs.insert(arArgs.end(), {"-QUIET", "-RECORDDLTIME"});
  ASSERT_EQ(RunWithChip({}, Sondrel(arArgs)).nExitCode, 0);
  arArgs.insert(arArgs.end(), {"-LOGTO", "named.log"});
  ASSERT_EQ(RunWithChip({}, Sondrel(arArgs)).nExitCode, 0);
  EXPECT_TRUE(std::regex_match(m_folder.Read("DLTIMES.TXT"),
                               std::regex(" *[0-9]+\\.[0-9]{3} s      *[0-9]+\\.[0-9]{3} s    \n"
                                          " *[0-9]+\\.[0-9]{3} s      *[0-9]+\\.[0-9]{3} s    named\\.log\n")))
      << m_folder.Read("DLTIMES.TXT");
}

TEST_F(FerrowindTest, PowerCyclePromptsAreAnsweredOnStandardInput) {
  Args arArgs = SmallFirmwareArgs();
  arArgs.insert(arArgs.end(), {"-RTSRESET", "1", "-QUIET"});
  const ProcessResult result = RunWithChip({}, Sondrel(arArgs), "xy");
  ASSERT_EQ(result.nExitCode, 0) << result.strErr;
  EXPECT_EQ(result.strErr,
            "Please turn off the device, then turn it back on, and hit any key...\n"
            "Please turn on the device and then hit any key...\n");
}

TEST_F(FerrowindTest, ReaderThatGoesAwayDoesNotStopTheDownload) {
  // A download of about two seconds (2000 bytes at 9600 baud), whose output goes into a pipe
  // that nobody reads: the first progress report meets a closed pipe halfway through.
  const Bytes arFirmware = Filler(2000, 9);
  std::string strCommand = "'" + kFerrowind + "' -SONDRELMODE -PORT {port} -BAUDRATE 9600 -NODLMINIDRIVER -FIRMWARE '" +
                           m_folder.Write("fw.hex", IntelHex({{kTestFirmwareAddress, arFirmware}})) + "' -NWP '" +
                           m_folder.Write("test.nwp", kWriteOnlyNwp) + "' -LAUNCHADDRESS 0x00100000 " +
                           LoadTolerantLimitsText() + " | true";
  const ProcessResult result = RunProcess(
      {kChipsim, "--pace", "--baud", "9600", "--dump", m_folder.File("dump.txt"), "--", "/bin/sh", "-c", strCommand});
  ASSERT_FALSE(result.bTimedOut);
  EXPECT_EQ(Dump().arLaunches, (std::vector<uint32_t>{kTestFirmwareAddress}));
}

// ---- Requests and command-line errors ----

TEST_F(FerrowindTest, VersionAnywhereEndsTheParse) {
  for (const Args& arArgs : {Args{"-VERSION"}, Args{"-PORT", "COM1", "/version", "-NOSUCHOPTION"}}) {
    const ProcessResult result = RunAlone(arArgs);
    EXPECT_EQ(result.nExitCode, 0);
    EXPECT_TRUE(std::regex_match(result.strErr,
                                 std::regex("Tavrell Semiconductor Ferrowind version [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << result.strErr;
    EXPECT_EQ(result.strOut, "");
  }
}

TEST_F(FerrowindTest, SimpleTest) {
  const ProcessResult ok = RunWithChip({}, {"-PORT", "{port}", "-TEST"});
  EXPECT_EQ(ok.nExitCode, 0);
  EXPECT_EQ(ok.strErr, "Ferrowind simple test with connection parameters  PORT=" + m_strPort +
                           "\n\nConnected OK\nAttempting HCI Reset\nHCI Reset OK\n"
                           "Testing floating point functionality... SIN( 0.785)= 0.707\n");
  const ProcessResult failed = RunWithChip({"--drop", "0x0C03:0"}, {"-PORT", "{port}", "-TEST"});
  EXPECT_EQ(failed.nExitCode, 0);
  EXPECT_TRUE(Contains(failed.strErr, "Attempting HCI Reset\nHCI Reset failed\n")) << failed.strErr;
  // A port that cannot be opened: the error, no reset, still the closing line.
  const ProcessResult noPort = RunAlone({"-PORT", "/nonexistent/tty", "-TEST"});
  EXPECT_EQ(noPort.nExitCode, 0);
  EXPECT_TRUE(std::regex_match(
      noPort.strErr, std::regex("Ferrowind simple test with connection parameters  PORT=/nonexistent/tty\n\n"
                                "Cannot open /nonexistent/tty: no such device[^\n]+\n"
                                "Connection error: [^\n]+\n"
                                "Testing floating point functionality\\.\\.\\. SIN\\( 0\\.785\\)= 0\\.707\n")))
      << noPort.strErr;
  // TEST before PORT: the test runs without connection parameters.
  const ProcessResult none = RunAlone({"-TEST", "-PORT", "COM1"});
  EXPECT_EQ(none.nExitCode, 0);
  EXPECT_EQ(none.strErr,
            "Ferrowind simple test with no connection parameters specified\n"
            "Testing floating point functionality... SIN( 0.785)= 0.707\n");
}

TEST_F(FerrowindTest, CommandLineErrors) {
  const std::string strUsage = UsageText(kFerrowind);
  struct Case {
    Args arArgs;
    int nExitCode;
    std::string strErr;
  };
  const Case arCases[] = {
      {{"-FOO"},
       kShellCommandLineError,
       "ERROR! Unrecognized command-line argument FOO\n\n\n" + strUsage +
           "Error processing command-line arguments: Unrecognized command-line argument FOO\n"},
      {{"stray"},
       kShellCommandLineError,
       "ERROR! Unexpected argument stray\n\n\n" + strUsage +
           "Error processing command-line arguments: Unexpected argument stray\n"},
      // Errors that end the parse at once print no usage.
      {{"-SONDRELMODE", "-SHIFTADDRESS", "12"},
       kShellCommandLineError,
       "Error processing command-line arguments: Invalid shift hex address 12\n"},
      {{"-BDADDR", "0123456789AB"},
       kShellCommandLineError,
       "Error processing command-line arguments: BDADDR override option can only be used in SONDRELMODE\n"},
      // No arguments: the usage, then a transport that cannot be made from nothing.
      {{}, kShellTransportError, strUsage + "Error creating a transport connection ()   \n"},
  };
  for (const Case& c : arCases) {
    const ProcessResult result = RunAlone(c.arArgs);
    EXPECT_EQ(result.nExitCode, c.nExitCode) << (c.arArgs.empty() ? "" : c.arArgs[0]);
    EXPECT_EQ(result.strErr, c.strErr) << (c.arArgs.empty() ? "" : c.arArgs[0]);
    EXPECT_EQ(result.strOut, "");
  }
  const ProcessResult noPort =
      RunAlone({"-SONDRELMODE", "-PORT", "/nonexistent/tty", "-FIRMWARE", Example("firmware.hex")});
  EXPECT_EQ(noPort.nExitCode, kShellTransportError);
  // The cause on a line of its own, then the fixed error.
  const size_t nFixed = noPort.strErr.find("\nError creating a transport connection ( PORT=/nonexistent/tty\n)   ");
  EXPECT_EQ(noPort.strErr.rfind("Cannot open /nonexistent/tty: no such device", 0), 0u) << noPort.strErr;
  EXPECT_EQ(noPort.strErr.find('\n'), nFixed) << noPort.strErr;
}

// ---- The README's demo command ----

// The demo exactly as the README shows it, paced like a real line, with one difference that no
// user sees: its build folder here holds the programs of this test's build, and ferrowind is
// reached through a script that stretches the reply limits, so a loaded test machine cannot
// fail a read-back that a real line would have delivered in time.
TEST_F(FerrowindTest, ReadmeDemoRuns) {
  std::ifstream readme(SourceRoot() / "README.md");
  const std::string strReadme((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(Contains(strReadme, "\n    examples/demo\n")) << "the README no longer shows the demo command";
  const std::filesystem::path build = m_folder.Path() / "build";
  std::filesystem::create_directories(build / "tools" / "chipsim");
  std::filesystem::create_directories(build / "src" / "ferrowind");
  std::filesystem::create_symlink(kChipsim, build / "tools" / "chipsim" / "chipsim");
  const std::filesystem::path ferrowind = build / "src" / "ferrowind" / "ferrowind";
  std::ofstream(ferrowind) << "#!/bin/sh\nexec '" << kFerrowind << "' \"$@\" " << LoadTolerantLimitsText() << "\n";
  std::filesystem::permissions(ferrowind, std::filesystem::perms::owner_all);

  const ProcessResult result = RunProcess({(SourceRoot() / "examples" / "demo").string()}, SourceRoot().string(), "",
                                          20000, {"FW_BUILD_DIR=" + build.string()});
  ASSERT_EQ(result.nExitCode, 0) << result.strOut << result.strErr;
  EXPECT_EQ(result.strOut.rfind("chipsim --pace --erase-progress 2 -- ferrowind -SONDRELMODE ", 0), 0u)
      << result.strOut;
  EXPECT_TRUE(Contains(result.strOut, "Current state: Completed successfully\n")) << result.strOut;
  // Two seconds of erase: a progress line each second before the final one.
  EXPECT_GE(CountOf(result.strOut, "Current state: "), 3u) << result.strOut;
  EXPECT_TRUE(Contains(result.strOut, "A total of 3 contiguous memory areas were filled:\n"));
  // The demo ends with what the chip holds: the three areas and the launch of the firmware.
  EXPECT_TRUE(Contains(result.strOut, "LAUNCH 0x00004000\n")) << result.strOut;
}

}  // namespace
