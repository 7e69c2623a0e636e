#include "platform/private_file.h"

#include "platform/win32/windows_api.h"

// On Windows the folder's access list decides who reads the file; a station keeps its records
// in a folder of its own.
std::string CreatePrivateFileIfMissing(const std::string& strPath) {
  const HANDLE hFile = CreateFileA(strPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    const DWORD nError = GetLastError();
    if (nError == ERROR_FILE_EXISTS || nError == ERROR_ALREADY_EXISTS) return "";
    return "Cannot create " + strPath + ": " + SystemErrorText(nError);
  }
  CloseHandle(hFile);
  return "";
}
