// Who uses the port, from which thread. A caller blocked in WaitForReceivedBytes reads the port
// itself, taking the read turn from the reader thread: a reply then wakes the caller directly
// instead of waking the reader, which would have to wake the caller. Transmit writes from the
// caller's thread while nothing is queued before its bytes, taking the write turn from the writer
// thread. Each read or write happens under its turn's lock, so bytes are stored (and handed to the
// receive callback) and sent in the order they come, none lost or doubled.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/serial_port.h"
#include "transport/transport_data.h"

class CUartPortTurns {
 public:
  static constexpr size_t kReadBufferSize = 1024;  // enough for the largest HCI event in one go

  explicit CUartPortTurns(CTransportData& data);

  // Before the threads start: the port, and the piece size for the receive callback.
  void Attach(std::shared_ptr<CSerialPort> pPort, uint32_t nReadPieceSize);
  // No more turns for callers; a parked reader thread wakes and ends.
  void Stop();
  // After the threads were told to stop: waits for a caller still reading the port to leave it
  // (the port's stop signal ends its wait) and drops the port.
  void Detach();

  // Reader thread: blocks while a caller has the read turn, and for a short while after it left
  // (a caller that just waited usually waits again at once); false once stopped.
  bool WaitForReaderTurn();
  enum class ReadResult { kStored, kNothing, kNotYourTurn, kEnded };
  // Reader thread: reads what the port holds into the receive ring, unless a caller has the turn.
  // kEnded on a failed or vanished port, or a store refused by the ring.
  ReadResult ReadAsReader(CSerialPort& port);

  // Caller: the connector's WaitForReceivedBytes, reading the port itself while it waits. Falls
  // back to the transport data's wait when callers may not read (stopping, detached, the reader
  // ended) or the port failed, which it leaves to the reader thread to find and end on.
  bool WaitForReceivedBytes(uint32_t nMilliseconds);

  // Caller, after queueing bytes: sends what the transmit ring holds from the calling thread
  // when the writer thread is not sending. True when nothing is left for the writer.
  bool TrySendQueuedBytes();
  // Writer thread: the write turn, held while it sends.
  std::unique_lock<std::mutex> TakeWriteTurn() { return std::unique_lock<std::mutex>(m_writeMutex); }

 private:
  using Clock = std::chrono::steady_clock;

  std::shared_ptr<CSerialPort> EnterCallerTurn();
  void LeaveCallerTurn(bool bHandBackNow);
  ReadResult ReadAsCaller(CSerialPort& port);
  // With m_mutex held: one non-blocking read, stored and handed to the callback.
  ReadResult ReadAndDeliver(CSerialPort& port);
  bool ReaderParked() const;

  CTransportData& m_data;
  std::mutex m_mutex;  // the read turn; held for every port read and the store that follows
  std::condition_variable m_signal;
  std::shared_ptr<CSerialPort> m_pPort;
  uint32_t m_nReadPieceSize = 1;
  bool m_bStopped = false;
  bool m_bCallerReading = false;
  bool m_bReaderSleeping = false;    // the reader waits, without a deadline, for the caller to leave
  Clock::time_point m_callerLeft{};  // when the caller last gave the read turn back
  uint8_t m_arReadBuffer[kReadBufferSize];

  std::mutex m_writeMutex;  // the write turn
};
