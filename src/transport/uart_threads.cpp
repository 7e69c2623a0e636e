#include "transport/uart_threads.h"

#include <vector>

namespace {

// Bytes taken per read: enough for the largest HCI event in one go.
constexpr size_t kReadBufferSize = 1024;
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
  // A stop purges the output to free a drain held up by flow control: those bytes never went.
  if (port.Drain() != SerialIoResult::kOk || data.IsStopping()) {
    return false;
  }
  data.MarkDrained(data.GetNumBytesSentToUART());
  return true;
}

}  // namespace

void RunUartReader(CSerialPort& port, CUARTTransportData& data, uint32_t nReadPieceSize) {
  // A stop-and-wait protocol waits on every reply: the reader must run as soon as bytes arrive.
  TryRaiseCurrentThreadPriority();
  uint8_t arBuffer[kReadBufferSize];
  for (;;) {
    const SerialIoResult ready = port.WaitReady(false, kWaitWithoutLimit);
    if (ready == SerialIoResult::kTimeout) {
      continue;
    }
    if (ready != SerialIoResult::kOk) {
      break;  // stopped, hung up or failed
    }
    size_t nCount = 0;
    const SerialIoResult result = port.Read(arBuffer, sizeof arBuffer, nCount);
    if (result == SerialIoResult::kWouldBlock) {
      continue;
    }
    if (result != SerialIoResult::kOk ||
        data.DeliverReceivedBytes(arBuffer, static_cast<uint32_t>(nCount), nReadPieceSize) !=
            kTransportStatusOk) {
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
