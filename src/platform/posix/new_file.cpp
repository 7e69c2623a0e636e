#include "platform/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Usual permissions for a data file; the umask takes off what the user does not want.
constexpr mode_t kFileMode = 0666;

}  // namespace

NewFileResult CreateNewFile(const std::string& strPath, std::string& strCause) {
  const int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
  if (fd < 0) {
    if (errno == EEXIST) {
      return NewFileResult::kExists;
    }
    strCause = "Cannot create " + strPath + ": " + std::strerror(errno);
    return NewFileResult::kFailed;
  }
  close(fd);
  return NewFileResult::kCreated;
}
