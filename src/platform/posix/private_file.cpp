#include "platform/private_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Owner and group may read and write; others nothing.
constexpr mode_t kPrivateFileMode = 0660;

}  // namespace

std::string CreatePrivateFileIfMissing(const std::string& strPath) {
  const int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
  if (fd >= 0) {
    close(fd);
    return "";
  }
  if (errno == EEXIST) return "";
  return "Cannot create " + strPath + ": " + std::strerror(errno);
}
