#include "chipsim/posix/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "chipsim/posix/line_speed.h"

namespace {

// Longest slave path we accept from ptsname_r ("/dev/pts/N" in practice).
constexpr size_t kMaxSlavePath = 256;

std::string Failure(const char* szWhat) { return std::string(szWhat) + ": " + std::strerror(errno); }

}  // namespace

std::string CPseudoTerminal::Open(uint32_t nRate) {
  Close();
  m_nMasterFd = posix_openpt(O_RDWR | O_NOCTTY);
  if (m_nMasterFd < 0) {
    return Failure("Failed to open a pseudo-terminal");
  }
  char szPath[kMaxSlavePath] = {};
  if (grantpt(m_nMasterFd) != 0 || unlockpt(m_nMasterFd) != 0 || ptsname_r(m_nMasterFd, szPath, sizeof(szPath)) != 0) {
    const std::string strError = Failure("Failed to unlock the pseudo-terminal");
    Close();
    return strError;
  }
  m_strSlavePath = szPath;
  // Holding the slave open ourselves keeps the master from reporting a hangup (and poll from
  // spinning) while no host has the port open, and keeps the line settings between host opens.
  m_nSlaveFd = open(szPath, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m_nSlaveFd < 0) {
    const std::string strError = Failure("Failed to open the pseudo-terminal's slave");
    Close();
    return strError;
  }
  termios settings{};
  if (fcntl(m_nMasterFd, F_SETFD, FD_CLOEXEC) != 0 ||
      fcntl(m_nMasterFd, F_SETFL, fcntl(m_nMasterFd, F_GETFL) | O_NONBLOCK) != 0 ||
      tcgetattr(m_nSlaveFd, &settings) != 0) {
    const std::string strError = Failure("Failed to set up the pseudo-terminal");
    Close();
    return strError;
  }
  // Raw both ways: no echo (our replies would come back as host bytes), no line editing and
  // no output processing.
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  if (tcsetattr(m_nSlaveFd, TCSANOW, &settings) != 0 || !WriteLineSpeed(m_nSlaveFd, nRate)) {
    const std::string strError = Failure("Failed to set the pseudo-terminal's line settings");
    Close();
    return strError;
  }
  return "";
}

void CPseudoTerminal::Close() {
  if (m_nSlaveFd >= 0) {
    close(m_nSlaveFd);
    m_nSlaveFd = -1;
  }
  if (m_nMasterFd >= 0) {
    close(m_nMasterFd);
    m_nMasterFd = -1;
  }
}

size_t CPseudoTerminal::UnreadByHost() const {
  int nUnread = 0;
  if (m_nSlaveFd < 0 || ioctl(m_nSlaveFd, FIONREAD, &nUnread) != 0 || nUnread < 0) {
    return 0;
  }
  return static_cast<size_t>(nUnread);
}
