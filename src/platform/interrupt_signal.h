// Requests to stop from the operator or the system: Ctrl-C (SIGINT) and a request to end (SIGTERM;
// on Windows Ctrl-Break, closing the console window, logoff and shutdown).
//
// Contract:
// - Nothing happens until InstallInterruptHandlers(); from then on the process is no longer
//   ended by the first request. The first request is only recorded (its kind is kept) and wakes
//   every WaitForInterrupt and the callback; the program stops its work, releases what it holds
//   and exits with InterruptExitCode(InterruptRequested()).
// - A second request, of either kind, ends the process at once with that request's exit code,
//   without any clean-up: the way out when the clean-up itself hangs.
// - Every function may be called from any thread. The signal handler itself only stores an atomic
//   and writes one byte to a pipe (Windows: sets an event), so it is safe whatever the
//   interrupted thread was doing.
// - On Windows, closing the console ends the process once the system's grace period (about
//   5 s) is over, whatever the program is doing.
#pragma once

#include <cstdint>
#include <functional>

enum class InterruptKind {
  kNone,       // no request yet
  kInterrupt,  // SIGINT, Ctrl-C
  kTerminate,  // SIGTERM; Ctrl-Break, console closed, logoff, shutdown
};

// 130 for kInterrupt and 143 for kTerminate (128 plus the POSIX signal number, as a shell reports
// a process ended by that signal; the same on Windows); 0 for kNone.
constexpr int InterruptExitCode(InterruptKind eKind) {
  switch (eKind) {
    case InterruptKind::kNone:
      return 0;
    case InterruptKind::kInterrupt:
      return 130;
    case InterruptKind::kTerminate:
      return 143;
  }
  return 0;
}

// Takes over SIGINT and SIGTERM (Windows: the console control events). Once per process; later
// calls do nothing. False when the system refused, and the requests then end the process as
// before.
bool InstallInterruptHandlers();

// The kind of the first request since InstallInterruptHandlers, kNone while there was none.
InterruptKind InterruptRequested();

// Blocks until a request has come, for at most nMilliseconds. True when one has (at once when it
// came earlier); false at the deadline, or when the handlers are not installed (then after the
// full wait, so it also serves as an interruptible pause).
bool WaitForInterrupt(uint32_t nMilliseconds);

// Runs callback once, on a thread of its own (a normal thread, not in the signal handler), when
// the first request comes, or soon when it has come already. Set it once, after
// InstallInterruptHandlers; a later call replaces a callback that has not run yet. The callback
// may take locks and call anything the program's other threads may call.
void SetInterruptCallback(std::function<void(InterruptKind)> callback);
