/*
 * Checks what RolkanOutcome makes of a run's arguments, exit code and interrupt. For reset, an
 * exit code of 1 counts as success and 0 as failure. A command whose exit code tells nothing is
 * not reported, an interrupt wins over the code, and no command at all is a failure.
 */
#include "rolkan/station_record.h"

#include <gtest/gtest.h>

namespace {

TEST(RolkanOutcomeTest, NamesWhatTheExitCodeCanTell) {
  struct Case {
    std::vector<std::string> arArgs;
    int nExitCode;
    InterruptKind eInterrupt;
    const char* pszExpected;
  };
  const Case arCases[] = {
      {{"rolkan", "reset", "COM3"}, 1, InterruptKind::kNone, "success"},
      {{"rolkan", "reset", "COM3"}, 0, InterruptKind::kNone, "failure"},
      {{"rolkan", "READ_NAME", "COM3"}, 0, InterruptKind::kNone, "not reported"},
      {{"rolkan", "test_uart", "COM3", "115200"}, 1, InterruptKind::kInterrupt, "interrupted"},
      {{"rolkan"}, 0, InterruptKind::kNone, "failure"},
  };
  for (const Case& c : arCases) {
    EXPECT_EQ(RolkanOutcome(c.arArgs, c.nExitCode, c.eInterrupt), c.pszExpected) << c.arArgs.size();
  }
}

}  // namespace
