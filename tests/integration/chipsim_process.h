// Helpers for integration tests that run chipsim: start it, learn its port from the first line
// of its output, play the host on that port with plain POSIX calls, stop it. Every wait has a
// deadline, so a broken program fails a test instead of hanging it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace chipsim_test {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

inline int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads whatever arrives on fd until nCount bytes are in or the time is up.
inline Bytes ReadFor(int fd, size_t nCount, int nTimeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
  Bytes arBytes;
  while (arBytes.size() < nCount) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, MsLeft(deadline)) <= 0) {
      break;
    }
    uint8_t arBuffer[512];
    const ssize_t n = read(fd, arBuffer, std::min(sizeof(arBuffer), nCount - arBytes.size()));
    if (n <= 0) {
      break;
    }
    arBytes.insert(arBytes.end(), arBuffer, arBuffer + n);
  }
  return arBytes;
}

// Opens a port as a host does: raw, 8N1, at a standard rate (a termios Bnnn constant).
inline int OpenHostPort(const std::string& strPath, speed_t nSpeed) {
  const int fd = open(strPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  termios settings{};
  tcgetattr(fd, &settings);
  cfmakeraw(&settings);
  cfsetspeed(&settings, nSpeed);
  tcsetattr(fd, TCSANOW, &settings);
  return fd;
}

inline bool SetHostSpeed(int fd, speed_t nSpeed) {
  termios settings{};
  return tcgetattr(fd, &settings) == 0 && cfsetspeed(&settings, nSpeed) == 0 && tcsetattr(fd, TCSANOW, &settings) == 0;
}

inline bool SendAll(int fd, const Bytes& arBytes) {
  return write(fd, arBytes.data(), arBytes.size()) == static_cast<ssize_t>(arBytes.size());
}

// One run of chipsim (or of any program) with its standard output and error captured.
class CChipsimProcess {
 public:
  CChipsimProcess() = default;
  CChipsimProcess(const CChipsimProcess&) = delete;
  CChipsimProcess& operator=(const CChipsimProcess&) = delete;
  ~CChipsimProcess() {
    if (m_nPid > 0) {
      kill(m_nPid, SIGKILL);
      waitpid(m_nPid, nullptr, 0);
    }
    CloseFd(m_nOutFd);
    CloseFd(m_nErrFd);
  }

  bool Start(const std::string& strProgram, const std::vector<std::string>& arArgs) {
    int arOut[2];
    int arErr[2];
    if (pipe2(arOut, O_CLOEXEC) != 0 || pipe2(arErr, O_CLOEXEC) != 0) {
      return false;
    }
    std::vector<char*> arArgv;
    arArgv.push_back(const_cast<char*>(strProgram.c_str()));
    for (const std::string& strArg : arArgs) {
      arArgv.push_back(const_cast<char*>(strArg.c_str()));
    }
    arArgv.push_back(nullptr);
    m_nPid = fork();
    if (m_nPid == 0) {
      dup2(arOut[1], STDOUT_FILENO);
      dup2(arErr[1], STDERR_FILENO);
      execv(arArgv[0], arArgv.data());
      _exit(127);
    }
    close(arOut[1]);
    close(arErr[1]);
    m_nOutFd = arOut[0];
    m_nErrFd = arErr[0];
    return m_nPid > 0;
  }

  // The next line of standard output with its newline, or "" when it does not come in time.
  std::string ReadLine(int nTimeoutMs = 5000) {
    std::string strLine;
    const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (strLine.empty() || strLine.back() != '\n') {
      const Bytes arByte = ReadFor(m_nOutFd, 1, MsLeft(deadline));
      if (arByte.empty()) {
        return "";
      }
      strLine += static_cast<char>(arByte[0]);
    }
    return strLine;
  }

  // The path from the first output line "PORT <path>", or "" when it does not come in time.
  std::string ReadPort(int nTimeoutMs = 5000) {
    const std::string strLine = ReadLine(nTimeoutMs);
    const std::string strPrefix = "PORT ";
    if (strLine.compare(0, strPrefix.size(), strPrefix) != 0) {
      return "";
    }
    return strLine.substr(strPrefix.size(), strLine.size() - strPrefix.size() - 1);
  }

  // Only a process of its own: after the wait the id is gone, and kill(-1) would reach every
  // process the tests may signal.
  void Signal(int nSignal) {
    if (m_nPid > 0) kill(m_nPid, nSignal);
  }
  // The running process's id (-1 before Start and after Wait), e.g. to look at it under /proc.
  pid_t Pid() const { return m_nPid; }

  // Waits for the end and returns the exit code (128 + signal when killed), or -1 on timeout.
  int Wait(int nTimeoutMs = 5000) {
    // A pidfd becomes readable when the process ends: a wait with a deadline, without polling.
    const int nPidFd = static_cast<int>(syscall(SYS_pidfd_open, m_nPid, 0));
    if (nPidFd >= 0) {
      pollfd pfd{nPidFd, POLLIN, 0};
      const int nReady = poll(&pfd, 1, nTimeoutMs);
      close(nPidFd);
      if (nReady <= 0) {
        return -1;
      }
    }
    int nStatus = 0;
    if (waitpid(m_nPid, &nStatus, 0) != m_nPid) {
      return -1;
    }
    m_nPid = -1;
    return WIFSIGNALED(nStatus) ? 128 + WTERMSIG(nStatus) : WEXITSTATUS(nStatus);
  }

  // Everything still unread on standard output or error (call after Wait).
  std::string RestOfOutput() { return Drain(m_nOutFd); }
  std::string ErrorOutput() { return Drain(m_nErrFd); }

 private:
  static void CloseFd(int& fd) {
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  }
  static std::string Drain(int fd) {
    std::string strText;
    char arBuffer[512];
    ssize_t n = 0;
    pollfd pfd{fd, POLLIN, 0};
    while (poll(&pfd, 1, 1000) > 0 && (n = read(fd, arBuffer, sizeof(arBuffer))) > 0) {
      strText.append(arBuffer, static_cast<size_t>(n));
    }
    return strText;
  }

  pid_t m_nPid = -1;
  int m_nOutFd = -1;
  int m_nErrFd = -1;
};

}  // namespace chipsim_test
