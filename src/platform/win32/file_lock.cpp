/*
 * Holds an exclusive lock over a whole file. Acquire opens or creates the file, waits for the lock
 * and keeps the handle as an integer, with -1 meaning none. Release and the destructor close it.
 */
#include "platform/file_lock.h"

#include "platform/win32/windows_api.h"

CFileLock::~CFileLock() { Release(); }

std::string CFileLock::Acquire(const std::string& strPath) {
  // Any lock held before is dropped first, so one object holds at most one file.
  Release();
  const HANDLE hFile = CreateFileA(strPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return "Cannot lock " + strPath + ": " + SystemErrorText(GetLastError());
  OVERLAPPED whole{};
  // Without LOCKFILE_FAIL_IMMEDIATELY the call waits until the lock is free.
  if (!LockFileEx(hFile, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD nError = GetLastError();
    CloseHandle(hFile);
    return "Cannot lock " + strPath + ": " + SystemErrorText(nError);
  }
  m_nHandle = reinterpret_cast<intptr_t>(hFile);
  return "";
}

void CFileLock::Release() {
  if (m_nHandle == -1) return;
  // Closing the handle drops the lock.
  CloseHandle(reinterpret_cast<HANDLE>(m_nHandle));
  m_nHandle = -1;
}
