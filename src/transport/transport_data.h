// The two ring buffers between a connector's threads and its caller, with the latched transport
// status. Each ring has one producer and one consumer and takes no lock; a store into the receive
// ring also wakes a caller blocked in WaitForReceivedBytes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CCommunicationParameters;

// Latched transport status: once it leaves OK it stays for the life of the transport data.
enum TransportStatus : uint32_t {
  kTransportStatusOk = 1,
  kTransportStatusReceiveOverflow = 2,
  kTransportStatusTransmitOverflow = 3,
};

// Called with each chunk of received bytes, in order, after the chunk was stored: on a receive
// thread, or on the caller's thread while a UART connector's caller reads the port in its wait.
using ReceiveCallback = void (*)(void* pContext, const uint8_t* pBytes, uint32_t nCount);

// The message Receive gives for a status: "" for OK, "RxOverflow", else "RxUnknownError".
std::string ReceiveStatusText(uint32_t nStatus);

class CTransportData {
 public:
  // Capacities in bytes. Positions are the 32-bit totals modulo the capacity, so a capacity must
  // be a power of two; a capacity that is not, or a failed allocation, leaves that ring without a
  // buffer (HasBuffers is false, and every store into it overflows).
  CTransportData(uint32_t nReceiveCapacity, uint32_t nTransmitCapacity);
  virtual ~CTransportData();
  CTransportData(const CTransportData&) = delete;
  CTransportData& operator=(const CTransportData&) = delete;

  bool HasBuffers() const { return m_pReceiveBuffer != nullptr && m_pTransmitBuffer != nullptr; }
  uint32_t GetStatus() const { return m_nStatus.load(std::memory_order_acquire); }
  // The transmit overflow text; safe to read once GetStatus reported the transmit overflow.
  const std::string& GetLastErrorText() const { return m_strLastError; }
  uint32_t GetReceiveCapacity() const { return m_nReceiveCapacity; }
  uint32_t GetTransmitCapacity() const { return m_nMaxTxQueueSize; }

  // Set before the receive threads start; read by them.
  void SetReceiveCallback(ReceiveCallback pCallback, void* pContext);
  ReceiveCallback GetReceiveCallback() const { return m_pCallback; }
  void* GetCallbackContext() const { return m_pCallbackContext; }
  void SetParameters(const CCommunicationParameters* pParameters) { m_pParameters = pParameters; }
  const CCommunicationParameters* GetParameters() const { return m_pParameters; }

  // Producer side of the receive ring (one receive thread). Stores all bytes or none: a chunk
  // that would fill the ring to its capacity latches the receive overflow. Returns the status.
  uint32_t StoreReceivedBytes(const uint8_t* pBytes, uint32_t nCount);
  // Stores the chunk, then hands it to the callback (when set) in pieces of at most nPieceSize
  // bytes. Returns the status; the callback is not called when the store failed.
  uint32_t DeliverReceivedBytes(const uint8_t* pBytes, uint32_t nCount, uint32_t nPieceSize);
  // Consumer side: copies up to nMax waiting bytes; with bPeek they stay waiting. nCount is 0
  // when the status is not OK. Returns the status.
  uint32_t ReadReceivedBytes(uint8_t* pDest, uint32_t nMax, uint32_t& nCount, bool bPeek);
  // Blocks up to nMilliseconds: true as soon as bytes are waiting or the status has latched an
  // error (Receive then reports it); false at the deadline or, with nothing waiting, once
  // EndReceiveWaits was called. Never loses a store made between a check and the wait.
  bool WaitForReceivedBytes(uint32_t nMilliseconds);
  // No more bytes will come (the receive threads ended or are stopping): waiters return at once.
  void EndReceiveWaits();
  // True when bytes are waiting or the status has latched an error: a wait would return at once.
  bool HasReceivedBytesOrError() const { return ReceivedBytesWaiting() || GetStatus() != kTransportStatusOk; }
  bool HasReceiveEnded();

  // Producer side of the transmit ring (the caller of Transmit). Stores all bytes or none; the
  // ring may be filled to its full capacity. Returns the status.
  uint32_t StoreBytesForTransmission(const uint8_t* pBytes, uint32_t nCount);
  // Consumer side (the writer thread): takes up to nMax bytes to send. Returns the status.
  uint32_t GetBytesForTransmission(uint8_t* pDest, uint32_t nMax, uint32_t& nCount);
  // Consumer side for a sender that may take fewer bytes than are waiting: points at the waiting
  // bytes up to the ring's end (0 when none or the status is not OK); CommitTransmittedBytes then
  // consumes the first nCount of them (at most what Peek reported).
  uint32_t PeekBytesForTransmission(const uint8_t*& pBytes) const;
  void CommitTransmittedBytes(uint32_t nCount);
  // Totals of the transmit ring, for deciding when everything queued has gone out.
  uint32_t GetNumBytesWritten() const { return m_nNumBytesWritten.load(std::memory_order_acquire); }
  uint32_t GetNumBytesSentToUART() const { return m_nNumBytesSentToUART.load(std::memory_order_acquire); }

 private:
  // Moves the status from OK to nStatus; returns the status now in force.
  uint32_t Latch(uint32_t nStatus);
  bool ReceivedBytesWaiting() const;

  ReceiveCallback m_pCallback = nullptr;
  void* m_pCallbackContext = nullptr;
  std::atomic<uint32_t> m_nStatus{kTransportStatusOk};
  std::string m_strLastError;

  // Each total is written by one side only; release/acquire order the buffer bytes with it.
  std::atomic<uint32_t> m_nNumBytesReceived{0};
  std::atomic<uint32_t> m_nNumBytesRead{0};
  std::atomic<uint32_t> m_nNumBytesWritten{0};
  std::atomic<uint32_t> m_nNumBytesSentToUART{0};

  std::unique_ptr<uint8_t[]> m_pReceiveBuffer;
  std::unique_ptr<uint8_t[]> m_pTransmitBuffer;
  uint32_t m_nReceiveCapacity = 0;
  uint32_t m_nMaxTxQueueSize = 0;
  const CCommunicationParameters* m_pParameters = nullptr;

  // Wake-up of receive waiters only; the ring itself is not guarded by it.
  std::mutex m_waitMutex;
  std::condition_variable m_receivedSignal;
  bool m_bReceiveEnded = false;
};
