// The overlapped requests behind a Win32 serial port: one read kept in flight whose bytes are
// handed out by later non-blocking reads, and writes kept in flight in order. Readiness comes
// from the requests' own events; the comm events are watched beside them (serial_line_watch.h),
// since drivers that cannot watch the line (a pseudo-terminal under a compatibility layer)
// still complete reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/serial_port.h"
#include "platform/win32/windows_api.h"

// True for the errors of a device that vanished (an unplugged USB adapter).
bool IsSerialDeviceGoneError(DWORD nError);
SerialIoResult SerialResultOfError(DWORD nError);

// Received bytes: a read request is kept in flight; what it brings is held here until taken.
// Every call is safe from any thread.
class CSerialReadAhead {
 public:
  static constexpr size_t kBufferSize = 1024;  // enough for the largest HCI event in one go

  CSerialReadAhead();
  ~CSerialReadAhead();
  CSerialReadAhead(const CSerialReadAhead&) = delete;
  CSerialReadAhead& operator=(const CSerialReadAhead&) = delete;

  bool IsUsable() const { return m_overlapped.hEvent != nullptr; }
  // Non-blocking: kOk with nCount > 0, kWouldBlock, kGone or kFailed.
  SerialIoResult Take(HANDLE hPort, uint8_t* pDest, size_t nMax, size_t& nCount);
  // kOk when bytes are held; kWouldBlock with hWake the event that the request in flight sets
  // when it ends; kGone or kFailed.
  SerialIoResult Poll(HANDLE hPort, HANDLE& hWake);
  // Cancels the request in flight and waits until the driver is done with the buffer.
  void Cancel(HANDLE hPort);
  // Drops the bytes held (after a purge of the driver's input).
  void Discard();

 private:
  // With m_mutex held.
  SerialIoResult Fill(HANDLE hPort);
  SerialIoResult Collect(HANDLE hPort, bool bWait);

  std::mutex m_mutex;
  OVERLAPPED m_overlapped{};
  bool m_bPending = false;
  uint8_t m_arBuffer[kBufferSize];
  size_t m_nBegin = 0;  // held bytes are m_arBuffer[m_nBegin, m_nEnd)
  size_t m_nEnd = 0;
};

// Bytes handed to the driver and not yet sent. Every call is safe from any thread.
class CSerialWriteQueue {
 public:
  static constexpr size_t kMaxBytesInFlight = 65536;  // more and Write says "no room"

  // Non-blocking: hands up to the free room to the driver as one overlapped write.
  SerialIoResult Write(HANDLE hPort, const uint8_t* pBytes, size_t nCount, size_t& nWritten);
  // kOk when there is room (or a failure the next Write reports); else kWouldBlock with pWait
  // the oldest write, whose event is set when it ends (held so the event stays alive).
  struct PendingWrite;
  SerialIoResult Poll(HANDLE hPort, std::shared_ptr<PendingWrite>& pWait, HANDLE& hWake);
  // Waits for every write in flight to end; with bCancel they are cancelled first. The result
  // is the first failure since the last Finish, kOk when none.
  SerialIoResult Finish(HANDLE hPort, bool bCancel);

 private:
  // With m_mutex held: takes finished writes off the front (the driver ends them in order).
  void Reap(HANDLE hPort);

  std::mutex m_mutex;
  std::deque<std::shared_ptr<PendingWrite>> m_writes;
  size_t m_nBytesInFlight = 0;
  DWORD m_nFailure = ERROR_SUCCESS;
};
