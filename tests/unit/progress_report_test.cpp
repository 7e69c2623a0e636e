/*
 * Checks the text lines printed while a download runs and after it ends. FormatProgressLine picks
 * its form by state: the loading states shown print only written counts, and the verifying states
 * only verified counts. The remaining states shown print both, and every form ends with the state
 * name. FormatAreaListHeader and FormatAreaLine print the list of filled memory areas.
 */
#include "ferrowind/cli/progress_report.h"

#include <gtest/gtest.h>

namespace {

// Fills the counts and percentages shared by every case, so only the state and its name vary.
ProgressSnapshot Snapshot(int32_t nState, const char* pszName) {
  ProgressSnapshot s;
  s.eState = static_cast<DownloaderState>(nState);
  s.strStateName = pszName;
  s.nFirmwareWritten = 2400;
  s.nConfigWritten = 120;
  s.nFirmwareVerified = 960;
  s.nConfigVerified = 0;
  // Percentages print with one decimal place: 58.59375 shows as 58.6 and 23.4375 as 23.4. A value
  // under 10 gets a leading blank, as in ( 0.0%).
  s.fFirmwareWrittenPercent = 58.59375f;
  s.fConfigWrittenPercent = 100.0f;
  s.fFirmwareVerifiedPercent = 23.4375f;
  s.fConfigVerifiedPercent = 0.0f;
  return s;
}

struct ProgressCase {
  int32_t nState;
  const char* pszName;
  const char* pszLine;
};

// Scripts parse these lines: note the two blanks before "Current state" while loading and the
// three blanks in the other forms.
const ProgressCase kProgressCases[] = {
    {5, "Executing -- loading code",
     "Downloaded 2400 code bytes (58.6%) and 120 data bytes (100.0%).  Current state: Executing -- loading code\n"},
    {6, "Executing -- loading data",
     "Downloaded 2400 code bytes (58.6%) and 120 data bytes (100.0%).  Current state: Executing -- loading data\n"},
    {8, "Executing -- verifying code",
     "Verified 960 code bytes (23.4%) and 0 data bytes ( 0.0%).   Current state: Executing -- verifying code\n"},
    {9, "Executing -- verifying data",
     "Verified 960 code bytes (23.4%) and 0 data bytes ( 0.0%).   Current state: Executing -- verifying data\n"},
    {1, "Initialized",
     "Downloaded 2400 code bytes (58.6%) and 120 data bytes (100.0%). Verified 960 code bytes (23.4%) and 0 data "
     "bytes ( 0.0%).   Current state: Initialized\n"},
    {10, "Completed successfully",
     "Downloaded 2400 code bytes (58.6%) and 120 data bytes (100.0%). Verified 960 code bytes (23.4%) and 0 data "
     "bytes ( 0.0%).   Current state: Completed successfully\n"},
    {11, "Terminated with error",
     "Downloaded 2400 code bytes (58.6%) and 120 data bytes (100.0%). Verified 960 code bytes (23.4%) and 0 data "
     "bytes ( 0.0%).   Current state: Terminated with error\n"},
};

TEST(ProgressReport, LineFormByState) {
  for (const ProgressCase& c : kProgressCases) {
    EXPECT_EQ(FormatProgressLine(Snapshot(c.nState, c.pszName)), c.pszLine) << "state " << c.nState;
  }
}

TEST(ProgressReport, ZeroTotalsAndLargeCounts) {
  ProgressSnapshot s;
  s.eState = kStateErasingChip;
  s.strStateName = "Executing -- erasing chip";
  // With all counts zero and the erasing state, both halves print, each with 0 bytes and ( 0.0%).
  EXPECT_EQ(FormatProgressLine(s),
            "Downloaded 0 code bytes ( 0.0%) and 0 data bytes ( 0.0%). Verified 0 code bytes ( 0.0%) and 0 data "
            "bytes ( 0.0%).   Current state: Executing -- erasing chip\n");
  // Above 2 GiB a signed print would show a negative count.
  s.eState = kStateLoadingCode;
  s.nFirmwareWritten = 3000000000u;
  EXPECT_NE(FormatProgressLine(s).find("Downloaded 3000000000 code bytes"), std::string::npos);
}

TEST(ProgressReport, OverlongStateNameStillEndsTheLine) {
  ProgressSnapshot s;
  s.strStateName = std::string(2000, 'x');
  const std::string strLine = FormatProgressLine(s);
  // A 2000-character name is cut so the line stays under 600 characters and still ends with its
  // newline.
  EXPECT_LT(strLine.size(), 600u);
  EXPECT_EQ(strLine.back(), '\n');
}

TEST(ProgressReport, AreaList) {
  EXPECT_EQ(FormatAreaListHeader(3), "\n\nA total of 3 contiguous memory areas were filled:\n");
  EXPECT_EQ(FormatAreaLine(0x00200000, 16, false), "[00200000..0020000F] DATA (16 bytes)\n");
  // The end address is start plus size minus one: 0x4000 with 4096 bytes ends at 00004FFF. The
  // flag picks CODE over DATA.
  EXPECT_EQ(FormatAreaLine(0x4000, 4096, true), "[00004000..00004FFF] CODE (4096 bytes)\n");
  // An area reaching the top of the address space, and an empty one.
  EXPECT_EQ(FormatAreaLine(0xFFFFFF00, 256, true), "[FFFFFF00..FFFFFFFF] CODE (256 bytes)\n");
  // A zero-size area shows its start as its end.
  EXPECT_EQ(FormatAreaLine(0, 0, false), "[00000000..00000000] DATA (0 bytes)\n");
}

}  // namespace
