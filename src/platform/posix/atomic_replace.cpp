#include "platform/atomic_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Names tried for the temporary file before giving up (another writer, or a stale leftover
// from a run that was killed, may hold one).
constexpr int kTemporaryNameAttempts = 16;
// Usual permissions for a data file; the umask takes off what the user does not want.
constexpr mode_t kFileMode = 0666;

std::string Cause(const char* pszOperation, const std::string& strPath, int nErrno) {
  return std::string(pszOperation) + " " + strPath + ": " + std::strerror(nErrno);
}

bool WriteAll(int fd, const std::string& strText) {
  size_t nDone = 0;
  while (nDone < strText.size()) {
    const ssize_t n = write(fd, strText.data() + nDone, strText.size() - nDone);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // a write that takes nothing would never finish
    if (n <= 0) return false;
    nDone += static_cast<size_t>(n);
  }
  return true;
}

// Opens a new temporary file beside strPath; fills strTemporary with its name. -1 on failure,
// errno set.
int CreateTemporary(const std::string& strPath, std::string& strTemporary) {
  const size_t nSlash = strPath.rfind('/');
  const std::string strFolder = nSlash == std::string::npos ? "" : strPath.substr(0, nSlash + 1);
  const std::string strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
  for (int nAttempt = 0; nAttempt < kTemporaryNameAttempts; ++nAttempt) {
    strTemporary = strFolder + "." + strName + "." + std::to_string(getpid()) + "-" + std::to_string(nAttempt) + ".tmp";
    // O_EXCL also refuses a symbolic link planted under the name.
    const int fd = open(strTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

std::string ReplaceFileAtomically(const std::string& strPath, const std::string& strText) {
  if (strPath.empty()) return "Cannot write a file without a name";
  if (strPath.back() == '/') return Cause("Cannot write", strPath, EISDIR);

  std::string strTemporary;
  const int fd = CreateTemporary(strPath, strTemporary);
  if (fd < 0) return Cause("Cannot create", strTemporary, errno);

  std::string strError;
  // fsync before the rename: after a power failure the name must not point at an empty file.
  if (!WriteAll(fd, strText) || fsync(fd) != 0) {
    strError = Cause("Cannot write", strTemporary, errno);
  }
  if (close(fd) != 0 && strError.empty()) {
    strError = Cause("Cannot write", strTemporary, errno);
  }
  if (strError.empty() && rename(strTemporary.c_str(), strPath.c_str()) != 0) {
    strError = Cause("Cannot rename the temporary file to", strPath, errno);
  }
  if (!strError.empty()) {
    unlink(strTemporary.c_str());
  }
  return strError;
}
