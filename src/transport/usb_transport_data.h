// The USB connector's transport data: the rings (only the receive ring is used; sending is
// synchronous), the receive lock that keeps the stores of the two receive threads apart, the
// stop signal, and the count of receive threads still running for the bounded stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/mutex.h"
#include "transport/transport_data.h"

class CUSBTransportData : public CTransportData {
 public:
  static constexpr uint32_t kReceiveCapacity = 131072;
  static constexpr uint32_t kTransmitCapacity = 65536;
  // How long a store waits for the other receive thread before its bytes are dropped.
  static constexpr uint32_t kReceiveLockWaitMs = 1000;

  CUSBTransportData();

  // Receive thread: takes the receive lock (at most kReceiveLockWaitMs), stores the chunk in the
  // receive ring, gives the lock back, then hands the chunk to the callback when it was stored.
  // False when the lock was not had in time and the chunk was dropped.
  bool StoreUnderReceiveLock(const uint8_t* pBytes, uint32_t nCount);
  // The receive lock itself: true when taken within nMilliseconds.
  bool TakeReceiveLock(uint32_t nMilliseconds);
  void GiveReceiveLock();

  // Ends both receive loops and every receive wait; stays for the life of this object.
  void SignalStop();
  bool IsStopping();
  // Blocks up to nMilliseconds; true as soon as stopping.
  bool WaitForStop(uint32_t nMilliseconds);

  // The connector counts a receive thread before starting it; the thread (or a failed start)
  // reports its end. bDeviceGone: the device went; once every receive thread has ended after
  // that, no more bytes can come, so receive waiters are released.
  void ReaderStarting();
  void ReaderEnded(bool bDeviceGone);
  // True once every counted receive thread has ended; false at the deadline.
  bool WaitForReadersEnded(std::chrono::steady_clock::time_point deadline);
  // True once a receive thread found the device gone.
  bool IsDeviceGone();

 private:
  COSMutex m_receiveLock;  // its timed waits are visible to the thread sanitizer
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_bStopping = false;
  bool m_bDeviceGone = false;
  uint32_t m_nReadersRunning = 0;
};
