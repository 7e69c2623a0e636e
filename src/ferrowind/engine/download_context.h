// What a phase of a download may touch: the link to the chip (connector and device lock), the
// log, the progress (state, counts, written areas) and the job, read-only. The downloader
// implements it; phases, vendor commands, baud-rate work and the secure patch assistants take it,
// so each can be driven by a test's own context without a worker thread or a log file.
#pragma once

#include <cstdint>
#include <string>

#include "ferrowind/engine/download_log.h"
#include "ferrowind/engine/downloader_state.h"

class CDownloadJob;
class CSerialConnector;
class COSMutex;

class CDownloadContext : public CMessageLogSink {
 public:
  ~CDownloadContext() override = default;

  // ---- The job, built before the download starts and never changed after ----
  virtual const CDownloadJob& Job() const = 0;

  // ---- The link ----
  virtual CSerialConnector* Connector() const = 0;
  // Held around every exchange and chunk, so a progress poll never falls inside one.
  virtual COSMutex& DeviceLock() = 0;

  // ---- Progress ----
  // Sets the state and reports it to the progress callback.
  virtual void SetState(DownloaderState eState) = 0;
  virtual DownloaderState State() const = 0;
  // True in states 1 to 9 without a cancel request; with one, sets state 12 and returns false.
  virtual bool IsActive() = 0;
  virtual bool IsCancelRequested() const = 0;
  // Reports the counts and the state, with the message when given.
  virtual void ReportProgress(const char* pszMessage) = 0;
  // Changed under the device lock.
  virtual void AddWrittenArea(uint32_t nStartAddress, uint32_t nByteCount, bool bCode) = 0;
  virtual void AddFirmwareBytesWritten(uint32_t nCount) = 0;
  virtual void AddConfigBytesWritten(uint32_t nCount) = 0;
  virtual void AddFirmwareBytesVerified(uint32_t nCount) = 0;
  virtual void AddConfigBytesVerified(uint32_t nCount) = 0;

  // ---- Log ----
  // LogMessage (from CMessageLogSink) adds a message line for the console and the log file.
  // Ends the download with the error (state 11); a cause noted since comes first, on a line of its own.
  virtual void LogError(const std::string& strText) = 0;
  // Why the last chip command failed beyond a plain timeout, or "" when it did not.
  virtual void NoteFailureCause(const std::string& strCause) = 0;
  // Log file only.
  virtual void LogToFile(const std::string& strText) = 0;
  // A trouble that leaves the outcome as it is, kept for the run's report.
  virtual void LogWarning(const std::string& strText) = 0;
};
