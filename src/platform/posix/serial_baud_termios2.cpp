// termios2/BOTHER lives in <asm/termbits.h>, which clashes with glibc's <termios.h>: hence its own file.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "platform/posix/serial_baud.h"

bool SetArbitraryBaudRate(int fd, uint32_t nRate) {
  struct termios2 settings {};
  if (ioctl(fd, TCGETS2, &settings) != 0) {
    return false;
  }
  // Clears the speed codes of both directions; the input code sits IBSHIFT bits above the output
  // code.
  settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  // BOTHER makes the driver take the rates from c_ispeed and c_ospeed instead of a Bnnn code.
  settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  settings.c_ispeed = nRate;
  settings.c_ospeed = nRate;
  return ioctl(fd, TCSETS2, &settings) == 0;
}

bool GetArbitraryBaudRate(int fd, uint32_t& nRate) {
  struct termios2 settings {};
  if (ioctl(fd, TCGETS2, &settings) != 0) {
    return false;
  }
  nRate = settings.c_ospeed;
  return true;
}
