#include "ferrowind/cli/station_session.h"

#include <gtest/gtest.h>

namespace {

// Only what may be in the chip decides: a success is used; a run that never reached a
// downloader, or whose downloader sent no configuration byte, frees; anything else spoils.
TEST(PoolAddressOutcomeTest, FollowsWhatMayBeInTheChip) {
  struct Case {
    const char* pszName;
    int nExitCode;
    RunStage stage;
    bool bSummary;
    bool bConfigSendBegun;
    AddressState expected;
  };
  const Case arCases[] = {
      {"success", 0, RunStage::kNone, true, true, AddressState::kUsed},
      {"transport", -2, RunStage::kTransport, false, false, AddressState::kFree},
      {"extra options", -1, RunStage::kExtraOptions, false, false, AddressState::kFree},
      {"failed in firmware", -9999, RunStage::kDownload, true, false, AddressState::kFree},
      {"failed in configuration", -9999, RunStage::kDownload, true, true, AddressState::kSpoiled},
      {"download without an account", -9999, RunStage::kDownload, false, false, AddressState::kSpoiled},
  };
  for (const Case& c : arCases) {
    RunResult result;
    result.nExitCode = c.nExitCode;
    result.stage = c.stage;
    if (c.bSummary) {
      result.summary = DownloadSummary{};
      result.summary->bConfigSendBegun = c.bConfigSendBegun;
    }
    EXPECT_EQ(PoolAddressOutcome(result), c.expected) << c.pszName;
  }
}

}  // namespace
