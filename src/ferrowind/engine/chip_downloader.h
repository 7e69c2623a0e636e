// The downloader: performs one download against one connected chip. The runner creates it with
// the job, the open connector and the procedure it chose for the job (the Sondrel-compatible
// sequence or a custom assistant's secure patch download), calls Initialize and StartDownload,
// then polls it from the main thread while the worker thread runs the procedure. The phases see
// the downloader only as their download context.
//
// Threads: the worker runs the phases; the main thread polls. The device lock is held by the
// worker around every exchange and chunk and by the main thread around each poll, so a poll
// never falls in the middle of an exchange. State, counters and the cancel request are atomic;
// the message list has its own lock; the written areas and the job are touched by the worker
// under the device lock and read by the main thread under it (or once the worker has ended).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ferrowind/engine/download_context.h"
#include "ferrowind/engine/download_log.h"
#include "ferrowind/engine/download_messages.h"
#include "ferrowind/engine/download_procedure.h"
#include "ferrowind/engine/download_progress.h"
#include "ferrowind/engine/downloader_state.h"
#include "ferrowind/job/download_job.h"
#include "formats/result.h"
#include "platform/execution_thread.h"
#include "platform/mutex.h"
#include "transport/serial_connector.h"

// One contiguous area written, as the runner lists it.
struct WrittenArea {
  uint32_t nStartAddress = 0;
  uint32_t nByteCount = 0;
  bool bCode = false;  // a firmware block (CODE), else a configuration block (DATA)
};

// Called with (bytes written, bytes verified, state, message or null) on the thread that logs or
// changes the state, mostly the worker; it must be safe to call from both threads.
using DownloadProgressCallback = std::function<void(uint32_t nBytesWritten, uint32_t nBytesVerified,
                                                    DownloaderState eState, const char* pszMessage)>;

// A stand-in for the procedure's download on the worker thread; its result becomes the thread's
// exit value.
using DownloadWork = std::function<uint32_t(CDownloadContext& context)>;

class CChipDownloader : public CDownloadContext {
 public:
  // Copies the job. The connector and the procedure are not owned and must outlive the
  // downloader. The procedure may be null (a rule-mode job without a custom type has none), or
  // the error that kept the runner from making one, which Initialize reports in its turn.
  CChipDownloader(const CDownloadJob& job, CSerialConnector* pConnector,
                  Result<CDownloadProcedure*> procedure = nullptr);
  // Asks a running worker to stop and waits for it to end, so it never touches a freed
  // downloader. (The worker ends at its next cancel check, after the exchange under way.)
  ~CChipDownloader() override;
  CChipDownloader(const CChipDownloader&) = delete;
  CChipDownloader& operator=(const CChipDownloader&) = delete;

  // ---- Life of a download ----
  // Opens the job's log file, builds the job, has the procedure prepare itself (the
  // Sondrel-compatible one sends the pre-download messages), counts the bytes to load and enters
  // state 1. An error is reported (state 11) and returned.
  std::string Initialize();
  // Starts the worker thread; after it started, waits 500 ms and returns "". A thread that
  // cannot be started is reported and its text returned.
  std::string StartDownload(DownloadProgressCallback callback = nullptr);
  // "Not running!" when no download is active, or when a cancel was already requested (the
  // state then becomes 12). Otherwise requests the cancel; with a time limit above 0 the state
  // becomes 12 at once and the call waits up to the limit for the worker to end, returning
  // "CANCEL ERROR: Timed out waiting to for the download to stop" when it does not. With 0 the
  // request is only noted and turns into state 12 at the next IsActive check. Do not call it
  // while holding the device lock (the worker could not finish its exchange).
  std::string CancelDownload(uint32_t nTimeLimitMs);
  // True in states 1 to 9 without a cancel request; with one, sets state 12 and returns false.
  bool IsActive() override;

  // Runs the work on the worker instead of the procedure's download (tests, tools). Set it
  // before StartDownload.
  void ReplaceDownloadProcedure(DownloadWork work) { m_replacedWork = std::move(work); }

  // ---- Progress, for the runner ----
  // The state; the pointers (each may be null) receive the written and verified counts.
  DownloaderState GetStatus(uint32_t* pFirmwareWritten = nullptr, uint32_t* pConfigWritten = nullptr,
                            uint32_t* pFirmwareVerified = nullptr, uint32_t* pConfigVerified = nullptr) const;
  // The state and every count at once.
  DownloadProgress Progress() const;
  // Totals, written counts and percentages (count x 100 / total, 0 when the total is 0).
  void GetWriteProgress(uint32_t& nFirmwareTotal, uint32_t& nConfigTotal, uint32_t* pFirmwareWritten = nullptr,
                        uint32_t* pConfigWritten = nullptr, float* pFirmwarePercent = nullptr,
                        float* pConfigPercent = nullptr) const;
  void GetVerifyProgress(uint32_t& nFirmwareVerified, uint32_t& nConfigVerified, float* pFirmwarePercent = nullptr,
                         float* pConfigPercent = nullptr) const;
  // Replaces the list with the messages logged since the previous call; returns their number.
  size_t TakeNewMessages(std::vector<std::string>& arMessages) { return m_messages.TakeNew(arMessages); }
  std::string GetLastError() { return m_messages.LastError(); }
  static std::string GetStateName(int32_t nState) { return ::GetStateName(nState); }

  // A count that grows with every state change, message, error and the worker's end. The
  // runner takes it, does its poll, then waits for it to move past the value taken.
  uint64_t GetChangeCount() const;
  // Blocks until the change count differs from nSeen (true) or nMilliseconds pass (false).
  bool WaitForChange(uint64_t nSeen, uint32_t nMilliseconds);
  // Blocks until the state is final or the worker has ended (true) or nMilliseconds pass (false).
  // Messages and intermediate states do not wake it: a watcher that reports on a timer is not
  // woken for every packet the worker logs.
  bool WaitForFinish(uint32_t nMilliseconds);
  // True once the worker started by StartDownload has returned; a worker that ends without
  // reaching a final state (no download procedure) is noticed this way.
  bool HasWorkerEnded() const { return m_bWorkerEnded.load(); }

  // ---- The download context, for the phases ----
  // Sets the state and calls the progress callback (without a message).
  void SetState(DownloaderState eState) override;
  DownloaderState State() const override { return m_state.load(); }
  bool IsCancelRequested() const override { return m_bCancelRequested.load(); }
  const CDownloadJob& Job() const override { return m_job; }
  CSerialConnector* Connector() const override { return m_pConnector; }
  COSMutex& DeviceLock() override { return m_deviceLock; }
  // Read and changed under the device lock.
  const std::vector<WrittenArea>& WrittenAreas() const { return m_writtenAreas; }
  void AddWrittenArea(uint32_t nStartAddress, uint32_t nByteCount, bool bCode) override;
  void AddFirmwareBytesWritten(uint32_t nCount) override { m_nFirmwareBytesWritten += nCount; }
  void AddConfigBytesWritten(uint32_t nCount) override {
    m_nConfigBytesWritten += nCount;
    m_bConfigSendBegun = true;
  }
  void AddFirmwareBytesVerified(uint32_t nCount) override { m_nFirmwareBytesVerified += nCount; }
  void AddConfigBytesVerified(uint32_t nCount) override { m_nConfigBytesVerified += nCount; }
  uint32_t BytesWritten() const { return m_nFirmwareBytesWritten + m_nConfigBytesWritten; }
  uint32_t BytesVerified() const { return m_nFirmwareBytesVerified + m_nConfigBytesVerified; }
  // True once configuration bytes may have reached the chip: the configuration write began. A
  // chunk sent but never acknowledged is not counted as written, yet may be in the chip.
  bool ConfigSendBegun() const { return m_bConfigSendBegun.load(); }
  // Calls the progress callback, if any, with the counts, the state and the message (may be null).
  void ReportProgress(const char* pszMessage) override;

  // ---- Log ----
  // Drops a text equal to the last one; else appends it to the message list and, while a log
  // file is open, writes "<time> <text>" (cut to 2047 characters) and calls the callback.
  void LogMessage(const std::string& strText) override;
  // Sets state 11, keeps the text as the last error, writes "<time> ERROR: <text>" and calls
  // the callback with state 11 and the text. A failure cause noted since is put before the text
  // on a line of its own, and forgotten.
  void LogError(const std::string& strText) override;
  // Why the last chip command failed beyond a plain timeout (the chip refused it, the device
  // went away), or "" when it did not: every command notes its outcome, so an error reported
  // after a later command that went well never shows a stale cause.
  void NoteFailureCause(const std::string& strCause) override;
  // File only: "<time>  <text>".
  void LogToFile(const std::string& strText) override;
  // A trouble that leaves the download's outcome as it is (a failed post-download list): kept
  // for the run's report and written as "<time> WARNING: <text>". The state does not change.
  void LogWarning(const std::string& strText) override;
  std::vector<std::string> GetWarnings() { return m_messages.Warnings(); }

 private:
  static uint32_t WorkerEntry(COSExecutionThread* pThread);
  uint32_t RunWorker();
  void NotifyChange();
  void WriteSummaryToLog();
  bool WaitForWorkerEnd(uint32_t nMilliseconds);

  CDownloadJob m_job;
  CSerialConnector* m_pConnector;
  CDownloadProcedure* m_pProcedure = nullptr;
  std::string m_strProcedureError;
  std::unique_ptr<COSExecutionThread> m_pWorkerThread;
  DownloadProgressCallback m_progressCallback;
  DownloadWork m_replacedWork;

  std::atomic<DownloaderState> m_state{kStateUninitialized};
  std::atomic<bool> m_bCancelRequested{false};
  std::atomic<bool> m_bWorkerStarted{false};
  std::atomic<bool> m_bWorkerEnded{false};
  std::atomic<uint32_t> m_nFirmwareBytesTotal{0};
  std::atomic<uint32_t> m_nConfigBytesTotal{0};
  std::atomic<uint32_t> m_nFirmwareBytesWritten{0};
  std::atomic<uint32_t> m_nConfigBytesWritten{0};
  std::atomic<uint32_t> m_nFirmwareBytesVerified{0};
  std::atomic<uint32_t> m_nConfigBytesVerified{0};
  std::atomic<bool> m_bConfigSendBegun{false};

  std::vector<WrittenArea> m_writtenAreas;
  CDownloadMessages m_messages;  // holds the message lock
  COSMutex m_deviceLock;

  std::mutex m_causeMutex;  // guards the noted cause only
  std::string m_strFailureCause;

  // Wakes the runner and a cancelling caller; guards nothing else.
  mutable std::mutex m_changeMutex;
  std::condition_variable m_changed;
  std::condition_variable m_finished;  // final state or worker end only
  uint64_t m_nChangeCount = 0;
};
