// A custom download assistant: a chip variant's own download procedure that replaces the
// ordinary download sequence (the secure patch download). The runner makes one for the job's
// custom download type and owns it; the downloader has it prepare itself and runs its download
// on the worker thread. It keeps what it loaded; the job stays as it was built.
#pragma once

#include <cstdint>
#include <string>

#include "ferrowind/engine/download_procedure.h"

class CCustomDownloadAssistant : public CDownloadProcedure {
 public:
  CCustomDownloadAssistant() = default;
  CCustomDownloadAssistant(const CCustomDownloadAssistant&) = delete;
  CCustomDownloadAssistant& operator=(const CCustomDownloadAssistant&) = delete;

  // Checks the job, loads what is to be sent and readies the chip. Returns the error text,
  // empty on success. Runs on the thread that initialises the downloader.
  virtual std::string PrepareDownload(CDownloadContext& context) = 0;
  // The download, on the worker thread. Failures are reported through the context (state 11);
  // success ends in state 10. Returns the error text, empty on success.
  virtual std::string ExecuteDownload(CDownloadContext& context) = 0;

  std::string Prepare(CDownloadContext& context) final { return PrepareDownload(context); }
  uint32_t Run(CDownloadContext& context) final { return ExecuteDownload(context).empty() ? 0 : 1; }
};
