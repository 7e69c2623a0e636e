#include "platform/win32/serial_line_watch.h"

CSerialLineWatch::CSerialLineWatch() { m_overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }

CSerialLineWatch::~CSerialLineWatch() {
  if (m_overlapped.hEvent != nullptr) CloseHandle(m_overlapped.hEvent);
}

HANDLE CSerialLineWatch::Arm(HANDLE hPort) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_bWatching || m_overlapped.hEvent == nullptr) {
    return nullptr;
  }
  if (!m_bMaskSet) {
    m_bMaskSet = true;
    m_bWatching = SetCommMask(hPort, kEventMask) != FALSE;
    RefreshLocked(hPort);
    if (!m_bWatching) return nullptr;
  }
  if (m_bPending) {
    return m_overlapped.hEvent;
  }
  ResetEvent(m_overlapped.hEvent);
  if (WaitCommEvent(hPort, &m_nEvent, &m_overlapped)) {
    // It came at once: kept; the next pass asks for the next one.
    m_nLastEvent = m_nEvent;
    return nullptr;
  }
  if (GetLastError() == ERROR_IO_PENDING) {
    m_bPending = true;
    return m_overlapped.hEvent;
  }
  // Not supported, or failing: reading and writing do not depend on it.
  m_bWatching = false;
  return nullptr;
}

void CSerialLineWatch::Collect(HANDLE hPort) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_bPending) {
    return;  // another waiter collected it first
  }
  DWORD nIgnored = 0;
  if (GetOverlappedResult(hPort, &m_overlapped, &nIgnored, FALSE)) {
    m_nLastEvent = m_nEvent;
  } else if (GetLastError() == ERROR_IO_INCOMPLETE) {
    return;  // set by a wait that has since been issued again
  } else if (GetLastError() != ERROR_OPERATION_ABORTED) {
    m_bWatching = false;
  }
  m_bPending = false;
}

void CSerialLineWatch::Refresh(HANDLE hPort) {
  std::lock_guard<std::mutex> lock(m_mutex);
  RefreshLocked(hPort);
}

void CSerialLineWatch::RefreshLocked(HANDLE hPort) {
  // A driver without modem lines refuses the first; the second still clears line errors.
  if (!GetCommModemStatus(hPort, &m_nModemStatus)) m_nModemStatus = 0;
  if (!ClearCommError(hPort, &m_nLineErrors, &m_status)) m_nLineErrors = 0;
}

void CSerialLineWatch::Stop(HANDLE hPort) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_bPending) {
    (void)CancelIoEx(hPort, &m_overlapped);
    DWORD nIgnored = 0;
    (void)GetOverlappedResult(hPort, &m_overlapped, &nIgnored, TRUE);
  }
  m_bPending = false;
  m_bMaskSet = false;
  m_bWatching = true;
}
