/*
 * Implements both rings as free-running 32-bit byte totals, with positions found by masking with
 * the power-of-two capacity. Each side loads its own total relaxed and the other side's total with
 * acquire, copies the bytes, then publishes its new total with release. A failure is latched once
 * into the status, after which stores and reads return that status and move no bytes. Receive
 * stores and latches wake WaitForReceivedBytes through the wait mutex, and EndReceiveWaits
 * releases it for good.
 */
#include "transport/transport_data.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

bool IsPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

std::unique_ptr<uint8_t[]> AllocateRing(uint32_t nCapacity) {
  // A capacity that is not a power of two gives no buffer, and the constructor then records a
  // capacity of 0 for that ring.
  if (!IsPowerOfTwo(nCapacity)) {
    return nullptr;
  }
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[nCapacity]);
}

// Copies into a ring at the given total, splitting where the copy passes the buffer's end.
void CopyIntoRing(uint8_t* pRing, uint32_t nCapacity, uint32_t nTotal, const uint8_t* pBytes, uint32_t nCount) {
  // The mask works only because the capacity is a power of two. For example, with capacity 8,
  // total 14 and count 5, the position is 6: two bytes go to 6..7 and three to 0..2. When nothing
  // wraps, the second copy moves zero bytes.
  const uint32_t nPosition = nTotal & (nCapacity - 1);
  const uint32_t nFirst = std::min(nCount, nCapacity - nPosition);
  std::memcpy(pRing + nPosition, pBytes, nFirst);
  std::memcpy(pRing, pBytes + nFirst, nCount - nFirst);
}

void CopyFromRing(const uint8_t* pRing, uint32_t nCapacity, uint32_t nTotal, uint8_t* pDest, uint32_t nCount) {
  const uint32_t nPosition = nTotal & (nCapacity - 1);
  const uint32_t nFirst = std::min(nCount, nCapacity - nPosition);
  std::memcpy(pDest, pRing + nPosition, nFirst);
  std::memcpy(pDest + nFirst, pRing, nCount - nFirst);
}

}  // namespace

std::string ReceiveStatusText(uint32_t nStatus) {
  if (nStatus == kTransportStatusOk) {
    return "";
  }
  // Every status other than OK and the receive overflow, the transmit overflow included, maps to
  // "RxUnknownError".
  return nStatus == kTransportStatusReceiveOverflow ? "RxOverflow" : "RxUnknownError";
}

CTransportData::CTransportData(uint32_t nReceiveCapacity, uint32_t nTransmitCapacity)
    : m_pReceiveBuffer(AllocateRing(nReceiveCapacity)),
      m_pTransmitBuffer(AllocateRing(nTransmitCapacity)),
      m_nReceiveCapacity(m_pReceiveBuffer ? nReceiveCapacity : 0),
      m_nMaxTxQueueSize(m_pTransmitBuffer ? nTransmitCapacity : 0) {}

CTransportData::~CTransportData() = default;

void CTransportData::SetReceiveCallback(ReceiveCallback pCallback, void* pContext) {
  m_pCallback = pCallback;
  m_pCallbackContext = pContext;
}

uint32_t CTransportData::Latch(uint32_t nStatus) {
  uint32_t nExpected = kTransportStatusOk;
  // Only the first latch takes effect. If the status had already left OK, the exchange loads the
  // earlier status into nExpected, and that earlier status is returned.
  if (m_nStatus.compare_exchange_strong(nExpected, nStatus, std::memory_order_acq_rel)) {
    nExpected = nStatus;
  }
  // A latched error must also release a caller waiting for received bytes.
  { std::lock_guard<std::mutex> lock(m_waitMutex); }
  m_receivedSignal.notify_all();
  return nExpected;
}

uint32_t CTransportData::StoreReceivedBytes(const uint8_t* pBytes, uint32_t nCount) {
  const uint32_t nStatus = GetStatus();
  if (nStatus != kTransportStatusOk) {
    return nStatus;
  }
  if (pBytes == nullptr || nCount == 0) {
    return nStatus;
  }
  const uint32_t nStored = m_nNumBytesReceived.load(std::memory_order_relaxed);
  const uint32_t nFill = nStored - m_nNumBytesRead.load(std::memory_order_acquire);
  // 64-bit sum: a huge count must not wrap past the check and overrun the buffer.
  if (uint64_t{nFill} + nCount >= m_nReceiveCapacity) {
    return Latch(kTransportStatusReceiveOverflow);
  }
  CopyIntoRing(m_pReceiveBuffer.get(), m_nReceiveCapacity, nStored, pBytes, nCount);
  m_nNumBytesReceived.store(nStored + nCount, std::memory_order_release);
  // Taking the mutex between the store and the notify closes the gap in which a waiter has
  // checked the totals but not yet started to wait.
  { std::lock_guard<std::mutex> lock(m_waitMutex); }
  m_receivedSignal.notify_all();
  return kTransportStatusOk;
}

uint32_t CTransportData::DeliverReceivedBytes(const uint8_t* pBytes, uint32_t nCount, uint32_t nPieceSize) {
  const uint32_t nStatus = StoreReceivedBytes(pBytes, nCount);
  // Null bytes with a non-zero count were stored as nothing and return OK, so the callback is
  // skipped for them as well.
  if (nStatus != kTransportStatusOk || m_pCallback == nullptr || pBytes == nullptr) {
    return nStatus;
  }
  // A piece size of 0 is treated as 1 so the loop always advances. For example, 10 bytes with a
  // piece size of 4 go out as 4, 4 and 2.
  const uint32_t nPiece = std::max<uint32_t>(nPieceSize, 1);
  for (uint32_t nDone = 0; nDone < nCount;) {
    const uint32_t n = std::min(nPiece, nCount - nDone);
    m_pCallback(m_pCallbackContext, pBytes + nDone, n);
    nDone += n;
  }
  return nStatus;
}

uint32_t CTransportData::ReadReceivedBytes(uint8_t* pDest, uint32_t nMax, uint32_t& nCount, bool bPeek) {
  nCount = 0;
  const uint32_t nStatus = GetStatus();
  if (nStatus != kTransportStatusOk || pDest == nullptr) {
    return nStatus;
  }
  const uint32_t nRead = m_nNumBytesRead.load(std::memory_order_relaxed);
  const uint32_t nWaiting = m_nNumBytesReceived.load(std::memory_order_acquire) - nRead;
  if (nWaiting == 0) {
    return nStatus;
  }
  const uint32_t n = std::min(nWaiting, nMax);
  CopyFromRing(m_pReceiveBuffer.get(), m_nReceiveCapacity, nRead, pDest, n);
  // The producer never overruns a correct reader; this guards the copy against one that did.
  if (m_nNumBytesReceived.load(std::memory_order_acquire) - nRead > m_nReceiveCapacity) {
    return Latch(kTransportStatusReceiveOverflow);
  }
  if (!bPeek) {
    m_nNumBytesRead.store(nRead + n, std::memory_order_release);
  }
  nCount = n;
  return kTransportStatusOk;
}

bool CTransportData::ReceivedBytesWaiting() const {
  return m_nNumBytesReceived.load(std::memory_order_acquire) != m_nNumBytesRead.load(std::memory_order_relaxed);
}

bool CTransportData::WaitForReceivedBytes(uint32_t nMilliseconds) {
  std::unique_lock<std::mutex> lock(m_waitMutex);
  // The predicate also ends on m_bReceiveEnded, but the return value leaves that flag out. A wait
  // released by EndReceiveWaits with nothing waiting therefore returns false.
  m_receivedSignal.wait_for(lock, std::chrono::milliseconds(nMilliseconds), [this] {
    return ReceivedBytesWaiting() || GetStatus() != kTransportStatusOk || m_bReceiveEnded;
  });
  return ReceivedBytesWaiting() || GetStatus() != kTransportStatusOk;
}

bool CTransportData::HasReceiveEnded() {
  std::lock_guard<std::mutex> lock(m_waitMutex);
  return m_bReceiveEnded;
}

void CTransportData::EndReceiveWaits() {
  {
    std::lock_guard<std::mutex> lock(m_waitMutex);
    m_bReceiveEnded = true;
  }
  m_receivedSignal.notify_all();
}

uint32_t CTransportData::StoreBytesForTransmission(const uint8_t* pBytes, uint32_t nCount) {
  const uint32_t nStatus = GetStatus();
  if (nStatus != kTransportStatusOk) {
    return nStatus;
  }
  if (pBytes == nullptr || nCount == 0) {
    return nStatus;
  }
  const uint32_t nWritten = m_nNumBytesWritten.load(std::memory_order_relaxed);
  const uint32_t nSent = m_nNumBytesSentToUART.load(std::memory_order_acquire);
  // Unlike the receive ring, the transmit ring may be filled completely because the check uses >.
  // With capacity 8 and 5 bytes queued, 3 more are accepted.
  const uint64_t nNewFill = uint64_t{nWritten - nSent} + nCount;
  if (nNewFill > m_nMaxTxQueueSize) {
    char szText[256];
    std::snprintf(szText, sizeof szText,
                  "CTransportData::StoreBytesForTransmission TransportStatusTransmitOverflow: "
                  "m_nNumBytesWritten + nNumBytes - m_nNumBytesSentToUART=%" PRIu32 "+%" PRIu32 "-%" PRIu32 "=%" PRIu64
                  " > m_nMaxTxQueueSize",
                  nWritten, nCount, nSent, nNewFill);
    // The text is written before Latch publishes the status, so a reader who sees the transmit
    // overflow through GetStatus also sees the text.
    m_strLastError = szText;
    return Latch(kTransportStatusTransmitOverflow);
  }
  CopyIntoRing(m_pTransmitBuffer.get(), m_nMaxTxQueueSize, nWritten, pBytes, nCount);
  m_nNumBytesWritten.store(nWritten + nCount, std::memory_order_release);
  return kTransportStatusOk;
}

uint32_t CTransportData::GetBytesForTransmission(uint8_t* pDest, uint32_t nMax, uint32_t& nCount) {
  nCount = 0;
  const uint32_t nStatus = GetStatus();
  if (nStatus != kTransportStatusOk || pDest == nullptr) {
    return nStatus;
  }
  const uint32_t nSent = m_nNumBytesSentToUART.load(std::memory_order_relaxed);
  const uint32_t nWaiting = m_nNumBytesWritten.load(std::memory_order_acquire) - nSent;
  const uint32_t n = std::min(nWaiting, nMax);
  if (n == 0) {
    return nStatus;
  }
  CopyFromRing(m_pTransmitBuffer.get(), m_nMaxTxQueueSize, nSent, pDest, n);
  m_nNumBytesSentToUART.store(nSent + n, std::memory_order_release);
  nCount = n;
  return nStatus;
}

uint32_t CTransportData::PeekBytesForTransmission(const uint8_t*& pBytes) const {
  pBytes = nullptr;
  if (GetStatus() != kTransportStatusOk || !m_pTransmitBuffer) {
    return 0;
  }
  const uint32_t nSent = m_nNumBytesSentToUART.load(std::memory_order_relaxed);
  const uint32_t nWaiting = m_nNumBytesWritten.load(std::memory_order_acquire) - nSent;
  // Only the contiguous part up to the ring's end is reported. For example, with capacity 8, 6
  // bytes sent and 11 written, it points at position 6 and returns 2. The wrapped bytes need
  // another peek after the commit.
  const uint32_t nPosition = nSent & (m_nMaxTxQueueSize - 1);
  pBytes = m_pTransmitBuffer.get() + nPosition;
  return std::min(nWaiting, m_nMaxTxQueueSize - nPosition);
}

void CTransportData::CommitTransmittedBytes(uint32_t nCount) {
  const uint32_t nSent = m_nNumBytesSentToUART.load(std::memory_order_relaxed);
  const uint32_t nWaiting = m_nNumBytesWritten.load(std::memory_order_acquire) - nSent;
  // The commit is capped at what is waiting, so a count that is too large cannot move the sent
  // total past the written total.
  m_nNumBytesSentToUART.store(nSent + std::min(nCount, nWaiting), std::memory_order_release);
}
