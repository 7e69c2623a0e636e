// The Sondrel-compatible download as a procedure: the pre-download messages while the downloader
// initialises, then the download sequence on the worker thread.
#pragma once

#include "ferrowind/engine/download_procedure.h"

class CSondrelDownloadProcedure : public CDownloadProcedure {
 public:
  std::string Prepare(CDownloadContext& context) override;
  uint32_t Run(CDownloadContext& context) override;
};
