#include "platform/console_key.h"

#include <conio.h>
#include <io.h>

#include "platform/interrupt_signal.h"
#include "platform/win32/interrupt_wake.h"
#include "platform/win32/windows_api.h"

namespace {

constexpr int kStandardInput = 0;
// _getch announces a function or arrow key by one of these, followed by the key's code.
constexpr int kExtendedKeyLead = 0x00;
constexpr int kExtendedKeyLeadAlt = 0xE0;

}  // namespace

int ReadConsoleKeyOrInterrupt(int fd) {
  const HANDLE hWake = InterruptWakeEvent();
  if (fd != kStandardInput || !_isatty(fd) || hWake == nullptr) {
    return InterruptRequested() != InterruptKind::kNone ? kConsoleKeyInterrupted : ReadConsoleKey(fd);
  }
  const HANDLE arHandles[2] = {GetStdHandle(STD_INPUT_HANDLE), hWake};
  for (;;) {
    if (InterruptRequested() != InterruptKind::kNone) {
      return kConsoleKeyInterrupted;
    }
    if (_kbhit()) {
      return ReadConsoleKey(fd);
    }
    // The console's handle is signalled by any input event; one that is no key (mouse, focus,
    // a key let go) is taken out, or the wait would not block again.
    const DWORD nWoken = WaitForMultipleObjects(2, arHandles, FALSE, INFINITE);
    if (nWoken == WAIT_OBJECT_0 && !_kbhit()) {
      INPUT_RECORD record;
      DWORD nRead = 0;
      if (!ReadConsoleInputA(arHandles[0], &record, 1, &nRead)) {
        return -1;
      }
    } else if (nWoken != WAIT_OBJECT_0 && nWoken != WAIT_OBJECT_0 + 1) {
      return -1;
    }
  }
}

int ReadConsoleKey(int fd) {
  if (fd == kStandardInput && _isatty(fd)) {
    // One key from the console, without Enter and without echo.
    const int nKey = _getch();
    if (nKey == kExtendedKeyLead || nKey == kExtendedKeyLeadAlt) {
      (void)_getch();  // the second half must not answer the next prompt
    }
    return nKey;
  }
  // A pipe or a file: its next byte, so scripts can answer prompts.
  unsigned char cByte = 0;
  return _read(fd, &cByte, 1) == 1 ? cByte : -1;
}
