// For fuzz targets that load a file by path: one in-memory file (memfd) reached through
// /proc/self/fd, so no disk is touched and nothing is left behind even when the target crashes.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Replaces the scratch file's contents with the input and returns a path that opens it.
inline std::string WritePatchFuzzFile(const uint8_t* pData, size_t nSize) {
  static int s_nFd = -1;
  static std::string s_strPath;
  if (s_nFd < 0) {
    s_nFd = memfd_create("patch_fuzz", 0);
    if (s_nFd < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    s_strPath = "/proc/self/fd/" + std::to_string(s_nFd);
  }
  if (ftruncate(s_nFd, 0) != 0) {
    std::abort();
  }
  size_t nWritten = 0;
  while (nWritten < nSize) {
    const ssize_t n = pwrite(s_nFd, pData + nWritten, nSize - nWritten, static_cast<off_t>(nWritten));
    if (n <= 0) {
      std::abort();
    }
    nWritten += static_cast<size_t>(n);
  }
  return s_strPath;
}
