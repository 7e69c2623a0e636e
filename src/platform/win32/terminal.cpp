#include "platform/terminal.h"

#include <io.h>

#include "platform/win32/windows_api.h"

// _isatty also says yes for the NUL device; only a handle with a console mode is a console.
bool IsTerminalStream(std::FILE* pStream) {
  if (pStream == nullptr) return false;
  const int fd = _fileno(pStream);
  if (fd < 0 || !_isatty(fd)) return false;
  const HANDLE hHandle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD nMode = 0;
  return hHandle != INVALID_HANDLE_VALUE && GetConsoleMode(hHandle, &nMode) != 0;
}
