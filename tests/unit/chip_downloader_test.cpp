/*
 * Tests the chip downloader's state names, the tunables parser and the downloader's life cycle
 * over a fake connector. The tunables are shared by the whole process, so their fixture resets
 * them on both sides of each test. Each downloader test builds a CChipDownloader and calls
 * Initialize. It then drives StartDownload, CancelDownload, WaitForChange or the logging calls,
 * often after ReplaceDownloadProcedure has given the worker thread a known body. CloseProcessLog
 * in TearDown means a test can read back its own log file, and the next test starts without an
 * open log.
 */
#include "ferrowind/engine/chip_downloader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_chip_connector.h"
#include "ferrowind/engine/downloader_tunables.h"
#include "ferrowind/sequence/sondrel_procedure.h"
#include "intel_hex_test_support.h"
#include "platform/clock.h"

namespace {

using Clock = std::chrono::steady_clock;

// Long enough never to be reached by a working downloader.
constexpr uint32_t kGenerousMs = 5000;

// Values 0 through 12 each have a name, and anything else gets " INVALID STATE n" with a leading
// space. Active covers 1 to 9 and final covers 10 to 12, so Uninitialized (0) and the invalid
// values are neither.
TEST(DownloaderStates, NamesOfEveryStateAndOfInvalidOnes) {
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {0, "Uninitialized"},
      {1, "Initialized"},
      {2, "Executing -- loading minidriver"},
      {3, "Executing -- erasing chip"},
      {4, "Executing -- ready to download code or data"},
      {5, "Executing -- loading code"},
      {6, "Executing -- loading data"},
      {7, "Executing -- ready to verify code or data"},
      {8, "Executing -- verifying code"},
      {9, "Executing -- verifying data"},
      {10, "Completed successfully"},
      {11, "Terminated with error"},
      {12, "Canceled"},
      {13, " INVALID STATE 13"},
      {-1, " INVALID STATE -1"},
  };
  for (const auto& [nState, strName] : cases) {
    EXPECT_EQ(CChipDownloader::GetStateName(nState), strName);
    EXPECT_EQ(IsActiveState(nState), nState >= 1 && nState <= 9) << nState;
    EXPECT_EQ(IsFinalState(nState), nState >= 10 && nState <= 12) << nState;
  }
}

// ---- Tunables ----

class TunablesTest : public ::testing::Test {
 protected:
  // Tunables live in shared state read through GetTunables, so a test that loads values would leak
  // them into later tests without this reset.
  void SetUp() override { ResetTunables(); }
  void TearDown() override { ResetTunables(); }
};

// Every case returns "" from LoadTunables: unknown keys such as PORT and rejected values are
// skipped, not reported. A sleep interval of 0 or less, a multiplier of 0 or less, and non-numeric
// text all leave the default in place. Trailing text after the digits is accepted ("12ms" gives
// 12). A lower-case key and any nonzero flag value set the flag. A too-large interval saturates to
// 2147483647.
TEST_F(TunablesTest, EachKeyTakesOnlyValuesInItsRange) {
  struct Case {
    const char* pszText;
    DownloaderTunables expected;
  };
  DownloaderTunables defaults;
  // Copies the defaults and applies one change, so each expected struct differs from the defaults
  // in exactly the field under test.
  auto with = [&](auto change) {
    DownloaderTunables t = defaults;
    change(t);
    return t;
  };
  const std::vector<Case> cases = {
      {" PORT=COM3\n BAUDRATE=115200\n", defaults},
      {" THREAD_SLEEP_INTERVAL_MS=7\n", with([](auto& t) { t.nThreadSleepIntervalMs = 7; })},
      {" THREAD_SLEEP_INTERVAL_MS=12ms\n", with([](auto& t) { t.nThreadSleepIntervalMs = 12; })},
      {" THREAD_SLEEP_INTERVAL_MS=0\n", defaults},
      {" THREAD_SLEEP_INTERVAL_MS=-3\n", defaults},
      {" FAST_RESET=1\n", with([](auto& t) { t.bFastReset = true; })},
      {" fast_reset=2\n", with([](auto& t) { t.bFastReset = true; })},
      {" FAST_RESET=0\n", defaults},
      {" AUTOBAUD=1\n", with([](auto& t) { t.bAutobaud = true; })},
      {" AUTOBAUD=yes\n", defaults},
      {" MAX_DLOP_RETRIES=9\n", with([](auto& t) { t.nMaxDlopRetries = 9; })},
      {" MAX_DLOP_RETRIES=0\n", with([](auto& t) { t.nMaxDlopRetries = 0; })},
      {" MAX_DLOP_RETRIES=many\n", defaults},
      {" DL_TIMEOUT_MULTIPLIER=2.5\n", with([](auto& t) { t.fTimeoutMultiplier = 2.5f; })},
      {" DL_TIMEOUT_MULTIPLIER=0\n", defaults},
      {" DL_TIMEOUT_MULTIPLIER=-1\n", defaults},
      {" DL_TIMEOUT_MULTIPLIER=slow\n", defaults},
      {" THREAD_SLEEP_INTERVAL_MS=99999999999\n", with([](auto& t) { t.nThreadSleepIntervalMs = 2147483647; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    // All cases share one fixture run, so each one needs its own reset to start from the defaults.
    ResetTunables();
    EXPECT_EQ(LoadTunables(c.pszText), "");
    const DownloaderTunables t = GetTunables();
    EXPECT_EQ(t.nThreadSleepIntervalMs, c.expected.nThreadSleepIntervalMs);
    EXPECT_EQ(t.bFastReset, c.expected.bFastReset);
    EXPECT_EQ(t.nMaxDlopRetries, c.expected.nMaxDlopRetries);
    EXPECT_EQ(t.fTimeoutMultiplier, c.expected.fTimeoutMultiplier);
    EXPECT_EQ(t.bAutobaud, c.expected.bAutobaud);
  }
}

// A flag can be turned on by text but not off again, so loading 0 after 1 leaves both flags set. A
// key named twice rejects the whole text, so nMaxDlopRetries keeps its default of 5 and not the 2
// that came first.
TEST_F(TunablesTest, FlagsAreNeverSwitchedOffAndBadTextChangesNothing) {
  ASSERT_EQ(LoadTunables(" FAST_RESET=1\n AUTOBAUD=1\n"), "");
  ASSERT_EQ(LoadTunables(" FAST_RESET=0\n AUTOBAUD=0\n"), "");
  EXPECT_TRUE(GetTunables().bFastReset);
  EXPECT_TRUE(GetTunables().bAutobaud);

  ResetTunables();
  EXPECT_EQ(LoadTunables(""), "");
  EXPECT_EQ(LoadTunables(" MAX_DLOP_RETRIES=2\n MAX_DLOP_RETRIES=3\n"), "Duplicate name: MAX_DLOP_RETRIES");
  EXPECT_EQ(GetTunables().nMaxDlopRetries, 5);
}

// With multiplier 0.7, ScaleTimeLimit(1000) gives 700. With a multiplier of 1e30, any nonzero
// limit clamps to the unsigned 32-bit maximum rather than wrapping, while 0 scaled by anything
// stays 0.
TEST_F(TunablesTest, TimeLimitsSaturateInsteadOfOverflowing) {
  ASSERT_EQ(LoadTunables(" DL_TIMEOUT_MULTIPLIER=0.7\n THREAD_SLEEP_INTERVAL_MS=2\n"), "");
  EXPECT_EQ(ScaleTimeLimit(1000), 700u);  // single precision, as the multiplier is a float
  EXPECT_EQ(VerifyCrcTimeLimitMs(), 2000u);
  ASSERT_EQ(LoadTunables(" DL_TIMEOUT_MULTIPLIER=1e30\n THREAD_SLEEP_INTERVAL_MS=99999999\n"), "");
  EXPECT_EQ(ScaleTimeLimit(10), 4294967295u);
  EXPECT_EQ(ScaleTimeLimit(0), 0u);
  EXPECT_EQ(VerifyCrcTimeLimitMs(), 4294967295u);
}

// ---- The downloader ----

std::string ReadFile(const std::string& strPath) {
  // A file that cannot be opened yields an empty string.
  std::ifstream file(strPath);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class ChipDownloaderTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseProcessLog(); }

  // A rule-mode job without a custom type: prepares without files and has no procedure.
  std::unique_ptr<CChipDownloader> Initialized() {
    // Held in a unique_ptr so that a test can destroy the downloader while its worker is still
    // running.
    auto pDownloader = std::make_unique<CChipDownloader>(CDownloadJob(CDownloadSourceSet{}), &m_connector);
    EXPECT_EQ(pDownloader->Initialize(), "");
    EXPECT_EQ(pDownloader->GetStatus(), kStateInitialized);
    return pDownloader;
  }

  // Kept in the fixture so it outlives every downloader a test builds on it, since those are
  // locals destroyed first.
  CFakeChipConnector m_connector;
  hex_test::CScratchDir m_scratch;
};

// Without Initialize there is nothing to cancel, and the state stays Uninitialized. After
// Initialize, with no worker started, a cancel turns the state to Canceled at once. Canceled is
// final, so a second cancel reports "Not running!".
TEST_F(ChipDownloaderTest, CancelBeforeTheWorkerStartsTurnsToCanceledAtOnce) {
  CChipDownloader fresh(CDownloadJob(CDownloadSourceSet{}), &m_connector);
  EXPECT_EQ(fresh.CancelDownload(kGenerousMs), "Not running!");
  EXPECT_EQ(fresh.GetStatus(), kStateUninitialized);

  auto pDownloader = Initialized();
  EXPECT_EQ(pDownloader->CancelDownload(kGenerousMs), "");
  EXPECT_EQ(pDownloader->GetStatus(), kStateCanceled);
  EXPECT_EQ(pDownloader->CancelDownload(kGenerousMs), "Not running!");
}

// A zero time limit only records the request. The state stays Initialized until something checks
// for the cancel.
TEST_F(ChipDownloaderTest, CancelWithoutTimeLimitWaitsForTheNextCheck) {
  auto pDownloader = Initialized();
  EXPECT_EQ(pDownloader->CancelDownload(0), "");
  EXPECT_EQ(pDownloader->GetStatus(), kStateInitialized);
  // A second request while still active says so and makes the state final.
  EXPECT_EQ(pDownloader->CancelDownload(0), "Not running!");
  EXPECT_EQ(pDownloader->GetStatus(), kStateCanceled);

  auto pOther = Initialized();
  // Here the check is IsActive itself: it acts on the pending request, returns false, and leaves
  // the state Canceled.
  EXPECT_EQ(pOther->CancelDownload(0), "");
  EXPECT_FALSE(pOther->IsActive());
  EXPECT_EQ(pOther->GetStatus(), kStateCanceled);
}

// A worker that writes "chunks" under the device lock until it is canceled.
uint32_t ChunkLoop(CDownloadContext& downloader) {
  // The test below expects this state to be visible as soon as StartDownload returns.
  downloader.SetState(kStateLoadingCode);
  uint32_t nChunks = 0;
  // IsActive is the loop's only cancel check. Each pass holds the device lock for about 2 ms, so a
  // cancel waits for at most the current chunk.
  while (downloader.IsActive()) {
    downloader.DeviceLock().Lock(kLockWaitWithoutLimit);
    downloader.AddFirmwareBytesWritten(1);
    downloader.LogMessage("chunk " + std::to_string(++nChunks));
    SleepMilliseconds(2);
    downloader.DeviceLock().Unlock();
  }
  return 0;
}

// With a generous limit, CancelDownload returns "" only once the worker has ended, which
// HasWorkerEnded then confirms.
TEST_F(ChipDownloaderTest, CancelWaitsForTheWorkerToLeaveItsPhase) {
  auto pDownloader = Initialized();
  pDownloader->ReplaceDownloadProcedure(&ChunkLoop);
  ASSERT_EQ(pDownloader->StartDownload(), "");
  EXPECT_EQ(pDownloader->GetStatus(), kStateLoadingCode);
  EXPECT_EQ(pDownloader->CancelDownload(kGenerousMs), "");
  EXPECT_TRUE(pDownloader->HasWorkerEnded());
  EXPECT_EQ(pDownloader->GetStatus(), kStateCanceled);
}

// The test thread holds the mutex, so the worker blocks before it can check for the cancel. The 50
// ms cancel therefore times out, but the state is still set to Canceled and the worker is still
// running.
TEST_F(ChipDownloaderTest, CancelReportsAWorkerThatDoesNotStopInTime) {
  std::mutex release;
  release.lock();
  auto pDownloader = Initialized();
  // Stuck in a long exchange: it only looks at the cancel request once released.
  pDownloader->ReplaceDownloadProcedure([&release](CDownloadContext& downloader) -> uint32_t {
    downloader.SetState(kStateErasingChip);
    std::lock_guard<std::mutex> wait(release);
    // The result is ignored; this call is only where the worker notices the request once it is
    // released.
    downloader.IsActive();
    return 0;
  });
  ASSERT_EQ(pDownloader->StartDownload(), "");
  EXPECT_EQ(pDownloader->CancelDownload(50), "CANCEL ERROR: Timed out waiting to for the download to stop");
  EXPECT_EQ(pDownloader->GetStatus(), kStateCanceled);
  EXPECT_FALSE(pDownloader->HasWorkerEnded());
  // Unlocked by the same thread that locked it, which lets the blocked worker run to its end.
  release.unlock();
  // Destroying the downloader waits for the worker, which still touches it on its way out.
  pDownloader.reset();
}

TEST_F(ChipDownloaderTest, DestroyingARunningDownloaderStopsAndJoinsTheWorker) {
  auto pDownloader = Initialized();
  pDownloader->ReplaceDownloadProcedure(&ChunkLoop);
  ASSERT_EQ(pDownloader->StartDownload(), "");
  // Destroying the downloader has to stop the chunk loop through the cancel path and join the
  // thread before memory is freed.
  pDownloader.reset();  // the sanitizers catch a worker that outlives it
}

// A rule-mode job without a custom type has no procedure, so the worker ends without setting any
// state. A downloader starts only one thread, so a second StartDownload is refused even after the
// first worker has ended.
TEST_F(ChipDownloaderTest, RuleModeWorkerEndsWithoutLeavingInitialized) {
  auto pDownloader = Initialized();
  const uint64_t nSeen = pDownloader->GetChangeCount();
  ASSERT_EQ(pDownloader->StartDownload(), "");
  const auto deadline = Clock::now() + std::chrono::milliseconds(kGenerousMs);
  // nSeen is never refreshed, so after the first change WaitForChange may return at once on every
  // pass; the deadline bounds this loop.
  while (!pDownloader->HasWorkerEnded() && Clock::now() < deadline) {
    pDownloader->WaitForChange(nSeen, kGenerousMs);
  }
  EXPECT_TRUE(pDownloader->HasWorkerEnded());
  EXPECT_EQ(pDownloader->GetStatus(), kStateInitialized);
  EXPECT_EQ(pDownloader->StartDownload(),
            "CChipDownloader::StartDownload failed to start download thread! (a download thread was already started)");
}

// With no change, the first wait returns false after its 20 ms limit. A SetState on another thread
// bumps the change count and wakes the waiter before its limit.
TEST_F(ChipDownloaderTest, WaitForChangeWakesOnStateChangeAndOtherwiseTimesOut) {
  auto pDownloader = Initialized();
  uint64_t nSeen = pDownloader->GetChangeCount();
  EXPECT_FALSE(pDownloader->WaitForChange(nSeen, 20));
  std::thread worker([&] {
    SleepMilliseconds(20);
    pDownloader->SetState(kStateLoadingData);
  });
  EXPECT_TRUE(pDownloader->WaitForChange(nSeen, kGenerousMs));
  worker.join();
  EXPECT_EQ(pDownloader->GetStatus(), kStateLoadingData);
}

TEST_F(ChipDownloaderTest, ProgressPercentagesWithAndWithoutTotals) {
  // A downloader that was never initialized reports totals of 0 and percentages of 0 rather than
  // dividing by zero. Null pointers are accepted for the written counts it does not need.
  CChipDownloader empty(CDownloadJob(CDownloadSourceSet{}), &m_connector);
  uint32_t nFirmwareTotal = 1, nConfigTotal = 1;
  float fFirmware = -1, fConfig = -1;
  empty.GetWriteProgress(nFirmwareTotal, nConfigTotal, nullptr, nullptr, &fFirmware, &fConfig);
  EXPECT_EQ(nFirmwareTotal, 0u);
  EXPECT_EQ(fFirmware, 0.0f);
  EXPECT_EQ(fConfig, 0.0f);

  ASSERT_TRUE(m_scratch.Valid());
  CDownloadSourceSet sources;
  // 16 bytes at 0x1000: 4 written gives 4/16 = 25%, and 16 verified gives 100%. With no config
  // data the config total is 0 and its percentage stays 0.
  sources.firmwareFiles.push_back(m_scratch.Write(
      "fw.hex", hex_test::Lines({hex_test::DataLine(0x1000, hex_test::Bytes(16)), hex_test::HexLine(0, 1, {})})));
  sources.logFileName = m_scratch.Path("run.log");
  CDownloadJob job(sources);
  // Unlike rule mode, this mode reads the source files during Initialize, which is what fills the
  // totals and writes the summary into run.log.
  job.bSondrelCompatible = true;
  CChipDownloader downloader(job, &m_connector);
  ASSERT_EQ(downloader.Initialize(), "");
  downloader.AddFirmwareBytesWritten(4);
  downloader.AddFirmwareBytesVerified(16);
  uint32_t nFirmwareWritten = 0, nConfigWritten = 0;
  downloader.GetWriteProgress(nFirmwareTotal, nConfigTotal, &nFirmwareWritten, &nConfigWritten, &fFirmware, &fConfig);
  EXPECT_EQ(nFirmwareTotal, 16u);
  EXPECT_EQ(nConfigTotal, 0u);
  EXPECT_EQ(nFirmwareWritten, 4u);
  EXPECT_FLOAT_EQ(fFirmware, 25.0f);
  EXPECT_EQ(fConfig, 0.0f);
  uint32_t nFirmwareVerified = 0, nConfigVerified = 0;
  downloader.GetVerifyProgress(nFirmwareVerified, nConfigVerified, &fFirmware, &fConfig);
  EXPECT_EQ(nFirmwareVerified, 16u);
  EXPECT_FLOAT_EQ(fFirmware, 100.0f);
  EXPECT_EQ(fConfig, 0.0f);

  // Closes the log so that everything written is on disk before it is read back.
  CloseProcessLog();
  const std::string strLog = ReadFile(m_scratch.Path("run.log"));
  for (const std::string& strLine :
       std::vector<std::string>{"  Will be downloading 16 bytes of code and 0 bytes of data without a minidriver\n",
                                "  No NWP file specified\n", "  The firmware is coming from the following files\n",
                                "  " + sources.firmwareFiles[0] + "\n"}) {
    EXPECT_NE(strLog.find(strLine), std::string::npos) << strLine << " in\n" << strLog;
  }
  // With no config data the summary mentions none at all.
  EXPECT_EQ(strLog.find("config data"), std::string::npos);
}

TEST_F(ChipDownloaderTest, FailedPreparationEndsInErrorState) {
  CDownloadJob job{CDownloadSourceSet{}};
  // A Sondrel-compatible job with no files fails Initialize. The same text becomes both the return
  // value and the last error, and the state becomes final.
  job.bSondrelCompatible = true;  // with nothing to load
  CChipDownloader downloader(job, &m_connector);
  EXPECT_EQ(downloader.Initialize(), "No data/code to load.");
  EXPECT_EQ(downloader.GetStatus(), kStateTerminatedWithError);
  EXPECT_EQ(downloader.GetLastError(), "No data/code to load.");
}

TEST_F(ChipDownloaderTest, SondrelWorkerRunsTheSequenceAndReportsThroughTheCallback) {
  ASSERT_TRUE(m_scratch.Valid());
  CDownloadSourceSet sources;
  sources.firmwareFiles.push_back(m_scratch.Write(
      "fw.hex", hex_test::Lines({hex_test::DataLine(0, hex_test::Bytes(4)), hex_test::HexLine(0, 1, {})})));
  CDownloadJob job(sources);
  job.bSondrelCompatible = true;
  CSondrelDownloadProcedure sondrel;
  // The procedure is passed as the third argument, so the worker runs the Sondrel sequence instead
  // of having no procedure.
  CChipDownloader downloader(job, &m_connector, &sondrel);
  ASSERT_EQ(downloader.Initialize(), "");
  std::mutex mutex;
  std::vector<int32_t> states;
  // The callback runs on the worker thread, hence the mutex around the shared vector.
  ASSERT_EQ(downloader.StartDownload([&](uint32_t, uint32_t, int32_t nState, const char*) {
    std::lock_guard<std::mutex> lock(mutex);
    states.push_back(nState);
  }),
            "");
  const uint64_t nSeen = downloader.GetChangeCount();
  if (!IsFinalState(downloader.GetStatus())) downloader.WaitForChange(nSeen, kGenerousMs);
  EXPECT_TRUE(IsFinalState(downloader.GetStatus()));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_FALSE(states.empty());
}

// Messages are checked in three places: the message list, the callback and the log file. A
// repeated message is dropped. An error goes to the callback and the log but not into the list,
// and it makes the state final.
TEST_F(ChipDownloaderTest, MessagesAreDeduplicatedLoggedAndHandedOverOnce) {
  ASSERT_TRUE(m_scratch.Valid());
  const std::string strLog = m_scratch.Path("messages.log");
  CDownloadSourceSet sources;
  sources.logFileName = strLog;
  CChipDownloader downloader(CDownloadJob(sources), &m_connector);
  ASSERT_EQ(downloader.Initialize(), "");
  std::vector<std::string> callbackTexts;
  // The empty procedure ends at once, so every later callback call comes from the LogMessage and
  // LogError calls on this thread.
  downloader.ReplaceDownloadProcedure([](CDownloadContext&) -> uint32_t { return 0; });
  ASSERT_EQ(downloader.StartDownload([&](uint32_t, uint32_t, int32_t nState, const char* pszMessage) {
    callbackTexts.push_back(std::to_string(nState) + ":" + (pszMessage ? pszMessage : "-"));
  }),
            "");  // the worker has ended by now; the callback runs on this thread below

  downloader.LogMessage("Chip erase in progress");
  downloader.LogMessage("Chip erase in progress");
  downloader.LogMessage(std::string(3000, 'x'));
  downloader.LogToFile("file only");
  downloader.LogError("Failed to execute HCI Reset");
  std::vector<std::string> messages = {"stale"};
  // TakeNewMessages replaces the vector's contents ("stale" is gone) and counts only the two
  // distinct LogMessage texts. A second call finds nothing new.
  EXPECT_EQ(downloader.TakeNewMessages(messages), 2u);
  EXPECT_EQ(messages[0], "Chip erase in progress");
  EXPECT_EQ(messages[1].size(), 3000u);  // the list keeps the whole text
  EXPECT_EQ(downloader.TakeNewMessages(messages), 0u);
  EXPECT_EQ(downloader.GetStatus(), kStateTerminatedWithError);
  EXPECT_EQ(downloader.GetLastError(), "Failed to execute HCI Reset");
  // Messages reach the callback with the state at the time of the call: Initialized (1) for
  // messages, then TerminatedWithError (11) for the error.
  EXPECT_EQ(callbackTexts, (std::vector<std::string>{"1:Chip erase in progress", "1:" + std::string(3000, 'x'),
                                                     "11:Failed to execute HCI Reset"}));

  CloseProcessLog();
  std::ifstream file(strLog);
  std::vector<std::string> lines;
  for (std::string strLine; std::getline(file, strLine);) lines.push_back(strLine);
  std::vector<std::string> tails;  // each line without its time stamp
  // The first 23 characters of each line are the time stamp. The min guards lines shorter than
  // that.
  for (const auto& strLine : lines) tails.push_back(strLine.substr(std::min<size_t>(23, strLine.size())));
  ASSERT_GE(tails.size(), 4u);
  const size_t n = tails.size();
  EXPECT_EQ(tails[n - 4], " Chip erase in progress");
  // The 3000-character message is cut to a 2047-character line, time stamp included, although the
  // list kept it whole.
  EXPECT_EQ(lines[n - 3].size(), 2047u);
  // File-only lines carry one more leading space than LogMessage lines.
  EXPECT_EQ(tails[n - 2], "  file only");
  EXPECT_EQ(tails[n - 1], " ERROR: Failed to execute HCI Reset");

  // Without an open log the callback hears of no message.
  callbackTexts.clear();
  // After CloseProcessLog, LogMessage no longer reaches the callback.
  downloader.LogMessage("unheard");
  EXPECT_TRUE(callbackTexts.empty());
}

TEST_F(ChipDownloaderTest, WrittenAreasKeepTheirOrder) {
  auto pDownloader = Initialized();
  // Areas are kept in the order they were added, not sorted by address, so 0x00200000 stays first.
  pDownloader->AddWrittenArea(0x00200000, 16, false);
  pDownloader->AddWrittenArea(0x00100000, 70, true);
  ASSERT_EQ(pDownloader->WrittenAreas().size(), 2u);
  EXPECT_EQ(pDownloader->WrittenAreas()[0].nStartAddress, 0x00200000u);
  EXPECT_FALSE(pDownloader->WrittenAreas()[0].bCode);
  EXPECT_EQ(pDownloader->WrittenAreas()[1].nByteCount, 70u);
  // A new Initialize starts a new list.
  EXPECT_EQ(pDownloader->Initialize(), "");
  EXPECT_TRUE(pDownloader->WrittenAreas().empty());
}

TEST_F(ChipDownloaderTest, ANotedCauseGoesBeforeTheNextErrorOnlyOnce) {
  const std::string strLog = m_scratch.Path("cause.log");
  ASSERT_TRUE(OpenProcessLog(strLog, false));
  CChipDownloader downloader(CDownloadJob(CDownloadSourceSet{}), &m_connector);
  // A noted cause is joined with a newline in front of the text of the next LogError, which
  // consumes it.
  downloader.NoteFailureCause("The chip refused command 0xFC4C with status 0x12");
  downloader.LogError("Download firmware error");
  EXPECT_EQ(downloader.GetLastError(), "The chip refused command 0xFC4C with status 0x12\nDownload firmware error");
  CloseProcessLog();
  // In the log file each line keeps its time stamp.
  const std::string strText = ReadFile(strLog);
  // The cause and the error become two separate log lines, so the text that follows the cause's
  // newline is the next line's time stamp.
  EXPECT_NE(strText.find(" ERROR: The chip refused command 0xFC4C with status 0x12\n20"), std::string::npos) << strText;
  EXPECT_NE(strText.find(" ERROR: Download firmware error\n"), std::string::npos) << strText;
  // Taken with that error: the next one stands alone.
  downloader.LogError("One or more verification errors");
  EXPECT_EQ(downloader.GetLastError(), "One or more verification errors");
  // A command that went well since clears what an earlier one noted.
  downloader.NoteFailureCause("The device disconnected before it answered");
  // An empty cause discards the one noted just before, so "CRC mismatch" stands alone.
  downloader.NoteFailureCause("");
  downloader.LogError("CRC mismatch");
  EXPECT_EQ(downloader.GetLastError(), "CRC mismatch");
}

}  // namespace
