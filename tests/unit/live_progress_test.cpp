#include "ferrowind/cli/live_progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

ProgressSnapshot Loading(uint32_t nCode, uint32_t nData) {
  ProgressSnapshot s;
  s.eState = kStateLoadingCode;
  s.strStateName = GetStateName(s.eState);
  s.nFirmwareTotal = 6000;
  s.nConfigTotal = 4000;
  s.nFirmwareWritten = nCode;
  s.nConfigWritten = nData;
  return s;
}

ProgressSnapshot InState(int32_t nState) {
  ProgressSnapshot s;
  s.eState = static_cast<DownloaderState>(nState);
  s.strStateName = GetStateName(nState);
  return s;
}

// The line is redrawn over itself: a carriage return, no line feed, and the state, the percent,
// the bytes, the rate and the time left once the rate can be measured.
TEST(LiveProgressTest, ALoadingLineShowsPercentBytesRateAndTimeLeft) {
  CLiveProgress live;
  EXPECT_EQ(live.Report("", Loading(0, 0), false, 1000), "\rExecuting -- loading code  0.0%  0/10000 bytes");
  // 2000 bytes in 1 s: 2.0 kB/s, 8000 bytes left: 4 s.
  EXPECT_EQ(live.Report("", Loading(2000, 0), false, 2000),
            "\rExecuting -- loading code  20.0%  2000/10000 bytes  2.0 kB/s  0:04 left");
}

// Erasing (and every state without counts) shows how long the state has lasted.
TEST(LiveProgressTest, StatesWithoutCountsShowTheTimeSpentInThem) {
  CLiveProgress live;
  EXPECT_EQ(live.Report("", InState(kStateErasingChip), false, 5000), "\rExecuting -- erasing chip  0:00 elapsed");
  EXPECT_EQ(live.Report("", InState(kStateErasingChip), false, 130000), "\rExecuting -- erasing chip  2:05 elapsed");
}

// A shorter line after a longer one blanks what is left of the longer one; messages scroll above
// the line, which is blanked first so a message never starts in its middle.
TEST(LiveProgressTest, MessagesScrollAboveAndAShorterLineCoversALongerOne) {
  CLiveProgress live;
  const std::string strLong = live.Report("", Loading(0, 0), false, 0);
  const size_t nLongWidth = strLong.size() - 1;  // without the carriage return
  const std::string strShort = live.Report("", InState(kStateInitialized), false, 100);
  EXPECT_EQ(strShort.size(), nLongWidth + 1) << strShort;
  EXPECT_EQ(strShort.substr(0, 1), "\r");
  const std::string strShortLine = strShort.substr(1, strShort.find_last_not_of(' '));
  const std::string strWithMessage = live.Report("Sending to HW 01\n", InState(kStateInitialized), false, 200);
  EXPECT_EQ(strWithMessage,
            "\r" + std::string(strShortLine.size(), ' ') + "\r" + "Sending to HW 01\n" + "\r" + strShortLine);
}

// The final report blanks the live line and leaves the usual progress line, whole, with its line
// feed: the area list and the error lines start on a line of their own.
TEST(LiveProgressTest, TheFinalReportIsTheUsualLineOnAFreshLine) {
  CLiveProgress live;
  const std::string strDrawn = live.Report("", Loading(10000 - 4000, 4000), false, 0);
  ProgressSnapshot final = InState(kStateCompleted);
  const std::string strFinal = live.Report("last message\n", final, true, 500);
  const std::string strBlank = "\r" + std::string(strDrawn.size() - 1, ' ') + "\r";
  EXPECT_EQ(strFinal, strBlank + "last message\n" + FormatProgressLine(final));
  EXPECT_EQ(strFinal.back(), '\n');
  EXPECT_EQ(live.EndLine(), "");  // nothing left drawn
}

// A line never outgrows the console's width (a wrapped line cannot be redrawn in place).
TEST(LiveProgressTest, ALongStateNameIsCutToTheWidth) {
  CLiveProgress live;
  ProgressSnapshot s = InState(kStateLoadingMinidriver);
  s.strStateName = std::string(200, 'x');
  EXPECT_EQ(live.Report("", s, false, 0).size(), kLiveLineWidth + 1);
}

// Verifying measures its own rate, from its own start, not from the loading before it; a count
// that goes back (a repeated write) starts the measurement again instead of showing nonsense.
TEST(LiveProgressTest, TheRateStartsAgainForVerifyingAndAfterACountWentBack) {
  CLiveProgress live;
  live.Report("", Loading(0, 0), false, 0);
  live.Report("", Loading(10000, 0), false, 1000);
  ProgressSnapshot verify = InState(kStateVerifyingCode);
  verify.nFirmwareTotal = 10000;
  live.Report("", verify, false, 1000);
  verify.nFirmwareVerified = 1000;
  EXPECT_EQ(live.Report("", verify, false, 2000),
            "\rExecuting -- verifying code  10.0%  1000/10000 bytes  1.0 kB/s  0:09 left");
  live.Report("", Loading(5000, 0), false, 3000);
  EXPECT_EQ(live.Report("", Loading(1000, 0), false, 4000), "\rExecuting -- loading code  10.0%  1000/10000 bytes");
}

TEST(LiveProgressTest, MinutesAndSeconds) {
  EXPECT_EQ(FormatMinutesSeconds(0), "0:00");
  EXPECT_EQ(FormatMinutesSeconds(59), "0:59");
  EXPECT_EQ(FormatMinutesSeconds(3725), "62:05");
}

}  // namespace
