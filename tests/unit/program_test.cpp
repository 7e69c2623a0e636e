/*
 * Checks the command-line glue around a download. ApplyOptionsToJob copies options into a
 * CDownloadJob and takes the Sondrel-only settings only in Sondrel mode. ApplySkipInitialHciReset
 * writes its flag into the first parameter set. FormatDownloadTimeLine and AppendDownloadTimeLine
 * build timing lines and append them to a file that several writers may share.
 */
#include "ferrowind/cli/program.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Builds a job from a single empty parameter set and no firmware files.
CDownloadJob JobWithOneSet() {
  CDownloadSourceSet sources;
  sources.parameterSets.emplace_back();
  return CDownloadJob(sources);
}

// Sets every option away from its default, so each test can tell which options reached the job.
// The tri-states mix 1 and 0, and bDownloadMinidriver is turned off.
CommandLineOptions EveryOption(bool bSondrelMode) {
  CommandLineOptions options;
  options.bSondrelMode = bSondrelMode;
  options.bDownloadMinidriver = false;
  options.nErase = 1;
  options.nWrite = 0;
  options.nVerify = 1;
  options.nCheckCrc = 1;
  options.nReprogramOnError = 0;
  options.nEnterDownloadMode = 1;
  options.nMinidriverChunkSize = 100;
  options.nWpValue = 0;
  options.nLaunchAddress = 0x00004000;
  options.nRebaudRate = 921600;
  options.bAutobaud = true;
  options.strBaudRateFileName = "rates.txt";
  options.strBdAddrOverride = "0123456789AB";
  options.parameterOverrides.Add("DLMaxWriteSize", "128");
  return options;
}

TEST(ApplyOptionsToJob, NothingGivenLeavesTheRulesInCharge) {
  CDownloadJob job = JobWithOneSet();
  ApplyOptionsToJob(CommandLineOptions(), job);
  EXPECT_FALSE(job.bSondrelCompatible);
  EXPECT_TRUE(job.bDownloadMinidriver);
  // With no options given, each tri-state stays kTriStateNotGiven. The launch address stays
  // kNoLaunchAddress, the chunk size 0 and nWpValue -1.
  for (int nField :
       {job.nErase, job.nWrite, job.nVerify, job.nCheckCrc, job.nReprogramOnError, job.nEnterDownloadMode}) {
    EXPECT_EQ(nField, kTriStateNotGiven);
  }
  EXPECT_EQ(job.nLaunchAddress, kNoLaunchAddress);
  EXPECT_EQ(job.nMinidriverChunkSize, 0u);
  EXPECT_EQ(job.nWpValue, -1);
}

TEST(ApplyOptionsToJob, SondrelModeTakesEverything) {
  CDownloadJob job = JobWithOneSet();
  ApplyOptionsToJob(EveryOption(true), job);
  EXPECT_TRUE(job.bSondrelCompatible);
  EXPECT_FALSE(job.bDownloadMinidriver);
  EXPECT_EQ(job.nRebaudRate, 921600u);
  EXPECT_TRUE(job.bAutobaud);
  EXPECT_EQ(job.strBaudRateFileName, "rates.txt");
  EXPECT_EQ(job.strBdAddrOverride, "0123456789AB");
  // The override lookup ignores case: it was added as DLMaxWriteSize and is found as
  // dlmaxwritesize.
  EXPECT_EQ(job.parameterOverrides.Find("dlmaxwritesize").value_or(""), "128");
  EXPECT_EQ(job.nErase, kTriStateOn);
  EXPECT_EQ(job.nWrite, kTriStateOff);
  EXPECT_EQ(job.nVerify, kTriStateOn);
  EXPECT_EQ(job.nCheckCrc, kTriStateOn);
  EXPECT_EQ(job.nReprogramOnError, kTriStateOff);
  EXPECT_EQ(job.nEnterDownloadMode, kTriStateOn);
  EXPECT_EQ(job.nMinidriverChunkSize, 100u);
  EXPECT_EQ(job.nWpValue, 0);
  EXPECT_EQ(job.nLaunchAddress, 0x00004000u);
}

// In rule mode the rule files own what SONDRELMODE would take from the command line.
TEST(ApplyOptionsToJob, RuleModeTakesOnlyTheCommonOptions) {
  CDownloadJob job = JobWithOneSet();
  ApplyOptionsToJob(EveryOption(false), job);
  EXPECT_FALSE(job.bSondrelCompatible);
  EXPECT_TRUE(job.bDownloadMinidriver);
  // Rebaud rate, autobaud, the address override and the parameter overrides stay at their
  // defaults, and bDownloadMinidriver stays true. Tri-states, chunk size and launch address still
  // pass through.
  EXPECT_EQ(job.nRebaudRate, 0u);
  EXPECT_FALSE(job.bAutobaud);
  EXPECT_EQ(job.strBdAddrOverride, "");
  EXPECT_FALSE(job.parameterOverrides.Find("DLMaxWriteSize").has_value());
  EXPECT_EQ(job.nErase, kTriStateOn);
  EXPECT_EQ(job.nWrite, kTriStateOff);
  EXPECT_EQ(job.nMinidriverChunkSize, 100u);
  EXPECT_EQ(job.nLaunchAddress, 0x00004000u);
}

TEST(ApplyOptionsToJob, AnyTriStateOtherThanOnIsOff) {
  CDownloadJob job = JobWithOneSet();
  CommandLineOptions options;
  // Only 1 maps to kTriStateOn; 2, like 0, becomes kTriStateOff.
  options.nErase = 2;
  ApplyOptionsToJob(options, job);
  EXPECT_EQ(job.nErase, kTriStateOff);
}

TEST(ApplySkipInitialHciReset, WritesTheFirstSetOnly) {
  CDownloadSourceSet sources;
  sources.parameterSets.emplace_back();
  sources.parameterSets.emplace_back();
  sources.parameterSets[0].SetParameter("CustomSkipInitialHCIReset", "0", false);
  CDownloadJob job(sources);
  CommandLineOptions options;
  ApplySkipInitialHciReset(options, job);
  // With the option off, the value 0 already in the set is left alone. With it on, the value
  // becomes 1.
  EXPECT_EQ(job.FindParameter("CustomSkipInitialHCIReset").value_or(""), "0");
  options.bSkipInitialHciReset = true;
  ApplySkipInitialHciReset(options, job);
  EXPECT_EQ(job.FindParameter("CustomSkipInitialHCIReset").value_or(""), "1");
  // The second set never receives the key. With no sets at all, the call adds none.
  EXPECT_FALSE(job.sources.parameterSets[1].Parameters().Find("CustomSkipInitialHCIReset").has_value());

  CDownloadJob noSets{CDownloadSourceSet()};
  ApplySkipInitialHciReset(options, noSets);
  EXPECT_EQ(noSets.ParameterSetCount(), 0u);
}

TEST(DownloadTimeLine, Format) {
  EXPECT_EQ(FormatDownloadTimeLine(12.3456, 7.5, "run_2024-09-16_101530.log"),
            "  12.346 s         7.500 s    run_2024-09-16_101530.log\n");
  EXPECT_EQ(FormatDownloadTimeLine(0.25, 0.125, ""), "   0.250 s         0.125 s    \n");
  // A long log name is written whole.
  const std::string strName(5000, 'n');
  // The expected size traces the layout: an 8-wide seconds field, " s" padded to 8, the second
  // 8-wide field, then " s" and four blanks. The name and a newline follow, so 30 characters come
  // before the name.
  EXPECT_EQ(FormatDownloadTimeLine(1, 1, strName).size(), 8 + 8 + 8 + 6 + strName.size() + 1);
}

class DownloadTimesFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name go into the file name, so concurrent runs and separate
    // tests do not share one file.
    m_path = std::filesystem::temp_directory_path() / ("dltimes_test_" + std::to_string(getpid()) + "_" +
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove(m_path);
  }
  void TearDown() override { std::filesystem::remove(m_path); }
  std::vector<std::string> Lines() const {
    std::ifstream file(m_path);
    std::vector<std::string> arLines;
    for (std::string strLine; std::getline(file, strLine);) arLines.push_back(strLine);
    return arLines;
  }
  std::filesystem::path m_path;
};

TEST_F(DownloadTimesFile, AppendsAndNeverTruncates) {
  ASSERT_TRUE(AppendDownloadTimeLine(m_path.string(), "first\n"));
  ASSERT_TRUE(AppendDownloadTimeLine(m_path.string(), "second\n"));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(DownloadTimesFile, UnwritablePlaceIsRefused) {
  // A directory cannot be opened for appending, and neither can a file in a folder that does not
  // exist.
  EXPECT_FALSE(AppendDownloadTimeLine(std::filesystem::temp_directory_path().string(), "line\n"));
  EXPECT_FALSE(AppendDownloadTimeLine("/nonexistent-folder/DLTIMES.TXT", "line\n"));
}

// The caller reports the cause, so it names the path and the system's reason.
TEST_F(DownloadTimesFile, UnwritablePlaceGivesItsCause) {
  std::string strCause;
  EXPECT_FALSE(AppendDownloadTimeLine("/nonexistent-folder/DLTIMES.TXT", "line\n", &strCause));
  EXPECT_EQ(strCause, "Cannot open /nonexistent-folder/DLTIMES.TXT: No such file or directory");
  // A later success clears the cause left by the earlier failure.
  EXPECT_TRUE(AppendDownloadTimeLine(m_path.string(), "line\n", &strCause));
  EXPECT_EQ(strCause, "");
}

// Lines longer than any stream buffer, from many writers at once, each land whole.
TEST_F(DownloadTimesFile, ParallelWritersNeverInterleave) {
  constexpr int kWriters = 8;
  constexpr int kLinesEach = 50;
  // Each line is 20000 copies of one writer's letter. Any mixing of two writers within a line
  // would show as a second letter.
  constexpr size_t kLineLength = 20000;
  std::vector<std::thread> arWriters;
  for (int nWriter = 0; nWriter < kWriters; ++nWriter) {
    arWriters.emplace_back([this, nWriter] {
      const std::string strLine(kLineLength, static_cast<char>('a' + nWriter));
      for (int i = 0; i < kLinesEach; ++i) AppendDownloadTimeLine(m_path.string(), strLine + "\n");
    });
  }
  for (std::thread& writer : arWriters) writer.join();
  const std::vector<std::string> arLines = Lines();
  // All 400 lines (8 writers times 50) must arrive.
  ASSERT_EQ(arLines.size(), static_cast<size_t>(kWriters * kLinesEach));
  for (const std::string& strLine : arLines) {
    ASSERT_EQ(strLine.size(), kLineLength);
    ASSERT_EQ(strLine.find_first_not_of(strLine[0]), std::string::npos) << "interleaved line";
  }
}

}  // namespace
