// A way to download: the ordinary chunked sequence or a chip variant's secure patch download.
// The runner chooses one for the job and owns it; the downloader drives it through its context.
#pragma once

#include <cstdint>
#include <string>

class CDownloadContext;
class CDownloadJob;

class CDownloadProcedure {
 public:
  virtual ~CDownloadProcedure() = default;

  // On the thread that initialises the downloader, once the job is built: checks what the
  // procedure needs, loads what it sends and readies the chip. Returns the error text, "" on
  // success; the downloader reports it.
  virtual std::string Prepare(CDownloadContext& context) = 0;
  // The download, on the worker thread. Failures are reported through the context (state 11);
  // success ends in state 10. The result becomes the worker's exit value (0: success).
  virtual uint32_t Run(CDownloadContext& context) = 0;
  // The firmware and configuration bytes the download will write, for the progress totals.
  virtual uint64_t FirmwareBytesToLoad(const CDownloadJob& job) const;
  virtual uint64_t ConfigBytesToLoad(const CDownloadJob& job) const;
};
