// Opening files named by the operator, where a directory or a missing path must read as "no file".
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct FileCloser {
  void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file for reading (binary or text mode); null for an empty name, a missing or unreadable
// file, or a directory (which the C library would otherwise open on POSIX systems).
FilePtr OpenReadableFile(const std::string& strPath, bool bBinary);

// True when OpenReadableFile(strPath, true) would succeed.
bool FileExists(const std::string& strPath);
