#include "formats/readable_file.h"

#include <filesystem>
#include <system_error>

FilePtr OpenReadableFile(const std::string& strPath, bool bBinary) {
  // A name with a NUL inside would silently open a shorter name.
  if (strPath.empty() || strPath.find('\0') != std::string::npos) {
    return nullptr;
  }
  // fopen succeeds on a directory here and only reading fails later; callers want "not a file".
  std::error_code error;
  if (std::filesystem::is_directory(strPath, error)) {
    return nullptr;
  }
  return FilePtr(std::fopen(strPath.c_str(), bBinary ? "rb" : "r"));
}

bool FileExists(const std::string& strPath) { return OpenReadableFile(strPath, true) != nullptr; }
