// Uses the kernel's termios2 (TCGETS2/TCSETS2, BOTHER) so any rate works; this file stands alone
// because <asm/termbits.h> clashes with glibc's <termios.h>.
#include "chipsim/posix/line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool ReadLineSpeed(int nFd, uint32_t& nRate) {
  struct termios2 settings {};
  if (ioctl(nFd, TCGETS2, &settings) != 0) {
    return false;
  }
  nRate = settings.c_ospeed;
  return true;
}

bool WriteLineSpeed(int nFd, uint32_t nRate) {
  struct termios2 settings {};
  if (ioctl(nFd, TCGETS2, &settings) != 0) {
    return false;
  }
  settings.c_cflag &= ~CBAUD;
  settings.c_cflag |= BOTHER;
  settings.c_cflag &= ~(CBAUD << IBSHIFT);
  settings.c_cflag |= BOTHER << IBSHIFT;
  settings.c_ispeed = nRate;
  settings.c_ospeed = nRate;
  return ioctl(nFd, TCSETS2, &settings) == 0;
}
