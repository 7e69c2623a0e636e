#include "platform/file_identity.h"

#include "platform/win32/windows_api.h"

bool GetFileIdentity(const std::string& strPath, FileIdentity& identity) {
  if (strPath.empty()) {
    return false;
  }
  // Attribute access only, shared with everyone, so a file another program holds open is still
  // looked at; backup semantics let the same call open a folder.
  const HANDLE hFile =
      CreateFileA(strPath.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool bKnown = GetFileInformationByHandle(hFile, &info) != 0;
  CloseHandle(hFile);
  if (!bKnown) {
    return false;
  }
  identity.nVolume = info.dwVolumeSerialNumber;
  identity.nFile = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}
