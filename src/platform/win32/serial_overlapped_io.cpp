/*
 * Keeps one overlapped read in flight on a serial handle and hands its bytes out later, and queues
 * overlapped writes in the order they were issued. Each class guards its state with its own mutex,
 * and the private helpers (Fill, Collect, Reap) run with it held. A read's bytes stay in
 * m_arBuffer until Take copies them out, and a new read is issued only once that buffer is empty.
 * The first write failure is kept and reported by later calls until Finish clears it.
 */
#include "platform/win32/serial_overlapped_io.h"

#include <algorithm>
#include <cstring>

namespace {

// Manual-reset: once a request ends, its event stays set, so a waiter that arrives late still
// wakes.
HANDLE MakeManualResetEvent() { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }

}  // namespace

bool IsSerialDeviceGoneError(DWORD nError) {
  return nError == ERROR_INVALID_HANDLE || nError == ERROR_ACCESS_DENIED || nError == ERROR_BAD_COMMAND ||
         nError == ERROR_DEVICE_REMOVED || nError == ERROR_DEVICE_NOT_CONNECTED || nError == ERROR_FILE_NOT_FOUND;
}

SerialIoResult SerialResultOfError(DWORD nError) {
  return IsSerialDeviceGoneError(nError) ? SerialIoResult::kGone : SerialIoResult::kFailed;
}

CSerialReadAhead::CSerialReadAhead() { m_overlapped.hEvent = MakeManualResetEvent(); }

CSerialReadAhead::~CSerialReadAhead() {
  if (m_overlapped.hEvent != nullptr) CloseHandle(m_overlapped.hEvent);
}

SerialIoResult CSerialReadAhead::Collect(HANDLE hPort, bool bWait) {
  DWORD nRead = 0;
  // With bWait false this only asks; ERROR_IO_INCOMPLETE leaves m_bPending set so that a later
  // call asks again.
  if (!GetOverlappedResult(hPort, &m_overlapped, &nRead, bWait ? TRUE : FALSE)) {
    const DWORD nError = GetLastError();
    if (nError == ERROR_IO_INCOMPLETE) return SerialIoResult::kWouldBlock;
    m_bPending = false;
    // A purge or a cancel ends the request on purpose: nothing came.
    return nError == ERROR_OPERATION_ABORTED ? SerialIoResult::kOk : SerialResultOfError(nError);
  }
  m_bPending = false;
  // A read is only issued while the held range is empty, so replacing the range here loses no
  // bytes.
  m_nBegin = 0;
  m_nEnd = nRead;
  return SerialIoResult::kOk;
}

SerialIoResult CSerialReadAhead::Fill(HANDLE hPort) {
  // Two passes at most: a request that ended empty (its time limit) is followed by a new one.
  for (int nPass = 0; nPass < 2 && m_nBegin == m_nEnd; ++nPass) {
    if (m_bPending) {
      const SerialIoResult result = Collect(hPort, false);
      if (result != SerialIoResult::kOk) return result;
      continue;
    }
    // A finished read leaves the event set; clearing it first keeps Poll's waiter from waking on
    // the old request.
    ResetEvent(m_overlapped.hEvent);
    DWORD nRead = 0;
    if (ReadFile(hPort, m_arBuffer, kBufferSize, &nRead, &m_overlapped)) {
      m_nBegin = 0;
      m_nEnd = nRead;
      continue;
    }
    const DWORD nError = GetLastError();
    if (nError != ERROR_IO_PENDING) return SerialResultOfError(nError);
    m_bPending = true;
  }
  // After two passes the read may still be pending, or it may have ended empty both times; either
  // way nothing is held.
  return m_nBegin < m_nEnd ? SerialIoResult::kOk : SerialIoResult::kWouldBlock;
}

SerialIoResult CSerialReadAhead::Take(HANDLE hPort, uint8_t* pDest, size_t nMax, size_t& nCount) {
  nCount = 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  const SerialIoResult result = Fill(hPort);
  if (result != SerialIoResult::kOk) return result;
  // With 300 bytes held and nMax 100, 100 are copied and 200 stay for the next call; with nMax 0,
  // none are copied and the result is kWouldBlock.
  nCount = std::min(nMax, m_nEnd - m_nBegin);
  std::memcpy(pDest, m_arBuffer + m_nBegin, nCount);
  m_nBegin += nCount;
  return nCount > 0 ? SerialIoResult::kOk : SerialIoResult::kWouldBlock;
}

SerialIoResult CSerialReadAhead::Poll(HANDLE hPort, HANDLE& hWake) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // hWake is set before Fill, so it names the read's event even when Fill returns kOk.
  hWake = m_overlapped.hEvent;
  return Fill(hPort);
}

void CSerialReadAhead::Cancel(HANDLE hPort) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_bPending) {
    // Waiting for the result afterwards keeps the driver from writing into m_arBuffer after Cancel
    // returns.
    CancelIoEx(hPort, &m_overlapped);
    (void)Collect(hPort, true);
  }
}

void CSerialReadAhead::Discard() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_nBegin = m_nEnd = 0;
}

// One overlapped write and the bytes it sends; both must live until the driver is done with it.
struct CSerialWriteQueue::PendingWrite {
  OVERLAPPED overlapped{};
  std::vector<uint8_t> bytes;

  PendingWrite() { overlapped.hEvent = MakeManualResetEvent(); }
  ~PendingWrite() {
    if (overlapped.hEvent != nullptr) CloseHandle(overlapped.hEvent);
  }
  PendingWrite(const PendingWrite&) = delete;
  PendingWrite& operator=(const PendingWrite&) = delete;
};

void CSerialWriteQueue::Reap(HANDLE hPort) {
  while (!m_writes.empty()) {
    PendingWrite& write = *m_writes.front();
    DWORD nSent = 0;
    if (!GetOverlappedResult(hPort, &write.overlapped, &nSent, FALSE)) {
      const DWORD nError = GetLastError();
      // The oldest write is still running, and the later ones end after it, so they are left alone
      // too.
      if (nError == ERROR_IO_INCOMPLETE) return;
      // An aborted write was purged on purpose; anything else ends the writing.
      if (nError != ERROR_OPERATION_ABORTED && m_nFailure == ERROR_SUCCESS) m_nFailure = nError;
    }
    // A failed or aborted write still leaves the queue and gives its room back.
    m_nBytesInFlight -= write.bytes.size();
    m_writes.pop_front();
  }
}

SerialIoResult CSerialWriteQueue::Write(HANDLE hPort, const uint8_t* pBytes, size_t nCount, size_t& nWritten) {
  nWritten = 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  Reap(hPort);
  if (m_nFailure != ERROR_SUCCESS) return SerialResultOfError(m_nFailure);
  if (nCount == 0 || m_nBytesInFlight >= kMaxBytesInFlight) return SerialIoResult::kWouldBlock;
  auto pWrite = std::make_shared<PendingWrite>();
  if (pWrite->overlapped.hEvent == nullptr) return SerialIoResult::kFailed;
  // With 60000 bytes in flight and 10000 asked, 5536 are taken, and nWritten tells the caller to
  // send the rest later.
  const size_t nTake = std::min(nCount, kMaxBytesInFlight - m_nBytesInFlight);
  // The bytes are copied because the driver reads them after Write returns.
  pWrite->bytes.assign(pBytes, pBytes + nTake);
  if (!WriteFile(hPort, pWrite->bytes.data(), static_cast<DWORD>(nTake), nullptr, &pWrite->overlapped)) {
    const DWORD nError = GetLastError();
    if (nError != ERROR_IO_PENDING) return SerialResultOfError(nError);
  }
  // Ended at once or pending: either way the driver has it now, in order behind the others.
  m_writes.push_back(std::move(pWrite));
  m_nBytesInFlight += nTake;
  nWritten = nTake;
  return SerialIoResult::kOk;
}

SerialIoResult CSerialWriteQueue::Poll(HANDLE hPort, std::shared_ptr<PendingWrite>& pWait, HANDLE& hWake) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Reap(hPort);
  if (m_nBytesInFlight < kMaxBytesInFlight || m_nFailure != ERROR_SUCCESS) return SerialIoResult::kOk;
  // The oldest write ends first, so its event is the earliest sign of freed room; the shared_ptr
  // keeps that event open after the lock is released.
  pWait = m_writes.front();
  hWake = pWait->overlapped.hEvent;
  return SerialIoResult::kWouldBlock;
}

SerialIoResult CSerialWriteQueue::Finish(HANDLE hPort, bool bCancel) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // With a null OVERLAPPED, CancelIoEx cancels every request on the handle, reads included, not
  // only these writes.
  if (bCancel && !m_writes.empty()) CancelIoEx(hPort, nullptr);
  while (!m_writes.empty()) {
    const std::shared_ptr<PendingWrite> pLast = m_writes.back();
    // The lock is dropped during the wait so other calls can run, and pLast keeps its write alive
    // even if Reap pops it meanwhile.
    lock.unlock();
    WaitForSingleObject(pLast->overlapped.hEvent, INFINITE);
    lock.lock();
    // Since writes end in order, the newest one ending lets Reap empty the queue; the loop covers
    // writes queued during the wait.
    Reap(hPort);
  }
  const DWORD nFailure = m_nFailure;
  // Cleared so that the next round of writes starts without the old failure.
  m_nFailure = ERROR_SUCCESS;
  return nFailure == ERROR_SUCCESS ? SerialIoResult::kOk : SerialResultOfError(nFailure);
}
