/*
 * Runs one download of a job on a worker thread and publishes its state and progress to other
 * threads. Initialize builds the job, prepares the procedure and fixes the byte totals;
 * StartDownload then launches the worker, which runs a replacement work function, the procedure,
 * or nothing. Each change increments a counter under m_changeMutex and wakes the condition
 * variables that WaitForChange, WaitForFinish and WaitForWorkerEnd sleep on. A cancel is a flag
 * that IsActive turns into the canceled state. Errors, warnings and messages go to the message
 * store, the timed process log and the progress callback.
 */
#include "ferrowind/engine/chip_downloader.h"

#include <chrono>
#include <limits>

#include "ferrowind/engine/lock_scope.h"
#include "formats/error_text.h"
#include "platform/clock.h"

namespace {

// StartDownload gives the new worker this long to take the device lock for its first exchange
// before the runner starts polling.
constexpr uint32_t kWorkerSettleMs = 500;

constexpr char kNotRunningText[] = "Not running!";
constexpr char kCancelTimeoutText[] = "CANCEL ERROR: Timed out waiting to for the download to stop";
constexpr char kStartFailedText[] = "CChipDownloader::StartDownload failed to start download thread! ";

// The downloader whose worker runs on this thread, so that a cancel or a destruction from the
// worker itself (through the progress callback) does not wait for itself.
thread_local const CChipDownloader* tl_pWorkerOf = nullptr;

// Caps a 64-bit total so it does not wrap: 5,000,000,000 becomes 4,294,967,295.
uint32_t ClampToUint32(uint64_t nValue) {
  return nValue > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                       : static_cast<uint32_t>(nValue);
}

void SetIfWanted(uint32_t* pOut, uint32_t nValue) {
  if (pOut != nullptr) *pOut = nValue;
}

void SetIfWanted(float* pOut, float fValue) {
  if (pOut != nullptr) *pOut = fValue;
}

// Texts for the two Start results -2 and -1; any other nonzero result is shown as its number.
std::string ThreadStartErrorText(int nResult) {
  switch (nResult) {
    case -2:
      return "(no thread entry function)";
    case -1:
      return "(the system could not create the thread, or one is still running)";
    default:
      return "(thread start result " + std::to_string(nResult) + ")";
  }
}

}  // namespace

// A failed procedure lookup does not stop construction: its error is kept, and Initialize returns
// it.
CChipDownloader::CChipDownloader(const CDownloadJob& job, CSerialConnector* pConnector,
                                 Result<CDownloadProcedure*> procedure)
    : m_job(job), m_pConnector(pConnector) {
  if (procedure) {
    m_pProcedure = procedure.Value();
  } else {
    m_strProcedureError = procedure.Error();
  }
}

CChipDownloader::~CChipDownloader() {
  // Without a worker, because none was started or its start failed and was reset, there is nothing
  // to stop.
  if (!m_pWorkerThread) return;
  // The flag makes the worker leave at its next IsActive check. The join below has no time limit.
  m_bCancelRequested = true;
  if (tl_pWorkerOf != this) m_pWorkerThread->Join();
}

std::string CChipDownloader::Initialize() {
  {
    // m_writtenAreas is cleared while m_deviceLock is held.
    CLockScope lock(m_deviceLock);
    m_writtenAreas.clear();
  }
  // A log that cannot be opened is no error: the run goes on without one.
  if (!m_job.sources.logFileName.empty()) OpenProcessLog(m_job.sources.logFileName, m_job.sources.bExtendedLog);

  // The first error wins, in this order: job build, the stored procedure error, the procedure's
  // Prepare. The error is logged and returned, and the later steps are skipped.
  std::string strError = m_job.Build();
  if (strError.empty()) strError = m_strProcedureError;
  if (strError.empty() && m_pProcedure != nullptr) strError = m_pProcedure->Prepare(*this);
  if (!strError.empty()) {
    LogError(strError);
    return strError;
  }

  // Without a procedure the job's own images are the whole download.
  m_nFirmwareBytesTotal = ClampToUint32(m_pProcedure != nullptr ? m_pProcedure->FirmwareBytesToLoad(m_job)
                                                                : m_job.TotalBytesOfImages(kFirmwareTag));
  m_nConfigBytesTotal = ClampToUint32(m_pProcedure != nullptr ? m_pProcedure->ConfigBytesToLoad(m_job)
                                                              : m_job.TotalBytesOfImages(kConfigTag));
  m_state = kStateInitialized;  // no callback is registered yet
  NotifyChange();
  WriteSummaryToLog();
  return "";
}

void CChipDownloader::WriteSummaryToLog() {
  const auto& sources = m_job.sources;
  std::string strLine = "Will be downloading " + std::to_string(m_nFirmwareBytesTotal.load()) + " bytes of code and " +
                        std::to_string(m_nConfigBytesTotal.load()) + " bytes of data";
  strLine +=
      sources.minidriverFiles.empty() ? " without a minidriver" : " using minidriver " + sources.minidriverFiles[0];
  LogToFile(strLine);
  LogToFile(m_job.strNwpFileName.empty() ? "No NWP file specified" : "NWP file: " + m_job.strNwpFileName);
  if (!m_job.strCustomDownloadType.empty()) LogToFile("Custom download type: " + m_job.strCustomDownloadType);
  if (!sources.firmwareFiles.empty()) {
    LogToFile("The firmware is coming from the following files");
    for (const auto& strFile : sources.firmwareFiles) LogToFile(strFile);
  }
  if (!sources.configFiles.empty()) {
    LogToFile("The config data is coming from the following files");
    for (const auto& strFile : sources.configFiles) LogToFile(strFile);
  }
}

std::string CChipDownloader::StartDownload(DownloadProgressCallback callback) {
  // A downloader runs one worker only; a second call fails even after the first worker has ended.
  if (m_pWorkerThread) {
    const std::string strError = std::string(kStartFailedText) + "(a download thread was already started)";
    LogError(strError);
    return strError;
  }
  // Set before the thread exists, so the worker sees it without a lock.
  m_progressCallback = std::move(callback);
  // WorkerEntry is static and finds this downloader again through the thread's user pointer.
  m_pWorkerThread = std::make_unique<COSExecutionThread>(&CChipDownloader::WorkerEntry, this);
  const int nResult = m_pWorkerThread->Start();
  if (nResult != 0) {
    // Dropping the failed thread leaves the destructor nothing to join and lets a later call try
    // again.
    m_pWorkerThread.reset();
    const std::string strError = kStartFailedText + ThreadStartErrorText(nResult);
    LogError(strError);
    return strError;
  }
  // Tells CancelDownload that there is a worker whose end it can wait for.
  m_bWorkerStarted = true;
  SleepMilliseconds(kWorkerSettleMs);
  return "";
}

uint32_t CChipDownloader::WorkerEntry(COSExecutionThread* pThread) {
  auto* pDownloader = static_cast<CChipDownloader*>(pThread->GetUserPointer());
  // Lets the destructor and CancelDownload tell that they are being called from this worker.
  tl_pWorkerOf = pDownloader;
  const uint32_t nResult = pDownloader->RunWorker();
  // Set before the notify, so waiters woken by it see the worker as ended.
  pDownloader->m_bWorkerEnded = true;
  // The last touch of the downloader: its destructor joins this thread before freeing anything.
  pDownloader->NotifyChange();
  return nResult;
}

uint32_t CChipDownloader::RunWorker() {
  // A replacement work function takes precedence over the procedure.
  if (m_replacedWork) return m_replacedWork(*this);
  if (m_pProcedure != nullptr) return m_pProcedure->Run(*this);
  // A rule-mode job without a custom type has no download procedure; the state stays 1.
  return 0;
}

std::string CChipDownloader::CancelDownload(uint32_t nTimeLimitMs) {
  // Outside an active state a cancel changes nothing and reports "Not running!".
  if (!IsActiveState(m_state)) return kNotRunningText;
  // A repeated cancel, with the flag already set, forces the canceled state at once.
  if (m_bCancelRequested.exchange(true)) {
    SetState(kStateCanceled);
    return kNotRunningText;
  }
  // A limit of 0 only sets the flag; the worker sees it at its next IsActive check.
  if (nTimeLimitMs == 0) return "";
  IsActive();  // turns the request into state 12 now
  // A user expects a cancel to leave the chip quiet: wait for the worker to finish the exchange
  // under way and leave its phase.
  if (!m_bWorkerStarted || tl_pWorkerOf == this) return "";
  // On timeout the text is returned, and the worker may still be running.
  return WaitForWorkerEnd(nTimeLimitMs) ? "" : kCancelTimeoutText;
}

// Has a side effect: with a cancel pending it sets the canceled state, which notifies and calls
// the callback, and returns false.
bool CChipDownloader::IsActive() {
  if (!IsActiveState(m_state)) return false;
  if (!m_bCancelRequested) return true;
  SetState(kStateCanceled);
  return false;
}

DownloaderState CChipDownloader::GetStatus(uint32_t* pFirmwareWritten, uint32_t* pConfigWritten,
                                           uint32_t* pFirmwareVerified, uint32_t* pConfigVerified) const {
  // Each null pointer is skipped, so callers ask only for the counts they need.
  SetIfWanted(pFirmwareWritten, m_nFirmwareBytesWritten);
  SetIfWanted(pConfigWritten, m_nConfigBytesWritten);
  SetIfWanted(pFirmwareVerified, m_nFirmwareBytesVerified);
  SetIfWanted(pConfigVerified, m_nConfigBytesVerified);
  return m_state;
}

DownloadProgress CChipDownloader::Progress() const {
  DownloadProgress progress;
  progress.eState = m_state;
  progress.nFirmwareTotal = m_nFirmwareBytesTotal;
  progress.nConfigTotal = m_nConfigBytesTotal;
  progress.nFirmwareWritten = m_nFirmwareBytesWritten;
  progress.nConfigWritten = m_nConfigBytesWritten;
  progress.nFirmwareVerified = m_nFirmwareBytesVerified;
  progress.nConfigVerified = m_nConfigBytesVerified;
  return progress;
}

void CChipDownloader::GetWriteProgress(uint32_t& nFirmwareTotal, uint32_t& nConfigTotal, uint32_t* pFirmwareWritten,
                                       uint32_t* pConfigWritten, float* pFirmwarePercent, float* pConfigPercent) const {
  nFirmwareTotal = m_nFirmwareBytesTotal;
  nConfigTotal = m_nConfigBytesTotal;
  // Each counter is read once, so the count and its percentage agree.
  const uint32_t nFirmwareWritten = m_nFirmwareBytesWritten;
  const uint32_t nConfigWritten = m_nConfigBytesWritten;
  SetIfWanted(pFirmwareWritten, nFirmwareWritten);
  SetIfWanted(pConfigWritten, nConfigWritten);
  SetIfWanted(pFirmwarePercent, ProgressPercent(nFirmwareWritten, nFirmwareTotal));
  SetIfWanted(pConfigPercent, ProgressPercent(nConfigWritten, nConfigTotal));
}

void CChipDownloader::GetVerifyProgress(uint32_t& nFirmwareVerified, uint32_t& nConfigVerified, float* pFirmwarePercent,
                                        float* pConfigPercent) const {
  nFirmwareVerified = m_nFirmwareBytesVerified;
  nConfigVerified = m_nConfigBytesVerified;
  SetIfWanted(pFirmwarePercent, ProgressPercent(nFirmwareVerified, m_nFirmwareBytesTotal));
  SetIfWanted(pConfigPercent, ProgressPercent(nConfigVerified, m_nConfigBytesTotal));
}

uint64_t CChipDownloader::GetChangeCount() const {
  // Read under the same lock as WaitForChange. A caller reads the count, then waits until it
  // differs; a change in between makes the wait return at once.
  std::lock_guard<std::mutex> lock(m_changeMutex);
  return m_nChangeCount;
}

bool CChipDownloader::WaitForChange(uint64_t nSeen, uint32_t nMilliseconds) {
  std::unique_lock<std::mutex> lock(m_changeMutex);
  // False when the time runs out with no change.
  return m_changed.wait_for(lock, std::chrono::milliseconds(nMilliseconds), [&] { return m_nChangeCount != nSeen; });
}

bool CChipDownloader::WaitForFinish(uint32_t nMilliseconds) {
  std::unique_lock<std::mutex> lock(m_changeMutex);
  // A worker that ends without reaching a final state also ends the wait, for example with no
  // procedure, where the state stays 1.
  return m_finished.wait_for(lock, std::chrono::milliseconds(nMilliseconds),
                             [&] { return IsFinalState(m_state) || m_bWorkerEnded.load(); });
}

bool CChipDownloader::WaitForWorkerEnd(uint32_t nMilliseconds) {
  std::unique_lock<std::mutex> lock(m_changeMutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(nMilliseconds), [&] { return m_bWorkerEnded.load(); });
}

void CChipDownloader::NotifyChange() {
  {
    std::lock_guard<std::mutex> lock(m_changeMutex);
    // Incremented under the lock before the notify, so a waiter testing its predicate cannot miss
    // the change.
    ++m_nChangeCount;
  }
  m_changed.notify_all();
  // m_finished is woken only once the download is over.
  if (IsFinalState(m_state) || m_bWorkerEnded.load()) m_finished.notify_all();
}

void CChipDownloader::SetState(DownloaderState eState) {
  // Set before the first configuration chunk goes out, so a chunk lost on the way still counts.
  if (eState == kStateLoadingData) m_bConfigSendBegun = true;
  m_state = eState;
  NotifyChange();
  // Each state change also reaches the progress callback, with no message.
  ReportProgress(nullptr);
}

void CChipDownloader::AddWrittenArea(uint32_t nStartAddress, uint32_t nByteCount, bool bCode) {
  m_writtenAreas.push_back(WrittenArea{nStartAddress, nByteCount, bCode});
}

void CChipDownloader::ReportProgress(const char* pszMessage) {
  if (m_progressCallback) m_progressCallback(BytesWritten(), BytesVerified(), m_state, pszMessage);
}

void CChipDownloader::LogMessage(const std::string& strText) {
  // When the store does not take the text, nothing is notified, logged or reported.
  if (!m_messages.Append(strText)) return;
  NotifyChange();
  // The callback gets the message only when its log line was written.
  if (WriteTimedLogLine(" ", strText, kMaxMessageLineLength)) ReportProgress(strText.c_str());
}

void CChipDownloader::NoteFailureCause(const std::string& strCause) {
  std::lock_guard<std::mutex> lock(m_causeMutex);
  // The next LogError attaches this cause; a newer cause replaces an unused one.
  m_strFailureCause = strCause;
}

void CChipDownloader::LogError(const std::string& strFixedText) {
  std::string strCause;
  {
    std::lock_guard<std::mutex> lock(m_causeMutex);
    // The swap empties the stored cause, so it is attached to only one error.
    strCause.swap(m_strFailureCause);
  }
  // The fixed text stays the last line: scripts match it.
  const std::string strText = WithDetailLine(strCause, strFixedText);
  // Set directly rather than through SetState, so the callback gets one call, carrying the
  // combined text.
  m_state = kStateTerminatedWithError;
  m_messages.SetLastError(strText);
  NotifyChange();
  // One time-stamped line each, so a log reader never meets a line without its time.
  if (!strCause.empty()) WriteTimedLogLine(" ERROR: ", strCause);
  WriteTimedLogLine(" ERROR: ", strFixedText);
  if (m_progressCallback)
    m_progressCallback(BytesWritten(), BytesVerified(), kStateTerminatedWithError, strText.c_str());
}

// Plain lines carry only a two-space marker, with no severity word.
void CChipDownloader::LogToFile(const std::string& strText) { WriteTimedLogLine("  ", strText); }

void CChipDownloader::LogWarning(const std::string& strText) {
  // A warning changes neither the state nor the change count and does not call the callback.
  m_messages.AddWarning(strText);
  WriteTimedLogLine(" WARNING: ", strText);
}
