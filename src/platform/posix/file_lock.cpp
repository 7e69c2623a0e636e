/*
 * Holds an exclusive flock on a lock file through the open descriptor kept in m_nHandle (-1 when
 * none) until Release or the destructor closes it; Acquire blocks until no other holder is left.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Owner and group may read and write; others nothing.
constexpr mode_t kLockFileMode = 0660;

}  // namespace

CFileLock::~CFileLock() { Release(); }

std::string CFileLock::Acquire(const std::string& strPath) {
  // A second Acquire first drops the earlier lock, so one object never keeps two descriptors.
  Release();
  const int fd = open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kLockFileMode);
  if (fd < 0) return "Cannot lock " + strPath + ": " + std::strerror(errno);
  int nResult = 0;
  do {
    // LOCK_EX without LOCK_NB waits; a signal only restarts the wait.
    nResult = flock(fd, LOCK_EX);
  } while (nResult != 0 && errno == EINTR);
  if (nResult != 0) {
    const int nErrno = errno;
    close(fd);
    return "Cannot lock " + strPath + ": " + std::strerror(nErrno);
  }
  m_nHandle = fd;
  return "";
}

void CFileLock::Release() {
  if (m_nHandle < 0) return;
  // Closing the descriptor drops the lock.
  close(static_cast<int>(m_nHandle));
  m_nHandle = -1;
}
