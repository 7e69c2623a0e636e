// A custom download assistant: a chip-specific download procedure that replaces the ordinary
// download sequence. The job creates one for its custom download type and keeps it (shared with
// copies of the job); the downloader's Initialize has it prepare itself and the worker thread
// runs its download.
#pragma once

#include <string>

class CChipDownloader;
class CDownloadJob;

class CCustomDownloadAssistant {
 public:
  // Serves job, which must outlive the assistant.
  explicit CCustomDownloadAssistant(CDownloadJob& job) : m_job(job) {}
  virtual ~CCustomDownloadAssistant() = default;
  CCustomDownloadAssistant(const CCustomDownloadAssistant&) = delete;
  CCustomDownloadAssistant& operator=(const CCustomDownloadAssistant&) = delete;

  // Checks the job, loads what is to be sent and readies the chip. strError receives the error
  // text (empty on success), which is also returned. Runs on the thread that calls Initialize.
  virtual std::string PrepareDownload(std::string& strError, CChipDownloader& downloader) = 0;
  // The download, on the worker thread. Failures are reported through the downloader (state
  // 11); success ends in state 10. Returns the error text, empty on success.
  virtual std::string ExecuteDownload(CChipDownloader& downloader) = 0;

 protected:
  CDownloadJob& m_job;
};
