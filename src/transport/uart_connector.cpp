#include "transport/uart_connector.h"

#include <chrono>
#include <new>
#include <system_error>
#include <vector>

#include "formats/error_text.h"
#include "formats/number_text.h"
#include "transport/uart_line_settings.h"
#include "transport/uart_threads.h"

namespace {

// The HCI command packet type: what every packet sent to the chip starts with by default.
constexpr uint8_t kDefaultTransmitPrefix = 0x01;
constexpr size_t kMaxTransmitPrefixBytes = 128;
constexpr int32_t kMinReadPieceSize = 1;
constexpr int32_t kMaxReadPieceSize = 1024;
// How long the threads may take to end before the connector lets them go.
constexpr std::chrono::milliseconds kThreadStopBound{20000};
// A writer still busy after this is held in tcdrain by flow control: purging frees it.
constexpr std::chrono::milliseconds kWriterDrainGrace{100};

// DTR handshake has no terminal counterpart and keeps the line up; RTS handshake is CRTSCTS,
// where the driver drives RTS, and toggle is not offered, so both leave RTS alone.
ModemLineChange DtrChange(uint32_t nMode) {
  return nMode == kLineDisable ? ModemLineChange::kLower : ModemLineChange::kRaise;
}
ModemLineChange RtsChange(uint32_t nMode) {
  switch (nMode) {
    case kLineDisable:
      return ModemLineChange::kLower;
    case kLineEnable:
      return ModemLineChange::kRaise;
    default:
      return ModemLineChange::kLeave;
  }
}

std::string MakeTransmitPrefix(const std::string& strValue, std::unique_ptr<MemoryBlock>& pPrefix) {
  pPrefix.reset();
  std::string strUpper;
  for (char c : strValue) {
    strUpper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (strUpper == "NONE") {
    return "";
  }
  if (strValue.empty()) {
    pPrefix = std::make_unique<MemoryBlock>(&kDefaultTransmitPrefix, 1);
    return "";
  }
  uint8_t arBytes[kMaxTransmitPrefixBytes];
  size_t nCount = 0;
  if (!ParseHexByteList(strValue, arBytes, sizeof arBytes, nCount)) {
    return "Failed to parse TXPREFIXBYTES space-separated hex sequence " + strValue;
  }
  pPrefix = std::make_unique<MemoryBlock>(arBytes, nCount);
  return "";
}

uint32_t ReadPieceSize(const CCommunicationParameters& parameters) {
  const int32_t n = parameters.GetIntParameter("RX_THREAD_SIZE", kMinReadPieceSize);
  return static_cast<uint32_t>(n >= kMinReadPieceSize && n <= kMaxReadPieceSize ? n : kMinReadPieceSize);
}

// The connector keeps the parameters as given, with the rate actually used written in when
// BAUDRATE was absent or unreadable.
std::string MakeOwnParameters(const CCommunicationParameters& given, uint32_t nBaudRate,
                              std::unique_ptr<CCommunicationParameters>& pOwn) {
  pOwn = std::make_unique<CCommunicationParameters>(given);
  if (given.GetIntParameter("BAUDRATE", 0) != 0) {
    return "";
  }
  return pOwn->ReplaceParameter("BAUDRATE", std::to_string(nBaudRate));
}

template <typename Body>
bool StartWorker(std::thread& thread, std::future<void>& ended, Body body) {
  try {
    std::promise<void> promise;
    ended = promise.get_future();
    thread = std::thread([body, promise = std::move(promise)]() mutable {
      body();
      promise.set_value();
    });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

CUARTConnector::CUARTConnector() = default;

CUARTConnector::~CUARTConnector() { Teardown(); }

std::string CUARTConnector::Connect(const CCommunicationParameters& parameters, ReceiveCallback pCallback,
                                    void* pContext) {
  if (IsConnected()) {
    return "Already connected!";
  }
  m_pData.reset(new (std::nothrow) CUARTTransportData());
  // A ring that could not be allocated is as fatal as the object itself.
  if (!m_pData || !m_pData->HasBuffers()) {
    return "Out of memory allocating buffers!";
  }
  std::string strError = OpenAndProgramPort(parameters);
  if (strError.empty() && !m_bTxPrefixDeleted) {
    strError = MakeTransmitPrefix(parameters.GetStringParameter("TXPREFIXBYTES", ""), m_pTxPrefix);
  }
  if (strError.empty()) {
    m_pData->SetReceiveCallback(pCallback, pContext);
    strError = MakeOwnParameters(parameters, LineSettingsFrom(parameters).nBaudRate, m_pParameters);
  }
  if (strError.empty()) {
    m_pData->SetParameters(m_pParameters.get());
    strError = StartThreads(ReadPieceSize(parameters));
  }
  if (!strError.empty()) {
    m_pParameters.reset();
    if (m_pData) {
      m_pData->SetParameters(nullptr);
    }
    m_pPort.reset();  // closes it: a failed connect keeps nobody else off the port
  }
  return strError;
}

std::string CUARTConnector::OpenAndProgramPort(const CCommunicationParameters& parameters) {
  m_pPort = std::make_shared<CSerialPort>();
  if (!m_pPort->Open(parameters.GetPortName())) {
    return WithDetailLine(m_pPort->FailureCause(), "Failed to open the specified port!");
  }
  if (!m_pPort->KeepOriginalTimeouts()) {
    return "Failed to determine original port timeout settings!";
  }
  if (!m_pPort->ReadLineSettings()) {
    return WithDetailLine(m_pPort->FailureCause(), "Failed to determine original DCB settings!");
  }
  const SerialLineSettings settings = LineSettingsFrom(parameters);
  if (!m_pPort->ApplyLineSettings(settings) ||
      !m_pPort->ChangeModemLines(DtrChange(settings.nDtrControl), RtsChange(settings.nRtsControl))) {
    return "Failed to set new comm settings!";
  }
  if (!m_pPort->ApplyTimeouts(settings)) {
    return "Failed to set new timeouts!";
  }
  m_pPort->RequestLowLatency();
  if (!m_pPort->ChangeModemLines(ModemLineChange::kRaise, ModemLineChange::kLeave)) {
    return "Failed to raise DTR";
  }
  return "";
}

std::string CUARTConnector::StartThreads(uint32_t nReadPieceSize) {
  const std::shared_ptr<CSerialPort> pPort = m_pPort;
  const std::shared_ptr<CUARTTransportData> pData = m_pData;
  pData->Turns().Attach(pPort, nReadPieceSize);
  const bool bReader = StartWorker(m_reader.thread, m_reader.ended, [pPort, pData] { RunUartReader(*pPort, *pData); });
  const bool bWriter =
      bReader && StartWorker(m_writer.thread, m_writer.ended, [pPort, pData] { RunUartWriter(*pPort, *pData); });
  if (!bWriter) {
    StopThreads();
    return "Failed to start worker threads";
  }
  return "";
}

bool CUARTConnector::StopThreads() {
  if (!m_reader.thread.joinable() && !m_writer.thread.joinable()) {
    return true;
  }
  m_pData->SignalStop();
  m_pPort->SignalStop();
  const auto deadline = std::chrono::steady_clock::now() + kThreadStopBound;
  if (m_writer.thread.joinable() && m_writer.ended.wait_for(kWriterDrainGrace) != std::future_status::ready) {
    m_pPort->PurgeOutput();
  }
  bool bAllEnded = true;
  for (WorkerThread* pWorker : {&m_reader, &m_writer}) {
    if (!pWorker->thread.joinable()) {
      continue;
    }
    if (pWorker->ended.wait_until(deadline) == std::future_status::ready) {
      pWorker->thread.join();
    } else {
      pWorker->thread.detach();  // it holds its own references; better a leak than a crash
      bAllEnded = false;
    }
  }
  return bAllEnded;
}

void CUARTConnector::ReleasePort() {
  if (!m_pPort) {
    return;
  }
  // A thread that outlived the bound may still use the descriptor: leave the port to it.
  const bool bThreadsEnded = StopThreads();
  if (m_pData) {
    m_pData->Turns().Detach();  // a caller reading the port in its wait leaves it first
  }
  if (bThreadsEnded && m_pPort->IsOpen() && !m_pPort->IsGone()) {
    m_pPort->ChangeModemLines(ModemLineChange::kLower, ModemLineChange::kLeave);
    // Output is not purged: the writer has drained what it wrote (or StopThreads purged a writer
    // held by flow control), and on a pseudo-terminal a purge would take back bytes the other
    // end has not read yet, such as a final launch command.
    m_pPort->PurgeInput();
  }
  m_pPort.reset();
}

std::string CUARTConnector::Disconnect() {
  if (!IsConnected()) {
    return "Not connected!";
  }
  ReleasePort();
  m_pParameters.reset();
  m_pData->SetParameters(nullptr);
  return "";
}

void CUARTConnector::Teardown() {
  if (IsConnected()) {
    Disconnect();
  }
  ReleasePort();
  m_pParameters.reset();
  m_pData.reset();
  m_pTxPrefix.reset();
}

std::string CUARTConnector::Reconnect(const char* pszNewParameters) {
  CCommunicationParameters parameters;
  if (pszNewParameters != nullptr) {
    const std::string strError = parameters.SetParameters(pszNewParameters);
    if (!strError.empty()) {
      return strError;
    }
  } else if (!IsConnected()) {
    return "Not connected!";
  } else {
    parameters = *m_pParameters;
  }
  ReceiveCallback pCallback = m_pData ? m_pData->GetReceiveCallback() : nullptr;
  void* pContext = m_pData ? m_pData->GetCallbackContext() : nullptr;
  Teardown();
  return Connect(parameters, pCallback, pContext);
}

std::string CUARTConnector::Transmit(const uint8_t* pBytes, uint32_t nCount) {
  if (pBytes == nullptr || nCount == 0) {
    return "";
  }
  // Without the writer the bytes would wait forever while the caller is told they went.
  if (!IsConnected()) {
    return "Not connected!";
  }
  if (m_pData->StoreBytesForTransmission(pBytes, nCount) != kTransportStatusOk) {
    return "Transmit error " + m_pData->GetLastErrorText();
  }
  // Straight out from this thread when the writer is idle: no thread hand-off before the chip
  // hears the packet. A writer that ended on a refused write stays the end of all sending.
  if (m_pData->HasWriterEnded() || !m_pData->Turns().TrySendQueuedBytes()) {
    m_pData->SignalWriter();
  }
  return "";
}

std::string CUARTConnector::Receive(uint8_t* pDest, uint32_t nMax, uint32_t& nCount, bool bPeek) {
  nCount = 0;
  if (!m_pData) {
    return "Not connected!";
  }
  return ReceiveStatusText(m_pData->ReadReceivedBytes(pDest, nMax, nCount, bPeek));
}

bool CUARTConnector::WaitForTransmitComplete(uint32_t nMilliseconds) {
  return !m_pData || m_pData->WaitForTransmitComplete(nMilliseconds);
}

bool CUARTConnector::WaitForReceivedBytes(uint32_t nMilliseconds) {
  return m_pData && m_pData->Turns().WaitForReceivedBytes(nMilliseconds);
}

bool CUARTConnector::IsDeviceGone() {
  // The reader ends on its own only on a hung-up or failed port, or on an overflow (latched in
  // the status, and reported as that instead).
  return m_pData && IsConnected() && !m_pData->IsStopping() && m_pData->GetStatus() == kTransportStatusOk &&
         m_pData->HasReceiveEnded();
}

std::string CUARTConnector::EscapeModemLines(ModemLineChange dtr, ModemLineChange rts) {
  if (!IsConnected() || !m_pPort) {
    return "Not connected!";
  }
  return m_pPort->ChangeModemLines(dtr, rts) ? "" : "Failed to change the modem lines";
}
