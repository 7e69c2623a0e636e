#include "platform/console_key.h"

#include <errno.h>
#include <termios.h>
#include <unistd.h>

namespace {

int ReadOneByte(int fd) {
  unsigned char cByte = 0;
  ssize_t nRead = 0;
  do {
    nRead = read(fd, &cByte, 1);
  } while (nRead < 0 && errno == EINTR);
  return nRead == 1 ? cByte : -1;
}

}  // namespace

int ReadConsoleKey(int fd) {
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    return ReadOneByte(fd);  // not a terminal
  }
  // A canonical terminal would hold the key until Enter and leave the line feed for the next
  // prompt; one key without echo is what "hit any key" means.
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);
  const int nKey = ReadOneByte(fd);
  tcsetattr(fd, TCSANOW, &saved);
  return nKey;
}
