/*
 * Tests the chip erase phase, both inside the whole download sequence and called directly. The
 * fixture sets the rules to chip-erase mode with FLASH targeting before each test. Whole-sequence
 * runs use CChipModelConnector, whose fault options add progress events, dropped replies or
 * refusal statuses. Direct calls use CFakeChipConnector with scripted responders. The tests check
 * the erase parameters for each target, the 10 s limit scaled by the multiplier, and that a
 * receive error or a refused status ends the wait at once.
 */
#include "ferrowind/sequence/chip_erase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "fake_chip_connector.h"
#include "recording_download_context.h"
#include "sequence_test_support.h"

namespace {

using namespace seq_test;
using Clock = std::chrono::steady_clock;

class ChipEraseTest : public CSequenceFixture {
 protected:
  void SetUp() override {
    CSequenceFixture::SetUp();
    SetRule("DLSectorEraseMode", "Chip erase");
    SetRule("DLConfigTargeting", "FLASH");
  }
};

TEST_F(ChipEraseTest, EraseCodeFollowsTheTargetMemory) {
  struct Case {
    const char* pszTarget;
    Bytes code;
  };
  // The four parameter bytes depend on the target memory. The logged packet is the header 01 CE FF
  // 04 followed by those four bytes in hex.
  for (const Case& c : {Case{"FLASH", {0xEF, 0xEE, 0xBE, 0xFC}}, Case{"eeprom", {0x00, 0x00, 0x00, 0xFF}}}) {
    SCOPED_TRACE(c.pszTarget);
    SetRule("DLConfigTargeting", c.pszTarget);
    CChipModelConnector chip;
    ASSERT_TRUE(Run(chip)) << LastError();
    const auto erases = chip.CommandsWithKey(kOpChipErase);
    ASSERT_EQ(erases.size(), 1u);
    EXPECT_EQ(erases[0].parameters, c.code);
    EXPECT_TRUE(HasMessage("Transmitting \"Chip erase\" command 01 CE FF 04" + HexDumpText(c.code.data(), 4)));
  }
}

TEST_F(ChipEraseTest, ProgressEventsAreLoggedWhileTheEraseRuns) {
  // One progress event at once, the reply a second later.
  CChipModelConnector chip(ChipWith([](ChipFaults& f) { f.nEraseProgressSeconds = 1; }));
  ASSERT_TRUE(Run(chip)) << LastError();
  EXPECT_TRUE(HasMessage("Chip erase in progress"));
  // After the progress event the erase completes, and the rest of the sequence still loads its
  // images.
  ExpectChipHoldsImages(chip);
}

// A chip that keeps reporting progress past the limit fails on the loop count. A chip that goes
// silent fails on the time since its last progress report. Either way the run takes about 10 s and
// nothing is written to RAM.
TEST_F(ChipEraseTest, EraseFailsAfterTenSecondsWhetherOrNotTheChipReportsProgress) {
  struct Case {
    const char* pszName;
    uint32_t nProgressSeconds;
    bool bDropReply;
    const char* pszError;
  };
  // Run side by side: each waits out the full 10 s limit.
  const std::vector<Case> cases = {
      {"progress throughout", 12, false, "Chip erase timeout (nMaxLoopTries)"},
      {"progress stopped early", 3, true, "Chip erase timeout (nLastProgressReportTime)"},
      {"no progress", 0, true, "Chip erase timeout (nLastProgressReportTime)"},
  };
  struct Outcome {
    bool bResult;
    int32_t nState;
    std::string strError;
    double dSeconds;
    size_t nWrites;
  };
  std::vector<std::future<Outcome>> runs;
  for (const Case& c : cases) {
    // Each case waits out the full limit, so the cases run on their own threads, each with its own
    // chip and downloader. The case is captured by value because the loop variable changes.
    runs.push_back(std::async(std::launch::async, [this, c] {
      ChipModelOptions options;
      options.faults.nEraseProgressSeconds = c.nProgressSeconds;
      if (c.bDropReply) options.faults.arDrops.push_back({kOpChipErase, 0});
      CChipModelConnector chip(options);
      CChipDownloader downloader(m_job, &chip);
      const std::string strInit = downloader.Initialize();
      const Clock::time_point start = Clock::now();
      const bool bResult = strInit.empty() && RunDownloadSequence(downloader);
      const double dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
      return Outcome{bResult, downloader.GetStatus(), downloader.GetLastError(), dSeconds,
                     chip.WriteRamChunks().size()};
    }));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].pszName);
    // get blocks until that case's run ends. The results are read in case order, so the trace name
    // matches the outcome.
    const Outcome outcome = runs[i].get();
    EXPECT_FALSE(outcome.bResult);
    EXPECT_EQ(outcome.nState, kStateTerminatedWithError);
    EXPECT_EQ(outcome.strError, cases[i].pszError);
    // A lower bound of 9.95 s instead of 10 allows for the timer truncating to whole milliseconds.
    EXPECT_GE(outcome.dSeconds, 9.95);  // the millisecond timer truncates
    EXPECT_LT(outcome.dSeconds, 11.5);
    EXPECT_EQ(outcome.nWrites, 0u);
  }
}

TEST_F(ChipEraseTest, AReceiveErrorEndsTheWaitAtOnceWithItsText) {
  CFakeChipConnector connector;
  // One progress event, then a receive failure after 50 ms. The wait must end on that error
  // instead of running to the erase limit.
  connector.SetResponder([](CFakeChipConnector& fake, const CFakeChipConnector::Bytes&) {
    fake.Deliver({0x04, 0xFF, 0x01, 0xCE});
    fake.FailReceive("RxOverflow", 50);
  });
  CChipDownloader& downloader = Initialized(connector);
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(ChipErase(downloader));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(LastError(), "RxOverflow");
  EXPECT_TRUE(HasMessage("Chip erase in progress"));
  const auto packets = connector.Transmitted();
  ASSERT_EQ(packets.size(), 1u);
  // Only the erase command itself goes out, with the FLASH parameters set by SetUp.
  EXPECT_EQ(packets[0], (Bytes{0x01, 0xCE, 0xFF, 0x04, 0xEF, 0xEE, 0xBE, 0xFC}));
}

// The phase needs nothing but its context: no downloader, no worker thread, no log file.
TEST_F(ChipEraseTest, RunsAgainstAPlainContextAndReportsOnlyThroughIt) {
  CFakeChipConnector connector;
  connector.SetResponder([](CFakeChipConnector& fake, const CFakeChipConnector::Bytes&) {
    // The completion arrives 20 ms after the progress event, so the wait sees both before
    // ChipErase returns.
    fake.Deliver({0x04, 0xFF, 0x01, 0xCE});                        // progress
    fake.Deliver({0x04, 0x0E, 0x04, 0x01, 0xCE, 0xFF, 0x00}, 20);  // done
  });
  // No downloader's Initialize runs here, so the job has to be built by hand before the context
  // can use it.
  ASSERT_EQ(m_job.Build(), "");
  CRecordingDownloadContext context(m_job, &connector);
  EXPECT_TRUE(ChipErase(context)) << context.GetLastError();
  EXPECT_EQ(connector.Transmitted(), std::vector<Bytes>{(Bytes{0x01, 0xCE, 0xFF, 0x04, 0xEF, 0xEE, 0xBE, 0xFC})});
  std::vector<std::string> messages;
  context.TakeNewMessages(messages);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Chip erase in progress"), messages.end());
  EXPECT_EQ(context.GetLastError(), "");
}

TEST_F(ChipEraseTest, MultiplierShortensOrStretchesTheEraseLimit) {
  // 10 s x 0.1: a chip still reporting progress fails after one second.
  ASSERT_EQ(LoadTunables(" DL_TIMEOUT_MULTIPLIER=0.1\n"), "");
  CChipModelConnector chip(ChipWith([](ChipFaults& f) { f.nEraseProgressSeconds = 3; }));
  const Clock::time_point start = Clock::now();
  // At 0.1 the 10 s limit becomes about 1 s, so a chip that would report progress for 3 s fails
  // first. The bounds of 0.95 to 2.5 s allow for timer truncation and scheduling.
  EXPECT_FALSE(Run(chip));
  const double dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(LastError(), "Chip erase timeout (nMaxLoopTries)");
  EXPECT_GE(dSeconds, 0.95);
  EXPECT_LT(dSeconds, 2.5);
}

TEST_F(ChipEraseTest, RefusedEraseEndsAtOnceWithTheStatusBeforeItsLine) {
  // Raising the multiplier to 5 makes the 50 s limit far beyond the 2 s bound, so passing proves
  // that the refusal ended the wait.
  ASSERT_EQ(LoadTunables(" DL_TIMEOUT_MULTIPLIER=5\n"), "");  // a timeout would take 50 s
  CChipModelConnector chip(ChipWith([](ChipFaults& f) { f.arStatuses.push_back({kOpChipErase, 0x0C, 0}); }));
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(Run(chip));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  // The refusal is noted as a cause, so its text comes first and the erase timeout message is on
  // the line after it.
  EXPECT_EQ(LastError(),
            "The chip refused command 0xFFCE with status 0x0C (Command Disallowed)\n"
            "Chip erase timeout (nLastProgressReportTime)");
  EXPECT_TRUE(chip.WriteRamChunks().empty());
}

}  // namespace
