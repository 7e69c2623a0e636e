#include "platform/interrupt_signal.h"

#include <atomic>
#include <mutex>

#include "platform/win32/interrupt_wake.h"
#include "platform/win32/windows_api.h"

namespace {

// Closing the console, logoff and shutdown end the process as soon as the handler returns; it
// holds them back this long (within the system's grace of about 5 s) for the clean-up.
constexpr DWORD kCloseGraceMs = 4500;

std::atomic<int> g_nKind{static_cast<int>(InterruptKind::kNone)};
// Manual-reset: once set it stays set for every waiter.
HANDLE g_hRequested = nullptr;
std::once_flag g_installOnce;
bool g_bInstalled = false;

bool IsCloseEvent(DWORD nEvent) {
  return nEvent == CTRL_CLOSE_EVENT || nEvent == CTRL_LOGOFF_EVENT || nEvent == CTRL_SHUTDOWN_EVENT;
}

// Runs on a thread the system makes for the event, not inside the interrupted code.
BOOL WINAPI OnConsoleControl(DWORD nEvent) {
  const InterruptKind eKind = nEvent == CTRL_C_EVENT ? InterruptKind::kInterrupt : InterruptKind::kTerminate;
  int nExpected = static_cast<int>(InterruptKind::kNone);
  if (!g_nKind.compare_exchange_strong(nExpected, static_cast<int>(eKind))) {
    ExitProcess(static_cast<UINT>(InterruptExitCode(eKind)));  // the second request: no clean-up
  }
  SetEvent(g_hRequested);
  if (IsCloseEvent(nEvent)) {
    Sleep(kCloseGraceMs);
  }
  return TRUE;
}

void Install() {
  g_hRequested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_bInstalled = g_hRequested != nullptr && SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
}

}  // namespace

HANDLE InterruptWakeEvent() { return g_bInstalled ? g_hRequested : nullptr; }

bool InstallInterruptHandlers() {
  std::call_once(g_installOnce, Install);
  return g_bInstalled;
}

InterruptKind InterruptRequested() { return static_cast<InterruptKind>(g_nKind.load()); }

bool WaitForInterrupt(uint32_t nMilliseconds) {
  if (InterruptRequested() != InterruptKind::kNone) {
    return true;
  }
  if (g_hRequested == nullptr) {
    Sleep(nMilliseconds);  // not installed: nothing can come, but the caller asked to pause
    return false;
  }
  // INFINITE is 0xFFFFFFFF: a wait that long is kept finite, as the contract promises.
  const DWORD nWait = nMilliseconds == INFINITE ? INFINITE - 1 : nMilliseconds;
  return WaitForSingleObject(g_hRequested, nWait) == WAIT_OBJECT_0;
}
