#include "ferrowind/cli/download_runner.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fake_chip_connector.h"
#include "ferrowind/cli/command_line_options.h"
#include "ferrowind/engine/lock_scope.h"

namespace {

using namespace std::chrono_literals;

// A runner whose downloader plays a scripted procedure instead of talking to a chip. The job is
// a rule-mode job without files, which prepares nothing, so Initialize reaches state 1.
class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_bQuietMessages = false;
    m_pOut = std::tmpfile();
    m_pErr = std::tmpfile();
    ASSERT_NE(m_pOut, nullptr);
    ASSERT_NE(m_pErr, nullptr);
  }
  void TearDown() override {
    g_bQuietMessages = false;
    std::fclose(m_pOut);
    std::fclose(m_pErr);
  }

  std::string Run(DownloadWork procedure, const CDownloadJob& job = CDownloadJob(CDownloadSourceSet())) {
    CChipDownloader downloader(job, &m_connector);
    if (procedure) downloader.ReplaceDownloadProcedure(std::move(procedure));
    CConsoleOutput console(m_pOut, m_pErr);
    const auto start = std::chrono::steady_clock::now();
    const std::string strResult = RunDownloader(downloader, console);
    m_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return strResult;
  }

  std::string Out() const { return Read(m_pOut); }
  static std::string Read(std::FILE* pFile) {
    std::fflush(pFile);
    std::rewind(pFile);
    std::string strText;
    char arBuffer[4096];
    for (size_t n; (n = std::fread(arBuffer, 1, sizeof(arBuffer), pFile)) > 0;) strText.append(arBuffer, n);
    return strText;
  }
  static size_t ProgressLines(const std::string& strOut) {
    size_t nCount = 0;
    for (size_t nAt = strOut.find("Current state: "); nAt != std::string::npos;
         nAt = strOut.find("Current state: ", nAt + 1)) {
      ++nCount;
    }
    return nCount;
  }

  CFakeChipConnector m_connector;
  std::FILE* m_pOut = nullptr;
  std::FILE* m_pErr = nullptr;
  double m_seconds = 0;
};

const char* const kIdleLine =
    "Downloaded 0 code bytes ( 0.0%) and 0 data bytes ( 0.0%). Verified 0 code bytes ( 0.0%) and 0 data bytes "
    "( 0.0%).   Current state: ";

TEST_F(RunnerTest, CompletedRunPrintsMessagesFinalLineAndAreas) {
  const std::string strResult = Run([](CDownloadContext& d) -> uint32_t {
    d.LogMessage("first 100% message");
    d.LogMessage("first 100% message");  // a repeat is dropped by the downloader
    d.SetState(kStateReadyToDownload);
    {
      CLockScope lock(d.DeviceLock());
      d.AddWrittenArea(0x00004000, 4096, true);
      d.AddWrittenArea(0x00200000, 16, false);
    }
    d.LogMessage("second");
    d.SetState(kStateCompleted);
    return 0;
  });
  EXPECT_EQ(strResult, "");
  EXPECT_EQ(Out(), std::string("first 100% message\nsecond\n") + kIdleLine +
                       "Completed successfully\n"
                       "\n\nA total of 2 contiguous memory areas were filled:\n"
                       "[00004000..00004FFF] CODE (4096 bytes)\n"
                       "[00200000..0020000F] DATA (16 bytes)\n");
  EXPECT_EQ(Read(m_pErr), "");
}

struct EndCase {
  const char* pszName;
  DownloadWork procedure;
  std::string strResult;
  std::string strFinalState;
};

// However the worker ends, the runner ends with one final line and the right result.
TEST_F(RunnerTest, EveryWayOfEndingEndsTheRun) {
  const EndCase arCases[] = {
      {"error",
       [](CDownloadContext& d) -> uint32_t {
         d.LogError("Failed to execute HCI Reset");
         return 1;
       },
       "Failed to execute HCI Reset", "Terminated with error"},
      {"canceled",
       [](CDownloadContext& d) -> uint32_t {
         d.SetState(kStateCanceled);
         return 1;
       },
       "The download was canceled", "Canceled"},
      // No download procedure: the worker returns and the state stays 1.
      {"no procedure", [](CDownloadContext&) -> uint32_t { return 0; },
       "The download ended without completing (state: Initialized)", "Terminated with error"},
      {"stopped early",
       [](CDownloadContext& d) -> uint32_t {
         d.SetState(kStateLoadingCode);
         return 0;
       },
       "The download ended without completing (state: Executing -- loading code)", "Terminated with error"},
  };
  for (const EndCase& c : arCases) {
    std::rewind(m_pOut);
    const std::string strResult = Run(c.procedure);
    EXPECT_EQ(strResult, c.strResult) << c.pszName;
    const std::string strOut = Out();
    EXPECT_EQ(ProgressLines(strOut), 1u) << c.pszName << "\n" << strOut;
    EXPECT_NE(strOut.find("Current state: " + c.strFinalState + "\n"), std::string::npos) << c.pszName << "\n"
                                                                                          << strOut;
    EXPECT_LT(m_seconds, 2.0) << c.pszName;
    ASSERT_EQ(ftruncate(fileno(m_pOut), 0), 0);
  }
}

TEST_F(RunnerTest, RealRuleModeJobWithoutProcedureFailsQuickly) {
  CDownloadSourceSet sources;
  sources.parameterSets.emplace_back();
  EXPECT_EQ(Run(nullptr, CDownloadJob(sources)), "The download ended without completing (state: Initialized)");
  EXPECT_LT(m_seconds, 2.0);
}

// One line a second while the download runs, whatever the worker does meanwhile, and no
// spinning: the runner sleeps between reports.
TEST_F(RunnerTest, ReportsOncePerSecondWithoutSpinning) {
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const std::string strResult = Run([](CDownloadContext& d) -> uint32_t {
    d.SetState(kStateLoadingCode);
    const auto end = std::chrono::steady_clock::now() + 2200ms;
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
      // Bursts of messages and quiet stretches: neither may make the runner report more often.
      for (int j = 0; j < 50; ++j) d.LogMessage("chunk " + std::to_string(i) + "." + std::to_string(j));
      std::this_thread::sleep_for(20ms);
    }
    d.SetState(kStateCompleted);
    return 0;
  });
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(strResult, "");
  const std::string strOut = Out();
  // Reports at about 1.5 s and 2.5 s after the start (the first poll follows StartDownload's
  // 0.5 s settling time), then the final one.
  EXPECT_GE(ProgressLines(strOut), 2u) << strOut.size();
  EXPECT_LE(ProgressLines(strOut), 3u);
  EXPECT_NE(strOut.find("  Current state: Executing -- loading code\n"), std::string::npos);
  EXPECT_NE(strOut.find("chunk 0.0\n"), std::string::npos);
  const auto CpuSeconds = [](const rusage& r) {
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  };
  // Worker and runner together; a spinning runner alone would use about the whole wall time.
  EXPECT_LT(CpuSeconds(after) - CpuSeconds(before), 0.5 * m_seconds);
}

// The runner sleeps through messages until its next report, but the end wakes it at once.
TEST_F(RunnerTest, EndIsNoticedAtOnceBetweenReports) {
  const std::string strResult = Run([](CDownloadContext& d) -> uint32_t {
    d.SetState(kStateLoadingCode);
    for (int i = 0; i < 20; ++i) {
      d.LogMessage("chunk " + std::to_string(i));
      std::this_thread::sleep_for(5ms);
    }
    // The watch starts after StartDownload's 0.5 s settling time; its first report is due 1 s later.
    std::this_thread::sleep_for(500ms);
    d.SetState(kStateCompleted);
    std::this_thread::sleep_for(2s);  // the worker lingers: only the state may end the watch
    return 0;
  });
  EXPECT_EQ(strResult, "");
  EXPECT_LT(m_seconds, 1.35);
  EXPECT_EQ(ProgressLines(Out()), 1u) << Out();  // the final line only
}

// The report is printed after the device lock is released: a console that does not read (a full
// pipe, a paused terminal) must not hold up the worker's next exchange.
TEST_F(RunnerTest, SlowConsoleDoesNotHoldTheWorker) {
  int arPipe[2];
  ASSERT_EQ(pipe(arPipe), 0);
  std::FILE* pPipe = fdopen(arPipe[1], "w");
  ASSERT_NE(pPipe, nullptr);
  double dLockWaitSeconds = -1;
  std::thread reader([&arPipe] {
    std::this_thread::sleep_for(2500ms);  // the first report (at about 1.5 s) fills the pipe first
    char arBuffer[4096];
    while (read(arPipe[0], arBuffer, sizeof(arBuffer)) > 0) {
    }
  });
  CChipDownloader downloader(CDownloadJob(CDownloadSourceSet()), &m_connector);
  downloader.ReplaceDownloadProcedure([&dLockWaitSeconds](CDownloadContext& d) -> uint32_t {
    const auto start = std::chrono::steady_clock::now();
    d.SetState(kStateLoadingCode);
    for (int i = 0; i < 200; ++i) d.LogMessage(std::to_string(i) + std::string(1000, 'm'));  // more than a pipe holds
    std::this_thread::sleep_until(start + 2000ms);
    const auto before = std::chrono::steady_clock::now();
    {
      CLockScope lock(d.DeviceLock());
      dLockWaitSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    }
    d.SetState(kStateCompleted);
    return 0;
  });
  CConsoleOutput console(pPipe, m_pErr);
  EXPECT_EQ(RunDownloader(downloader, console), "");
  std::fclose(pPipe);
  reader.join();
  close(arPipe[0]);
  EXPECT_GE(dLockWaitSeconds, 0.0);
  EXPECT_LT(dLockWaitSeconds, 0.2);
}

TEST_F(RunnerTest, QuietDropsOnlyTheMessages) {
  g_bQuietMessages = true;
  EXPECT_EQ(Run([](CDownloadContext& d) -> uint32_t {
              d.LogMessage("not shown");
              {
                CLockScope lock(d.DeviceLock());
                d.AddWrittenArea(0x00200000, 16, false);
              }
              d.SetState(kStateCompleted);
              return 0;
            }),
            "");
  EXPECT_EQ(Out(), std::string(kIdleLine) +
                       "Completed successfully\n\n\nA total of 1 contiguous memory areas were filled:\n"
                       "[00200000..0020000F] DATA (16 bytes)\n");
}

TEST_F(RunnerTest, FailedInitializeSkipsTheWatch) {
  CDownloadJob job{CDownloadSourceSet()};
  job.bSondrelCompatible = true;  // and no files at all
  EXPECT_EQ(Run([](CDownloadContext&) -> uint32_t { return 0; }, job), "No data/code to load.");
  EXPECT_EQ(Out(), "");
}

TEST_F(RunnerTest, MissingConnector) {
  CConsoleOutput console(m_pOut, m_pErr);
  EXPECT_EQ(PerformDownload(CDownloadJob(CDownloadSourceSet()), nullptr, console),
            "ERROR in PerformDownload: NULL Connector!");
  EXPECT_EQ(Out(), "");
}

}  // namespace
