// Which file a path names, so that two paths to one file (a link, "./", another folder spelling)
// are recognised as the same file.
#pragma once

#include <cstdint>
#include <string>

// The volume (device) and the file's number on it: equal for every path to the same file.
struct FileIdentity {
  uint64_t nVolume = 0;
  uint64_t nFile = 0;

  bool operator==(const FileIdentity& other) const { return nVolume == other.nVolume && nFile == other.nFile; }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The identity of the existing file or folder at strPath (links followed). False when there is
// none or it cannot be looked at.
bool GetFileIdentity(const std::string& strPath, FileIdentity& identity);
