#include "ferrowind/cli/download_interrupt.h"

#include <mutex>

#include "platform/interrupt_signal.h"

namespace {

// The downloader being watched, or null. The mutex keeps the callback from cancelling a
// downloader whose scope has ended.
std::mutex g_watchedMutex;
CChipDownloader* g_pWatched = nullptr;

void CancelWatched() {
  std::lock_guard<std::mutex> lock(g_watchedMutex);
  // Only notes the request: the worker turns it into state 12 at its next check, which wakes the
  // runner. Waiting here could hold up the scope's end.
  if (g_pWatched != nullptr) (void)g_pWatched->CancelDownload(0);
}

}  // namespace

void CancelDownloadsOnInterrupt() {
  SetInterruptCallback([](InterruptKind) { CancelWatched(); });
}

CInterruptCancelScope::CInterruptCancelScope(CChipDownloader& downloader) {
  {
    std::lock_guard<std::mutex> lock(g_watchedMutex);
    g_pWatched = &downloader;
  }
  // A request that came before the scope began was not seen by the callback's target.
  if (WasInterrupted()) CancelWatched();
}

CInterruptCancelScope::~CInterruptCancelScope() {
  std::lock_guard<std::mutex> lock(g_watchedMutex);
  g_pWatched = nullptr;
}

bool WasInterrupted() { return InterruptRequested() != InterruptKind::kNone; }
