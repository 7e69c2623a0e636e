/*
 * Identifies a file by its device and inode numbers, so two paths to the same file give equal
 * identities; stat follows symbolic links.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

bool GetFileIdentity(const std::string& strPath, FileIdentity& identity) {
  struct stat info {};
  if (strPath.empty() || stat(strPath.c_str(), &info) != 0) {
    return false;
  }
  identity.nVolume = static_cast<uint64_t>(info.st_dev);
  identity.nFile = static_cast<uint64_t>(info.st_ino);
  return true;
}
