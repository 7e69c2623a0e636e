// The callback of the first stop request: the same on every OS, built on the twins' waiting.
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/interrupt_signal.h"

namespace {

std::mutex g_callbackMutex;
std::function<void(InterruptKind)> g_callback;
bool g_bWatcherStarted = false;

void RunCallbackOnRequest() {
  while (!WaitForInterrupt(UINT32_MAX)) {
  }
  std::function<void(InterruptKind)> callback;
  {
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    callback.swap(g_callback);
  }
  if (callback) {
    callback(InterruptRequested());
  }
}

}  // namespace

void SetInterruptCallback(std::function<void(InterruptKind)> callback) {
  std::lock_guard<std::mutex> lock(g_callbackMutex);
  g_callback = std::move(callback);
  if (!g_bWatcherStarted) {
    g_bWatcherStarted = true;
    // Lives as long as the process; it waits until the first request.
    std::thread(RunCallbackOnRequest).detach();
  }
}
