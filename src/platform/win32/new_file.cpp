/*
 * Creates an empty file only when nothing exists under the name, and tells an existing file apart
 * from any other failure, for which strCause gets the system's reason.
 */
#include "platform/new_file.h"

#include "platform/win32/windows_api.h"

NewFileResult CreateNewFile(const std::string& strPath, std::string& strCause) {
  const HANDLE hFile = CreateFileA(strPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    const DWORD nError = GetLastError();
    // Either code means a file is already there; strCause is left untouched.
    if (nError == ERROR_FILE_EXISTS || nError == ERROR_ALREADY_EXISTS) {
      return NewFileResult::kExists;
    }
    strCause = "Cannot create " + strPath + ": " + SystemErrorText(nError);
    return NewFileResult::kFailed;
  }
  CloseHandle(hFile);
  return NewFileResult::kCreated;
}
