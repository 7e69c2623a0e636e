#include "platform/file_append.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Usual permissions for a data file; the umask takes off what the user does not want.
constexpr mode_t kFileMode = 0666;

std::string Cause(const char* pszOperation, const std::string& strPath, int nErrno) {
  return std::string(pszOperation) + " " + strPath + ": " + std::strerror(nErrno);
}

}  // namespace

std::string AppendToFileInOnePiece(const std::string& strPath, const std::string& strText) {
  // O_APPEND makes each write land at the end as one piece; a buffered stream could split the
  // text into several writes that parallel runs might interleave.
  const int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kFileMode);
  if (fd < 0) {
    return Cause("Cannot open", strPath, errno);
  }
  ssize_t nWritten = 0;
  do {
    nWritten = write(fd, strText.data(), strText.size());
  } while (nWritten < 0 && errno == EINTR);
  const int nWriteErrno = errno;
  close(fd);
  if (nWritten < 0) {
    return Cause("Cannot write", strPath, nWriteErrno);
  }
  if (nWritten != static_cast<ssize_t>(strText.size())) {
    return Cause("Cannot write", strPath, ENOSPC);  // a short write of a regular file: the disk is full
  }
  return "";
}
