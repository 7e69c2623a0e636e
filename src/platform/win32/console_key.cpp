#include "platform/console_key.h"

#include <conio.h>
#include <io.h>

namespace {

constexpr int kStandardInput = 0;
// _getch announces a function or arrow key by one of these, followed by the key's code.
constexpr int kExtendedKeyLead = 0x00;
constexpr int kExtendedKeyLeadAlt = 0xE0;

}  // namespace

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
