#include "transport/uart_port_turns.h"

#include <algorithm>
#include <climits>

namespace {

// How long the reader thread leaves the port to a caller that has just given the read turn back.
// A stop-and-wait caller waits again within microseconds; taking the turn back at once would wake
// the reader for every reply. Short enough that bytes nobody waits for still reach the ring and
// the callback long before the driver's input queue could fill, even at 3 Mbaud.
constexpr std::chrono::milliseconds kReaderLinger{2};

// poll() takes an int: a longer wait is cut into passes.
constexpr int64_t kLongestPortWaitMs = INT_MAX;

}  // namespace

CUartPortTurns::CUartPortTurns(CTransportData& data) : m_data(data) {}

void CUartPortTurns::Attach(std::shared_ptr<CSerialPort> pPort, uint32_t nReadPieceSize) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pPort = std::move(pPort);
  m_nReadPieceSize = nReadPieceSize;
}

void CUartPortTurns::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStopped = true;
  }
  m_signal.notify_all();
}

void CUartPortTurns::Detach() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_bStopped = true;
  if (m_bCallerReading && m_pPort) {
    m_pPort->SignalStop();  // normally raised already; a caller must not hold up the release
  }
  m_signal.wait(lock, [this] { return !m_bCallerReading; });
  m_pPort.reset();
}

bool CUartPortTurns::ReaderParked() const { return m_bCallerReading || Clock::now() < m_callerLeft + kReaderLinger; }

bool CUartPortTurns::WaitForReaderTurn() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_bStopped && ReaderParked()) {
    if (m_bCallerReading) {
      // However long the caller waits, the reader sleeps: the caller wakes it when it leaves.
      m_bReaderSleeping = true;
      m_signal.wait(lock);
      m_bReaderSleeping = false;
    } else {
      m_signal.wait_until(lock, m_callerLeft + kReaderLinger);
    }
  }
  return !m_bStopped;
}

CUartPortTurns::ReadResult CUartPortTurns::ReadAndDeliver(CSerialPort& port) {
  size_t nCount = 0;
  const SerialIoResult result = port.Read(m_arReadBuffer, sizeof m_arReadBuffer, nCount);
  if (result == SerialIoResult::kWouldBlock) {
    return ReadResult::kNothing;
  }
  if (result != SerialIoResult::kOk || m_data.DeliverReceivedBytes(m_arReadBuffer, static_cast<uint32_t>(nCount),
                                                                   m_nReadPieceSize) != kTransportStatusOk) {
    return ReadResult::kEnded;
  }
  return ReadResult::kStored;
}

CUartPortTurns::ReadResult CUartPortTurns::ReadAsReader(CSerialPort& port) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (ReaderParked()) {
    return ReadResult::kNotYourTurn;
  }
  return ReadAndDeliver(port);
}

CUartPortTurns::ReadResult CUartPortTurns::ReadAsCaller(CSerialPort& port) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return ReadAndDeliver(port);
}

std::shared_ptr<CSerialPort> CUartPortTurns::EnterCallerTurn() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Once the reader has ended nothing more is received, as before: the port is not read again.
  if (m_bStopped || !m_pPort || m_data.HasReceiveEnded()) {
    return nullptr;
  }
  m_bCallerReading = true;
  return m_pPort;
}

void CUartPortTurns::LeaveCallerTurn(bool bHandBackNow) {
  bool bWake = bHandBackNow;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bCallerReading = false;
    m_callerLeft = bHandBackNow ? Clock::time_point{} : Clock::now();
    bWake = bWake || m_bStopped || m_bReaderSleeping;
  }
  // Wakes a reader asleep for the whole turn (it then lingers on a timed wait) or one that must
  // take over at once, and a waiting Detach.
  if (bWake) {
    m_signal.notify_all();
  }
}

bool CUartPortTurns::WaitForReceivedBytes(uint32_t nMilliseconds) {
  if (m_data.HasReceivedBytesOrError()) {
    return true;
  }
  const std::shared_ptr<CSerialPort> pPort = EnterCallerTurn();
  if (!pPort) {
    return m_data.WaitForReceivedBytes(nMilliseconds);
  }
  // The reader may have stored bytes just before the turn passed to us.
  if (m_data.HasReceivedBytesOrError()) {
    LeaveCallerTurn(false);
    return true;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nMilliseconds);
  const auto remainingMs = [&deadline] {
    // Rounded up: the wait must not end before its deadline.
    const auto remaining = deadline - Clock::now() + std::chrono::microseconds(999);
    return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(remaining).count());
  };
  for (;;) {
    // A zero wait still looks once, so bytes already in the port are not missed.
    const SerialIoResult ready = pPort->WaitReady(false, static_cast<int>(std::min(remainingMs(), kLongestPortWaitMs)));
    if (ready == SerialIoResult::kTimeout) {
      if (remainingMs() > 0) {
        continue;  // a wait cut into passes
      }
      LeaveCallerTurn(false);
      return false;
    }
    if (ready != SerialIoResult::kOk) {
      break;  // stopped, hung up or failed
    }
    const ReadResult result = ReadAsCaller(*pPort);
    if (result == ReadResult::kStored) {
      LeaveCallerTurn(false);
      return true;
    }
    if (result == ReadResult::kEnded) {
      break;
    }
  }
  // The reader thread takes over at once: it finds the same end and releases every waiter.
  LeaveCallerTurn(true);
  return m_data.WaitForReceivedBytes(static_cast<uint32_t>(std::min<int64_t>(remainingMs(), UINT32_MAX)));
}

bool CUartPortTurns::TrySendQueuedBytes() {
  std::shared_ptr<CSerialPort> pPort;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bStopped || !m_pPort) {
      return false;
    }
    pPort = m_pPort;
  }
  std::unique_lock<std::mutex> turn(m_writeMutex, std::try_to_lock);
  if (!turn.owns_lock()) {
    return false;  // the writer is sending: it goes on with these bytes after its own
  }
  for (;;) {
    const uint8_t* pBytes = nullptr;
    const uint32_t nWaiting = m_data.PeekBytesForTransmission(pBytes);
    if (nWaiting == 0) {
      return m_data.GetStatus() == kTransportStatusOk;
    }
    size_t nWritten = 0;
    const SerialIoResult result = pPort->Write(pBytes, nWaiting, nWritten);
    m_data.CommitTransmittedBytes(static_cast<uint32_t>(nWritten));
    // No room, or a failure: the writer waits for room, or finds the failure and ends on it.
    if (result != SerialIoResult::kOk) {
      return false;
    }
  }
}
