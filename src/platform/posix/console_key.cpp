#include "platform/console_key.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/interrupt_signal.h"
#include "platform/posix/interrupt_wake.h"

namespace {

int ReadOneByte(int fd) {
  unsigned char cByte = 0;
  ssize_t nRead = 0;
  do {
    nRead = read(fd, &cByte, 1);
  } while (nRead < 0 && errno == EINTR);
  return nRead == 1 ? cByte : -1;
}

// Blocks until fd has a byte (or its end, or an error, which the read then reports); false once
// a stop request has come instead.
bool WaitForByteUnlessInterrupted(int fd) {
  const int nWakeFd = InterruptWakeFd();
  for (;;) {
    pollfd arFds[2] = {{fd, POLLIN, 0}, {nWakeFd, POLLIN, 0}};
    const int nReady = poll(arFds, nWakeFd >= 0 ? 2 : 1, -1);
    if (InterruptRequested() != InterruptKind::kNone) {
      return false;
    }
    if (nReady > 0 && arFds[0].revents != 0) {
      return true;
    }
    if (nReady < 0 && errno != EINTR) {
      return true;  // the read says what is wrong
    }
  }
}

int ReadOneByteUnlessInterrupted(int fd) {
  for (;;) {
    if (!WaitForByteUnlessInterrupted(fd)) {
      return kConsoleKeyInterrupted;
    }
    unsigned char cByte = 0;
    const ssize_t nRead = read(fd, &cByte, 1);
    if (nRead == 1) {
      return cByte;
    }
    // Interrupted, or a descriptor in non-blocking mode whose byte another reader took.
    if (nRead < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    return -1;
  }
}

// One key as ReadConsoleKey describes it, read by readByte.
template <typename ReadByte>
int ReadKey(int fd, ReadByte readByte) {
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    return readByte(fd);  // not a terminal
  }
  // A canonical terminal would hold the key until Enter and leave the line feed for the next
  // prompt; one key without echo is what "hit any key" means.
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);
  const int nKey = readByte(fd);
  tcsetattr(fd, TCSANOW, &saved);
  return nKey;
}

}  // namespace

int ReadConsoleKeyOrInterrupt(int fd) {
  if (InterruptRequested() != InterruptKind::kNone) {
    return kConsoleKeyInterrupted;
  }
  return ReadKey(fd, ReadOneByteUnlessInterrupted);
}

int ReadConsoleKey(int fd) { return ReadKey(fd, ReadOneByte); }
