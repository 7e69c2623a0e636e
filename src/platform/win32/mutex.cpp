#include "platform/mutex.h"

#include "platform/win32/windows_api.h"

// A Win32 mutex already behaves as the interface asks: the holder may lock again, and a
// ReleaseMutex from a thread that does not hold it fails without effect.
struct COSMutex::Impl {
  HANDLE hMutex = nullptr;
};

COSMutex::COSMutex() : m_pImpl(std::make_unique<Impl>()) { m_pImpl->hMutex = CreateMutexA(nullptr, FALSE, nullptr); }

COSMutex::~COSMutex() {
  if (m_pImpl->hMutex != nullptr) {
    CloseHandle(m_pImpl->hMutex);
  }
}

bool COSMutex::Lock(uint32_t nMilliseconds) {
  if (m_pImpl->hMutex == nullptr) {
    return false;
  }
  const DWORD nWait = nMilliseconds >= kLockWaitWithoutLimit ? INFINITE : static_cast<DWORD>(nMilliseconds);
  // Abandoned: the holder ended without unlocking; the mutex is ours now all the same.
  const DWORD nResult = WaitForSingleObject(m_pImpl->hMutex, nWait);
  return nResult == WAIT_OBJECT_0 || nResult == WAIT_ABANDONED;
}

void COSMutex::Unlock() {
  if (m_pImpl->hMutex != nullptr) {
    (void)ReleaseMutex(m_pImpl->hMutex);
  }
}
