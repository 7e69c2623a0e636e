#include "transport/uart_threads.h"

#include <vector>

namespace {

// Bytes taken from the transmit ring per write.
constexpr uint32_t kWriteChunkSize = 4096;
constexpr int kWaitWithoutLimit = -1;

// Writes all bytes, waiting for room as needed. False on stop or a failed port.
bool WriteAll(CSerialPort& port, const uint8_t* pBytes, size_t nCount) {
  size_t nDone = 0;
  while (nDone < nCount) {
    size_t nWritten = 0;
    const SerialIoResult result = port.Write(pBytes + nDone, nCount - nDone, nWritten);
    nDone += nWritten;
    if (result == SerialIoResult::kOk) {
      continue;
    }
    if (result != SerialIoResult::kWouldBlock) {
      return false;
    }
    const SerialIoResult ready = port.WaitReady(true, kWaitWithoutLimit);
    if (ready != SerialIoResult::kOk && ready != SerialIoResult::kTimeout) {
      return false;
    }
  }
  return true;
}

// One writer pass: empties the transmit ring, then waits for the driver to send it all.
// False when the writer has to end.
bool SendQueuedBytes(CSerialPort& port, CUARTTransportData& data, std::vector<uint8_t>& buffer) {
  {
    // Transmit does not write past us while we hold the turn, so the bytes keep their order.
    const std::unique_lock<std::mutex> turn = data.Turns().TakeWriteTurn();
    for (;;) {
      uint32_t nCount = 0;
      if (data.GetBytesForTransmission(buffer.data(), kWriteChunkSize, nCount) != kTransportStatusOk) {
        return true;  // a latched status moves no bytes; waiters learn it from the status
      }
      if (nCount == 0) {
        break;
      }
      if (!WriteAll(port, buffer.data(), nCount)) {
        return false;
      }
    }
  }
  // Everything up to this total was written before the drain starts, by us or by Transmit.
  const uint32_t nSent = data.GetNumBytesSentToUART();
  // A stop purges the output to free a drain held up by flow control: those bytes never went.
  if (port.Drain() != SerialIoResult::kOk || data.IsStopping()) {
    return false;
  }
  data.MarkDrained(nSent);
  return true;
}

}  // namespace

void RunUartReader(CSerialPort& port, CUARTTransportData& data) {
  // Bytes nobody waits for must reach the ring (and the callback) as soon as they arrive.
  TryRaiseCurrentThreadPriority();
  CUartPortTurns& turns = data.Turns();
  // While a caller has the read turn the reader stays out of the port, so only one of them wakes.
  while (turns.WaitForReaderTurn()) {
    const SerialIoResult ready = port.WaitReady(false, kWaitWithoutLimit);
    if (ready == SerialIoResult::kTimeout) {
      continue;
    }
    if (ready != SerialIoResult::kOk) {
      break;  // stopped, hung up or failed
    }
    if (turns.ReadAsReader(port) == CUartPortTurns::ReadResult::kEnded) {
      break;
    }
  }
  data.EndReceiveWaits();
}

void RunUartWriter(CSerialPort& port, CUARTTransportData& data) {
  TryRaiseCurrentThreadPriority();
  std::vector<uint8_t> buffer(kWriteChunkSize);
  while (data.WaitForWriterWork() && SendQueuedBytes(port, data, buffer)) {
  }
  data.EndWriter();
}
