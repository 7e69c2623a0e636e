// A download context for tests of one phase or one vendor command: the job and the connector the
// test gives, and a record of what the phase reported. No worker thread, no log file.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "ferrowind/engine/chip_downloader.h"
#include "ferrowind/engine/download_context.h"
#include "ferrowind/engine/download_messages.h"
#include "ferrowind/job/download_job.h"
#include "formats/error_text.h"
#include "platform/mutex.h"

class CRecordingDownloadContext : public CDownloadContext {
 public:
  CRecordingDownloadContext(const CDownloadJob& job, CSerialConnector* pConnector)
      : m_job(job), m_pConnector(pConnector) {}

  const CDownloadJob& Job() const override { return m_job; }
  CSerialConnector* Connector() const override { return m_pConnector; }
  COSMutex& DeviceLock() override { return m_deviceLock; }

  // Every state is appended in call order, so a test can check the exact sequence a phase passed
  // through.
  void SetState(DownloaderState eState) override {
    m_state = eState;
    states.push_back(eState);
  }
  DownloaderState State() const override { return m_state; }
  // A cancel is seen only when IsActive is called while IsActiveState(m_state) holds. That call
  // moves the state to kStateCanceled through SetState, so the cancel appears in states, and
  // returns false.
  bool IsActive() override {
    if (!IsActiveState(m_state)) return false;
    if (!bCancelRequested) return true;
    SetState(kStateCanceled);
    return false;
  }
  bool IsCancelRequested() const override { return bCancelRequested; }
  void ReportProgress(const char* /*pszMessage*/) override {}
  void AddWrittenArea(uint32_t nStartAddress, uint32_t nByteCount, bool bCode) override {
    areas.push_back(WrittenArea{nStartAddress, nByteCount, bCode});
  }
  void AddFirmwareBytesWritten(uint32_t nCount) override { nFirmwareWritten += nCount; }
  void AddConfigBytesWritten(uint32_t nCount) override { nConfigWritten += nCount; }
  void AddFirmwareBytesVerified(uint32_t nCount) override { nFirmwareVerified += nCount; }
  void AddConfigBytesVerified(uint32_t nCount) override { nConfigVerified += nCount; }

  void LogMessage(const std::string& strText) override { m_messages.Append(strText); }
  // The state is set directly rather than through SetState, so kStateTerminatedWithError never
  // appears in states. A cause given earlier to NoteFailureCause is joined to this error by
  // WithDetailLine and then cleared, so it applies to one error only.
  void LogError(const std::string& strText) override {
    m_state = kStateTerminatedWithError;
    m_messages.SetLastError(WithDetailLine(m_strCause, strText));
    m_strCause.clear();
  }
  void NoteFailureCause(const std::string& strCause) override { m_strCause = strCause; }
  // Collects what would go to the log file, in order.
  void LogToFile(const std::string& strText) override { fileLines.push_back(strText); }
  void LogWarning(const std::string& strText) override { m_messages.AddWarning(strText); }

  // Named as the downloader names them, so a test reads the same either way.
  size_t TakeNewMessages(std::vector<std::string>& arMessages) { return m_messages.TakeNew(arMessages); }
  std::string GetLastError() { return m_messages.LastError(); }
  DownloaderState GetStatus() const { return m_state; }

  std::vector<DownloaderState> states;
  std::vector<WrittenArea> areas;
  std::vector<std::string> fileLines;
  uint32_t nFirmwareWritten = 0;
  uint32_t nConfigWritten = 0;
  uint32_t nFirmwareVerified = 0;
  uint32_t nConfigVerified = 0;
  // A test sets this to request a cancel; IsActive then acts on it.
  bool bCancelRequested = false;

 private:
  CDownloadJob m_job;
  CSerialConnector* m_pConnector;
  COSMutex m_deviceLock;
  // Stays kStateUninitialized until the phase calls SetState or LogError.
  DownloaderState m_state = kStateUninitialized;
  std::string m_strCause;
  CDownloadMessages m_messages;
};
