#include "platform/atomic_replace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/win32/windows_api.h"

namespace {

// Names tried for the temporary file before giving up (another writer, or a stale leftover
// from a run that was killed, may hold one).
constexpr int kTemporaryNameAttempts = 16;

std::string Cause(const char* pszOperation, const std::string& strPath, DWORD nError) {
  return std::string(pszOperation) + " " + strPath + ": " + SystemErrorText(nError);
}

bool IsFolderSeparator(char c) { return c == '/' || c == '\\'; }

bool WriteAll(HANDLE hFile, const std::string& strText) {
  size_t nDone = 0;
  while (nDone < strText.size()) {
    const DWORD nPiece = static_cast<DWORD>(std::min<size_t>(strText.size() - nDone, MAXDWORD));
    DWORD nWritten = 0;
    if (!WriteFile(hFile, strText.data() + nDone, nPiece, &nWritten, nullptr)) return false;
    if (nWritten == 0) {
      SetLastError(ERROR_WRITE_FAULT);  // a write that takes nothing would never finish
      return false;
    }
    nDone += nWritten;
  }
  return true;
}

// Creates a new temporary file beside strPath; fills strTemporary with its name.
HANDLE CreateTemporary(const std::string& strPath, std::string& strTemporary) {
  const size_t nSeparator = strPath.find_last_of("/\\");
  const std::string strFolder = nSeparator == std::string::npos ? "" : strPath.substr(0, nSeparator + 1);
  const std::string strName = nSeparator == std::string::npos ? strPath : strPath.substr(nSeparator + 1);
  for (int nAttempt = 0; nAttempt < kTemporaryNameAttempts; ++nAttempt) {
    strTemporary = strFolder + "." + strName + "." + std::to_string(GetCurrentProcessId()) + "-" +
                   std::to_string(nAttempt) + ".tmp";
    // CREATE_NEW refuses any file already there under the name.
    const HANDLE hFile =
        CreateFileA(strTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return hFile;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

std::string ReplaceFileAtomically(const std::string& strPath, const std::string& strText) {
  if (strPath.empty()) return "Cannot write a file without a name";
  if (IsFolderSeparator(strPath.back())) return "Cannot write " + strPath + ": " + std::strerror(EISDIR);

  std::string strTemporary;
  const HANDLE hFile = CreateTemporary(strPath, strTemporary);
  if (hFile == INVALID_HANDLE_VALUE) return Cause("Cannot create", strTemporary, GetLastError());

  std::string strError;
  // Flushed before the rename: after a power failure the name must not point at an empty file.
  if (!WriteAll(hFile, strText) || !FlushFileBuffers(hFile)) {
    strError = Cause("Cannot write", strTemporary, GetLastError());
  }
  if (!CloseHandle(hFile) && strError.empty()) {
    strError = Cause("Cannot write", strTemporary, GetLastError());
  }
  if (strError.empty() &&
      !MoveFileExA(strTemporary.c_str(), strPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    strError = Cause("Cannot rename the temporary file to", strPath, GetLastError());
  }
  if (!strError.empty()) {
    DeleteFileA(strTemporary.c_str());
  }
  return strError;
}
