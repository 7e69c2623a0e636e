// The operator's stop request (Ctrl-C, SIGTERM) and the download under way: the request cancels
// the download through the downloader's own cancel path, so the worker leaves its phase after the
// exchange under way and the chip is never left in the middle of a command.
#pragma once

#include "ferrowind/engine/chip_downloader.h"

// Routes every stop request of this process to the download that is watched at the time. Call
// once, after InstallInterruptHandlers.
void CancelDownloadsOnInterrupt();

// While it lives, a stop request cancels this downloader (at once when one came already). The
// downloader must outlive the scope; the scope ends before the downloader is destroyed.
class CInterruptCancelScope {
 public:
  explicit CInterruptCancelScope(CChipDownloader& downloader);
  ~CInterruptCancelScope();
  CInterruptCancelScope(const CInterruptCancelScope&) = delete;
  CInterruptCancelScope& operator=(const CInterruptCancelScope&) = delete;
};

// True once a stop request has come (whether or not handlers were installed).
bool WasInterrupted();
