/*
 * Shared state for the USB connector and its two receive threads. A timed receive lock serialises
 * their stores into the ring and runs the callback after the lock is released. A mutex and
 * condition variable guard the stop flag, the device-gone flag and the running-reader count, so
 * stops and reader ends wake timed waiters.
 */
#include "transport/usb_transport_data.h"

CUSBTransportData::CUSBTransportData() : CTransportData(kReceiveCapacity, kTransmitCapacity) {}

bool CUSBTransportData::TakeReceiveLock(uint32_t nMilliseconds) { return m_receiveLock.Lock(nMilliseconds); }

void CUSBTransportData::GiveReceiveLock() { m_receiveLock.Unlock(); }

bool CUSBTransportData::StoreUnderReceiveLock(const uint8_t* pBytes, uint32_t nCount) {
  if (!TakeReceiveLock(kReceiveLockWaitMs)) {
    return false;
  }
  // A store the ring does not report as ok skips the callback, yet still returns true because the
  // lock was had.
  const uint32_t nStatus = StoreReceivedBytes(pBytes, nCount);
  GiveReceiveLock();
  // Outside the lock: a slow callback must not hold up the other receive thread.
  if (nStatus == kTransportStatusOk && GetReceiveCallback() != nullptr && pBytes != nullptr && nCount > 0) {
    GetReceiveCallback()(GetCallbackContext(), pBytes, nCount);
  }
  return true;
}

void CUSBTransportData::SignalStop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under m_mutex so WaitForStop cannot miss it between checking and waiting.
    m_bStopping = true;
  }
  m_changed.notify_all();
  EndReceiveWaits();
}

bool CUSBTransportData::IsStopping() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bStopping;
}

bool CUSBTransportData::WaitForStop(uint32_t nMilliseconds) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(nMilliseconds), [this] { return m_bStopping; });
}

void CUSBTransportData::ReaderStarting() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_nReadersRunning;
}

void CUSBTransportData::ReaderEnded(bool bDeviceGone) {
  bool bNoMoreBytes = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_nReadersRunning;
    // Sticky: the event reader ends gone (count 2→1, no release), then the ACL reader ends not
    // gone (1→0), and waits are released.
    m_bDeviceGone = m_bDeviceGone || bDeviceGone;
    // The other reader may still be storing what the device sent just before it went.
    bNoMoreBytes = m_bDeviceGone && m_nReadersRunning == 0;
  }
  m_changed.notify_all();
  if (bNoMoreBytes) {
    EndReceiveWaits();
  }
}

bool CUSBTransportData::IsDeviceGone() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bDeviceGone;
}

bool CUSBTransportData::WaitForReadersEnded(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // With no readers counted this returns true at once.
  return m_changed.wait_until(lock, deadline, [this] { return m_nReadersRunning == 0; });
}
