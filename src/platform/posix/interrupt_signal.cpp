#include "platform/interrupt_signal.h"

#include "platform/posix/interrupt_wake.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <thread>

namespace {

// WaitForInterrupt takes milliseconds in 32 bits; poll() takes an int.
constexpr int64_t kMaxPollMs = INT_MAX;

std::atomic<int> g_nKind{static_cast<int>(InterruptKind::kNone)};
// The self-pipe: the handler writes one byte and nobody reads it, so its read end stays readable
// for every waiter from then on.
int g_arPipe[2] = {-1, -1};
std::once_flag g_installOnce;
bool g_bInstalled = false;

InterruptKind KindOf(int nSignal) { return nSignal == SIGINT ? InterruptKind::kInterrupt : InterruptKind::kTerminate; }

extern "C" void OnStopSignal(int nSignal) {
  const InterruptKind eKind = KindOf(nSignal);
  int nExpected = static_cast<int>(InterruptKind::kNone);
  if (!g_nKind.compare_exchange_strong(nExpected, static_cast<int>(eKind))) {
    _exit(InterruptExitCode(eKind));  // the second request: no clean-up
  }
  const int nSavedErrno = errno;
  const char cWake = 1;
  (void)!write(g_arPipe[1], &cWake, 1);
  errno = nSavedErrno;
}

void Install() {
  if (pipe2(g_arPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Both signals blocked while one is handled, so two at once still count as first and second.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  // Interrupted system calls carry on: the program learns of the request from the pipe.
  action.sa_flags = SA_RESTART;
  g_bInstalled = sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

}  // namespace

int InterruptWakeFd() { return g_bInstalled ? g_arPipe[0] : -1; }

bool InstallInterruptHandlers() {
  std::call_once(g_installOnce, Install);
  return g_bInstalled;
}

InterruptKind InterruptRequested() { return static_cast<InterruptKind>(g_nKind.load()); }

bool WaitForInterrupt(uint32_t nMilliseconds) {
  if (InterruptRequested() != InterruptKind::kNone) {
    return true;
  }
  if (g_arPipe[0] < 0) {
    // Not installed: nothing can come, but the caller asked to pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMilliseconds);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd pfd{g_arPipe[0], POLLIN, 0};
    const int64_t nLeft = left.count() > 0 ? left.count() : 0;
    const int nReady = poll(&pfd, 1, static_cast<int>(nLeft > kMaxPollMs ? kMaxPollMs : nLeft));
    // Another signal cut the wait short: wait on for the time left.
    if (InterruptRequested() != InterruptKind::kNone || nReady == 0 || (nReady < 0 && errno != EINTR)) {
      return InterruptRequested() != InterruptKind::kNone;
    }
    if (nReady > 0) {
      return true;  // the byte is there before the kind can be read as anything but set
    }
  }
}
