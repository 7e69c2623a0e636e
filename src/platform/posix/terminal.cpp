/*
 * True only for a non-null stream whose descriptor is a terminal.
 */
#include "platform/terminal.h"

#include <unistd.h>

bool IsTerminalStream(std::FILE* pStream) {
  if (pStream == nullptr) return false;
  const int fd = fileno(pStream);
  return fd >= 0 && isatty(fd) == 1;
}
