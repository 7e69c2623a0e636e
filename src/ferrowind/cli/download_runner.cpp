#include "ferrowind/cli/download_runner.h"

#include <vector>

#include "ferrowind/cli/command_line_options.h"
#include "ferrowind/cli/download_interrupt.h"
#include "ferrowind/cli/live_progress.h"
#include "ferrowind/cli/procedure_choice.h"
#include "ferrowind/cli/progress_report.h"
#include "ferrowind/engine/chip_downloader.h"
#include "ferrowind/engine/downloader_state.h"
#include "ferrowind/engine/downloader_tunables.h"
#include "ferrowind/engine/lock_scope.h"
#include "ferrowind/sequence/launch.h"
#include "platform/clock.h"

namespace {

constexpr const char* kNullConnectorText = "ERROR in PerformDownload: NULL Connector!";
// A canceled download did not program the chip: it must not end like a completed one.
constexpr const char* kCanceledText = "The download was canceled";

ProgressSnapshot ReadProgress(const CChipDownloader& downloader, DownloaderState eState) {
  ProgressSnapshot s;
  static_cast<DownloadProgress&>(s) = downloader.Progress();
  s.eState = eState;
  s.strStateName = GetStateName(eState);
  s.fFirmwareWrittenPercent = ProgressPercent(s.nFirmwareWritten, s.nFirmwareTotal);
  s.fConfigWrittenPercent = ProgressPercent(s.nConfigWritten, s.nConfigTotal);
  s.fFirmwareVerifiedPercent = ProgressPercent(s.nFirmwareVerified, s.nFirmwareTotal);
  s.fConfigVerifiedPercent = ProgressPercent(s.nConfigVerified, s.nConfigTotal);
  return s;
}

// The messages since the last report, each ended by "\n" (taken even under QUIET, so they do
// not pile up for the whole run, but then not shown). Called with the device lock held; the
// caller prints after releasing the lock, so a console that reads slowly (a full pipe, a paused
// terminal) never holds up the worker.
std::string TakeMessageText(CChipDownloader& downloader) {
  std::vector<std::string> arMessages;
  downloader.TakeNewMessages(arMessages);
  std::string strText;
  if (!g_bQuietMessages) {
    for (const std::string& strMessage : arMessages) {
      strText += strMessage;
      strText += '\n';
    }
  }
  return strText;
}

// What one report shows, taken under the device lock.
struct PendingReport {
  bool bDue = false;
  std::string strMessages;
  ProgressSnapshot snapshot;
};

// Off a terminal: the messages and the usual progress line. On one: the live line (the final
// report leaves the usual line, whole, so the area list starts on a line of its own).
std::string ReportText(const PendingReport& report, bool bFinished, CLiveProgress* pLive) {
  if (pLive != nullptr) return pLive->Report(report.strMessages, report.snapshot, bFinished, GetMillisecondTimer());
  return report.strMessages + FormatProgressLine(report.snapshot);
}

// Reports once per interval and once more at the end; returns the download's error text.
std::string WatchDownload(CChipDownloader& downloader, CConsoleOutput& console, CLiveProgress* pLive) {
  const uint32_t nIntervalMs = pLive != nullptr ? kLiveRedrawIntervalMs : kProgressReportIntervalMs;
  uint32_t nLastReportMs = GetMillisecondTimer();
  for (;;) {
    // Whether the worker has ended is read before the state: a worker that reached a final
    // state set it before it ended, so a state still active here really was left behind.
    const bool bWorkerEnded = downloader.HasWorkerEnded();
    PendingReport report;
    std::string strResult;
    bool bFinished = false;
    {
      CLockScope lock(downloader.DeviceLock());
      DownloaderState nState = downloader.GetStatus();
      bFinished = IsFinalState(nState);
      if (!bFinished && bWorkerEnded) {
        // No download procedure ran to its end (a rule-mode job without a custom type, a custom
        // download that stopped early): waiting on would never end, and no chip was programmed.
        strResult = "The download ended without completing (state: " + GetStateName(nState) + ")";
        downloader.LogError(strResult);
        nState = downloader.GetStatus();
        bFinished = true;
      } else if (nState == kStateTerminatedWithError) {
        strResult = downloader.GetLastError();
      } else if (nState == kStateCanceled) {
        strResult = kCanceledText;
      }
      const uint32_t nNowMs = GetMillisecondTimer();
      if (bFinished || nNowMs - nLastReportMs >= nIntervalMs) {
        report.bDue = true;
        report.strMessages = TakeMessageText(downloader);
        report.snapshot = ReadProgress(downloader, nState);
        nLastReportMs = nNowMs;
      }
    }
    if (report.bDue) {
      console.OutText(ReportText(report, bFinished, pLive));
      console.FlushOut();
    }
    if (bFinished) {
      return strResult;
    }
    const uint32_t nSinceReportMs = GetMillisecondTimer() - nLastReportMs;
    // Only the end wakes the runner before the next report: messages and intermediate states
    // wait for that report, so the worker's packets cost no wake-up here.
    downloader.WaitForFinish(nSinceReportMs >= nIntervalMs ? 0 : nIntervalMs - nSinceReportMs);
  }
}

void PrintWrittenAreas(CChipDownloader& downloader, CConsoleOutput& console) {
  std::string strText;
  {
    CLockScope lock(downloader.DeviceLock());
    const std::vector<WrittenArea>& arAreas = downloader.WrittenAreas();
    if (!arAreas.empty()) {
      strText = FormatAreaListHeader(arAreas.size());
    }
    for (const WrittenArea& area : arAreas) {
      strText += FormatAreaLine(area.nStartAddress, area.nByteCount, area.bCode);
    }
  }
  console.OutText(strText);
  console.FlushOut();
}

DownloadSummary SummariseDownload(CChipDownloader& downloader) {
  DownloadSummary summary;
  CLockScope lock(downloader.DeviceLock());
  static_cast<DownloadProgress&>(summary) = downloader.Progress();
  summary.bConfigSendBegun = downloader.ConfigSendBegun();
  summary.arAreas = downloader.WrittenAreas();
  summary.arWarnings = downloader.GetWarnings();
  return summary;
}

}  // namespace

std::string RunDownloader(CChipDownloader& downloader, CConsoleOutput& console) {
  std::string strResult = downloader.Initialize();
  // A stop request during the preparation (the pre-download messages) starts nothing.
  if (strResult.empty() && WasInterrupted()) strResult = kCanceledText;
  if (strResult.empty()) {
    CInterruptCancelScope interruptCancels(downloader);
    // A worker that cannot start is reported by the downloader (state 11); the watch then ends at once.
    downloader.StartDownload();
    CLiveProgress live;
    strResult = WatchDownload(downloader, console, console.IsOutTerminal() ? &live : nullptr);
  }
  PrintWrittenAreas(downloader, console);
  return strResult;
}

std::string PerformDownload(const CDownloadJob& job, CSerialConnector* pConnector, CConsoleOutput& console,
                            DownloadSummary* pSummary) {
  if (pConnector == nullptr) {
    return kNullConnectorText;
  }
  // The runner owns the procedure; the downloader only drives it.
  const Result<std::unique_ptr<CDownloadProcedure>> procedure = ChooseDownloadProcedure(job);
  CChipDownloader downloader(job, pConnector, ProcedureForDownloader(procedure));
  const std::string strResult = RunDownloader(downloader, console);
  // With FAST_RESET the sequence left the launch out; send it now without waiting for the reply.
  // Only after a completed download: code that failed its write or check is not to be started,
  // just as the sequence never launches after a failure.
  if (GetTunables().bFastReset && downloader.GetStatus() == kStateCompleted) {
    ResetToLaunchAddress(downloader);
  }
  if (pSummary != nullptr) {
    *pSummary = SummariseDownload(downloader);
  }
  return strResult;
}
