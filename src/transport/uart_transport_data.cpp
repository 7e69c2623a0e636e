/*
 * Implements the writer's wake-up, the stop signal and the drain record, all guarded by one mutex.
 * Transmit raises the writer event and the writer waits on it. After each pass, the writer reports
 * the running total it saw drained. WaitForTransmitComplete compares that total with the written
 * total at the moment of its call. SignalStop additionally stops the port turns and releases
 * receive waits.
 */
#include "transport/uart_transport_data.h"

#include <chrono>

CUARTTransportData::CUARTTransportData() : CTransportData(kReceiveCapacity, kTransmitCapacity) {}

void CUARTTransportData::SignalWriter() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bWriterEvent = true;
  }
  m_writerSignal.notify_one();
}

bool CUARTTransportData::WaitForWriterWork() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_writerSignal.wait(lock, [this] { return m_bWriterEvent || m_bStopping; });
  // Cleared on wake, so every signal sent before this point collapses into one pass.
  m_bWriterEvent = false;
  return !m_bStopping;
}

void CUARTTransportData::SignalStop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStopping = true;
  }
  m_writerSignal.notify_all();
  m_turns.Stop();
  EndReceiveWaits();
}

bool CUARTTransportData::IsStopping() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bStopping;
}

void CUARTTransportData::MarkDrained(uint32_t nNumBytesSent) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Overwritten rather than added, because the argument is already a running transmit total.
    m_nNumBytesDrained = nNumBytesSent;
  }
  m_drainedSignal.notify_all();
}

void CUARTTransportData::EndWriter() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bWriterEnded = true;
  }
  m_drainedSignal.notify_all();
}

bool CUARTTransportData::HasWriterEnded() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bWriterEnded;
}

bool CUARTTransportData::WaitForTransmitComplete(uint32_t nMilliseconds) {
  // Read before waiting, so bytes queued after the call are not waited for.
  const uint32_t nTarget = GetNumBytesWritten();
  std::unique_lock<std::mutex> lock(m_mutex);
  // Totals wrap at 2^32; the signed difference orders them while they are within 2^31.
  const auto drained = [this, nTarget] { return static_cast<int32_t>(m_nNumBytesDrained - nTarget) >= 0; };
  if (!drained()) {
    // Bytes Transmit wrote itself have not been drained yet: only a writer pass does that.
    m_bWriterEvent = true;
    m_writerSignal.notify_one();
  }
  // Stops early when the writer has ended or the status is latched, since no further drain can
  // come. The result still reports only whether the target was drained.
  m_drainedSignal.wait_for(lock, std::chrono::milliseconds(nMilliseconds),
                           [&] { return drained() || m_bWriterEnded || GetStatus() != kTransportStatusOk; });
  return drained();
}
