// Gang flashing: several ferrowind downloads at once, each to its own chip, started from one
// working folder as a factory station does. Every chip must end with its own image, and the
// timing file they all append to must hold one whole line per run.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ferrowind_run.h"

namespace {

using namespace ferrowind_test;
using Args = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

constexpr size_t kGangSize = 8;
// Each image is written, CRC-checked and read back: enough exchanges that the runs overlap.
constexpr size_t kImageSize = 3000;
constexpr uint32_t kImageAddress = 0x00100000;
// Eight downloads share two cores (and more under the sanitizers); one alone takes about a second.
constexpr int kRunLimitMs = 25000;

struct GangUnit {
  Bytes arImage;
  std::string strImagePath;
  std::string strDumpPath;
  std::string strLogName;
  ProcessResult result;
};

// Every byte of the image is in the chip at its address, and the chip was launched there once.
void ExpectChipHolds(const GangUnit& unit, size_t nIndex) {
  const ChipDump dump = ReadChipDump(unit.strDumpPath);
  ASSERT_TRUE(dump.bRead) << "unit " << nIndex << ": no memory dump";
  for (size_t i = 0; i < unit.arImage.size(); ++i) {
    const auto it = dump.mapBytes.find(kImageAddress + static_cast<uint32_t>(i));
    ASSERT_TRUE(it != dump.mapBytes.end()) << "unit " << nIndex << ": byte " << i << " not written";
    ASSERT_EQ(it->second, unit.arImage[i]) << "unit " << nIndex << ": byte " << i;
  }
  EXPECT_EQ(dump.arLaunches, std::vector<uint32_t>{kImageAddress}) << "unit " << nIndex;
}

TEST(FerrowindGangTest, EightDownloadsAtOnceEachReachTheirChipAndRecordOneWholeLine) {
  CTempFolder folder;
  const std::string strNwp = folder.Write("gang.nwp", kWriteOnlyNwp);
  std::vector<GangUnit> arUnits(kGangSize);
  for (size_t i = 0; i < kGangSize; ++i) {
    GangUnit& unit = arUnits[i];
    const std::string strName = "unit" + std::to_string(i);
    unit.arImage = Filler(kImageSize, static_cast<uint32_t>(100 + i));  // a different image per chip
    unit.strImagePath = folder.Write(strName + ".hex", IntelHex({{kImageAddress, unit.arImage}}));
    unit.strDumpPath = folder.File(strName + ".dump");
    unit.strLogName = strName + ".log";
  }

  std::vector<std::thread> arRuns;
  for (GangUnit& unit : arUnits) {
    arRuns.emplace_back([&unit, &strNwp, &folder] {
      Args arArgs{kChipsim,          "--dump", unit.strDumpPath, "--",        kFerrowind,        "-SONDRELMODE",
                  "-PORT",           "{port}", "-BAUDRATE",      "115200",    "-NODLMINIDRIVER", "-FIRMWARE",
                  unit.strImagePath, "-NWP",   strNwp,           "-CHECKCRC", "-VERIFY",         "-LAUNCHADDRESS",
                  "0x00100000",      "-QUIET", "-RECORDDLTIME",  "-LOGTO",    unit.strLogName};
      arArgs.insert(arArgs.end(), kLoadTolerantLimits.begin(), kLoadTolerantLimits.end());
      // All in the one folder: DLTIMES.TXT is "./DLTIMES.TXT" for every run.
      unit.result = RunProcess(arArgs, folder.Path().string(), "", kRunLimitMs);
    });
  }
  for (std::thread& run : arRuns) run.join();

  for (size_t i = 0; i < kGangSize; ++i) {
    const ProcessResult& result = arUnits[i].result;
    ASSERT_FALSE(result.bTimedOut) << "unit " << i;
    ASSERT_EQ(result.nExitCode, 0) << "unit " << i << "\n" << result.strOut << result.strErr;
    ExpectChipHolds(arUnits[i], i);
  }

  // Exactly one whole line per run, each naming its own run's log file.
  const std::string strTimes = folder.Read("DLTIMES.TXT");
  ASSERT_FALSE(strTimes.empty());
  EXPECT_EQ(strTimes.back(), '\n') << strTimes;
  const std::regex line(" *[0-9]+\\.[0-9]{3} s      *[0-9]+\\.[0-9]{3} s    (unit[0-9]+\\.log)");
  std::set<std::string> setLogNames;
  std::istringstream lines(strTimes);
  size_t nLines = 0;
  for (std::string strLine; std::getline(lines, strLine); ++nLines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(strLine, match, line)) << "line " << nLines << ": \"" << strLine << "\"";
    setLogNames.insert(match[1].str());
  }
  EXPECT_EQ(nLines, kGangSize) << strTimes;
  std::set<std::string> setExpected;
  for (const GangUnit& unit : arUnits) setExpected.insert(unit.strLogName);
  EXPECT_EQ(setLogNames, setExpected) << strTimes;
}

}  // namespace
