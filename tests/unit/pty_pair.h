// A pseudo-terminal pair for transport tests: the connector opens the slave by its path, the test
// plays the device on the master.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class PtyPair {
 public:
  PtyPair() {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char szName[128] = {};
    if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0 &&
        ptsname_r(m_master, szName, sizeof szName) == 0) {
      m_strSlavePath = szName;
    }
  }
  ~PtyPair() { CloseMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool Ok() const { return m_master >= 0 && !m_strSlavePath.empty(); }
  int Master() const { return m_master; }
  const std::string& SlavePath() const { return m_strSlavePath; }
  // Closing the master is what unplugging a device looks like from the slave's side.
  void CloseMaster() {
    if (m_master >= 0) {
      close(m_master);
      m_master = -1;
    }
  }

  bool Send(const std::vector<uint8_t>& bytes) {
    size_t nDone = 0;
    while (nDone < bytes.size()) {
      const ssize_t n = write(m_master, bytes.data() + nDone, bytes.size() - nDone);
      if (n > 0) {
        nDone += static_cast<size_t>(n);
      } else if (!WaitFor(POLLOUT, 2000)) {
        return false;
      }
    }
    return true;
  }

  // Reads until nCount bytes came or nTimeoutMs passed without completing.
  std::vector<uint8_t> ReceiveBytes(size_t nCount, int nTimeoutMs = 5000) {
    std::vector<uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    uint8_t arBuffer[4096];
    while (bytes.size() < nCount && std::chrono::steady_clock::now() < deadline) {
      const ssize_t n = read(m_master, arBuffer, std::min(sizeof arBuffer, nCount - bytes.size()));
      if (n > 0) {
        bytes.insert(bytes.end(), arBuffer, arBuffer + n);
      } else {
        WaitFor(POLLIN, 50);
      }
    }
    return bytes;
  }

 private:
  bool WaitFor(short nEvents, int nTimeoutMs) {
    pollfd fd = {m_master, nEvents, 0};
    return poll(&fd, 1, nTimeoutMs) > 0;
  }

  int m_master = -1;
  std::string m_strSlavePath;
};
