#include "platform/file_append.h"

#include "platform/win32/windows_api.h"

namespace {

std::string Cause(const char* pszOperation, const std::string& strPath, DWORD nError) {
  return std::string(pszOperation) + " " + strPath + ": " + SystemErrorText(nError);
}

}  // namespace

std::string AppendToFileInOnePiece(const std::string& strPath, const std::string& strText) {
  // Append-only access makes the system put each write at the end of the file as one piece,
  // whatever other writers do meanwhile.
  const HANDLE hFile = CreateFileA(strPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    return Cause("Cannot open", strPath, GetLastError());
  }
  DWORD nWritten = 0;
  const bool bWritten = strText.size() <= MAXDWORD &&
                        WriteFile(hFile, strText.data(), static_cast<DWORD>(strText.size()), &nWritten, nullptr) &&
                        nWritten == strText.size();
  const DWORD nError = bWritten ? ERROR_SUCCESS : GetLastError();
  CloseHandle(hFile);
  if (!bWritten) {
    return Cause("Cannot write", strPath, nError == ERROR_SUCCESS ? ERROR_DISK_FULL : nError);
  }
  return "";
}
