/*
 * Installs handlers that write each caught signal's number as one byte into a nonblocking pipe,
 * and reads those bytes back as stop or child flags. Install must run before ReadFd or Drain are
 * of use.
 */
#include "chipsim/posix/signal_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The handler only writes to this descriptor: a plain int is all it may touch.
volatile sig_atomic_t g_nSignalWriteFd = -1;

void OnSignal(int nSignal) {
  // write may change errno under the code the signal interrupted, so it is restored afterwards.
  const int nSavedErrno = errno;
  const unsigned char nByte = static_cast<unsigned char>(nSignal);
  // A full pipe already holds a wake-up; losing this byte loses nothing.
  (void)!write(g_nSignalWriteFd, &nByte, 1);
  errno = nSavedErrno;
}

}  // namespace

CSignalPipe::~CSignalPipe() {
  for (int& nFd : m_arFds) {
    if (nFd >= 0) {
      close(nFd);
      nFd = -1;
    }
  }
}

std::string CSignalPipe::Install() {
  // O_NONBLOCK keeps the handler's write from blocking and lets Drain stop once the pipe is empty.
  if (pipe2(m_arFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return std::string("Failed to create the signal pipe: ") + std::strerror(errno);
  }
  g_nSignalWriteFd = m_arFds[1];
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // SA_NOCLDSTOP limits SIGCHLD to children that end, not ones that stop.
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  for (int nSignal : {SIGINT, SIGTERM, SIGCHLD}) {
    if (sigaction(nSignal, &action, nullptr) != 0) {
      return std::string("Failed to install a signal handler: ") + std::strerror(errno);
    }
  }
  signal(SIGPIPE, SIG_IGN);
  return "";
}

CSignalPipe::Received CSignalPipe::Drain() {
  Received received;
  unsigned char arBytes[64];
  ssize_t nRead = 0;
  // The loop ends when read returns 0 or -1, as it does on an empty pipe.
  while ((nRead = read(m_arFds[0], arBytes, sizeof(arBytes))) > 0) {
    for (ssize_t i = 0; i < nRead; ++i) {
      if (arBytes[i] == SIGCHLD) {
        received.bChild = true;
      } else {
        received.bStop = true;
      }
    }
  }
  return received;
}
