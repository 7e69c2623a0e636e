// The UART connector's transport data: the rings plus the writer's wake-up, the stop signal and
// the record of what the writer has handed to the driver and seen drained.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "transport/transport_data.h"
#include "transport/uart_port_turns.h"

class CUARTTransportData : public CTransportData {
 public:
  static constexpr uint32_t kReceiveCapacity = 65536;
  static constexpr uint32_t kTransmitCapacity = 65536;

  CUARTTransportData();

  // Transmit side: bytes were queued. Like an auto-reset event: several signals before the
  // writer wakes count as one.
  void SignalWriter();
  // Writer side: blocks until signalled; false, at once, once stopping.
  bool WaitForWriterWork();
  // Ends the writer's waits, every receive wait and the port turns; stays for the life of this
  // object.
  void SignalStop();
  bool IsStopping();

  // Writer side: every byte up to this transmit total has been handed over and drained.
  void MarkDrained(uint32_t nNumBytesSent);
  // Writer side: the writer ended; bytes not yet drained never will be.
  void EndWriter();
  bool HasWriterEnded();
  // True once everything queued before the call has been drained; false at the deadline, or at
  // once when it never can be (writer ended, transport status latched). Bytes that Transmit sent
  // itself are drained by a writer pass that this asks for.
  bool WaitForTransmitComplete(uint32_t nMilliseconds);

  CUartPortTurns& Turns() { return m_turns; }

 private:
  std::mutex m_mutex;
  std::condition_variable m_writerSignal;
  std::condition_variable m_drainedSignal;
  bool m_bWriterEvent = false;
  bool m_bStopping = false;
  bool m_bWriterEnded = false;
  uint32_t m_nNumBytesDrained = 0;
  CUartPortTurns m_turns{*this};
};
