#include "rolkan/hci_exchange.h"

#include <cstdlib>
#include <cstring>

#include "formats/error_text.h"
#include "platform/clock.h"
#include "platform/interrupt_signal.h"
#include "rolkan/command_arguments.h"
#include "rolkan/hci_event_text.h"
#include "rolkan/rolkan_output.h"
#include "transport/connector_factory.h"

namespace {

// The reply budget: 100 polls, each a slot of 4 ms, so a silent chip costs 400 ms per read.
constexpr uint32_t kReadPollCount = 100;
constexpr uint32_t kReadPollIntervalMs = 4;
constexpr uint8_t kPacketTypeCommand = 0x01;
// Closing waits this long for queued bytes to leave: closing purges what has not gone yet.
constexpr uint32_t kCloseDrainMs = 2000;
// Event header: packet type, event code, parameter length.
constexpr size_t kEventHeaderBytes = 3;

}  // namespace

std::string CaptureParameterLine() {
  const char* pszPath = std::getenv(kCaptureVariable);
  // A line feed in the path would end the setting early and start another.
  if (pszPath == nullptr || *pszPath == '\0' || std::strpbrk(pszPath, "\r\n") != nullptr) {
    return "";
  }
  return std::string(" BTSNOOP=") + pszPath + "\n";
}

bool CHciExchange::OpenPort(const std::string& strBaudRate, const std::string& strPort) {
  ClosePort();
  std::string strParameters = " PORT=" + strPort + "\n";
  if (!strBaudRate.empty()) {
    strParameters += " BAUDRATE=" + strBaudRate + "\n";
  }
  strParameters += CaptureParameterLine();
  std::string strError;  // only its cause lines are shown: the fixed line names the port instead
  m_pConnector = CreateConnector(strParameters.c_str(), strError, nullptr, nullptr);
  m_strOpenFailureCause = m_pConnector ? std::string() : DetailLinesOf(strError);
  m_bPortGone = false;
  m_bReceiveFailed = false;
  return m_pConnector != nullptr;
}

void CHciExchange::ClosePort() {
  if (m_pConnector) {
    m_pConnector->WaitForTransmitComplete(kCloseDrainMs);
    m_pConnector->Disconnect();
    m_pConnector.reset();
  }
}

void CHciExchange::AdoptConnector(std::unique_ptr<CSerialConnector> pConnector) {
  ClosePort();
  m_pConnector = std::move(pConnector);
  m_bPortGone = false;
  m_bReceiveFailed = false;
}

bool CHciExchange::Transmit(const uint8_t* pBytes, size_t nCount) {
  if (InterruptRequested() != InterruptKind::kNone) {
    return false;
  }
  return m_pConnector && m_pConnector->Transmit(pBytes, static_cast<uint32_t>(nCount)).empty();
}

void CHciExchange::Pause(uint32_t nMilliseconds) { (void)WaitForInterrupt(nMilliseconds); }

bool CHciExchange::PortGone() const {
  return m_bPortGone || m_bReceiveFailed || InterruptRequested() != InterruptKind::kNone;
}

bool CHciExchange::WaitForTransmitComplete(uint32_t nMilliseconds) {
  return m_pConnector && m_pConnector->WaitForTransmitComplete(nMilliseconds);
}

CHciExchange::WaitResult CHciExchange::WaitForBytes(uint32_t nMilliseconds) {
  if (!m_pConnector || PortGone()) {
    return WaitResult::kPortGone;
  }
  const uint32_t nStart = GetMillisecondTimer();
  if (m_pConnector->WaitForReceivedBytes(nMilliseconds)) {
    return WaitResult::kBytesWaiting;
  }
  // The wait gives up before its time only when no more bytes can come; bytes that came before
  // that are still handed out above.
  if (m_bPortGone || GetMillisecondTimer() - nStart < nMilliseconds) {
    m_bPortGone = true;
    return WaitResult::kPortGone;
  }
  return WaitResult::kTimedOut;
}

size_t CHciExchange::ReadBytes(uint8_t* pDest, size_t nCount) {
  size_t nReceived = 0;
  if (!m_pConnector) {
    return 0;
  }
  const uint32_t nStart = GetMillisecondTimer();
  // Each poll is a slot of 4 ms; instead of sleeping through it we block until bytes come or
  // the slot ends, and take what came at once.
  for (uint32_t nSlot = 1; nSlot <= kReadPollCount && nReceived < nCount; ++nSlot) {
    const uint32_t nSlotEnd = nSlot * kReadPollIntervalMs;
    for (;;) {
      const uint32_t nElapsed = GetMillisecondTimer() - nStart;
      if (nElapsed >= nSlotEnd) {
        break;
      }
      const WaitResult eWait = WaitForBytes(nSlotEnd - nElapsed);
      if (eWait == WaitResult::kPortGone) {
        return nReceived;
      }
      if (eWait == WaitResult::kTimedOut) {
        break;
      }
      uint32_t nGot = 0;
      const std::string strError =
          m_pConnector->Receive(pDest + nReceived, static_cast<uint32_t>(nCount - nReceived), nGot, false);
      if (!strError.empty()) {
        // The transport status latches: no byte will be counted again, so waiting is useless.
        m_bReceiveFailed = true;
        return nReceived;
      }
      nReceived += nGot;
      if (nReceived == nCount) {
        return nReceived;
      }
    }
  }
  return nReceived;
}

size_t CHciExchange::ReadPacket() {
  size_t nRead = ReadBytes(m_arEventBuffer, kEventHeaderBytes);
  if (nRead == kEventHeaderBytes && m_arEventBuffer[2] != 0) {
    nRead += ReadBytes(m_arEventBuffer + kEventHeaderBytes, m_arEventBuffer[2]);
  }
  return nRead;
}

size_t CHciExchange::ReadEvent() {
  const size_t nRead = ReadPacket();
  if (nRead > 0) {
    RolkanPrint("Received HCI Event:\n");
    PrintHex(m_arEventBuffer, nRead);
    RolkanPrint(ReadableEventLine(m_arEventBuffer, nRead));
  }
  return nRead;
}

bool CHciExchange::SendCommandAndCheck(const uint8_t* pCommand, size_t nCommand, const uint8_t* pExpected,
                                       size_t nExpected) {
  if (nCommand > kMaxCommandBytes || nExpected > kEventBufferSize) {
    return false;  // no caller builds such a command; refuse rather than overrun
  }
  uint8_t arPacket[kMaxCommandBytes + 1];
  arPacket[0] = kPacketTypeCommand;
  std::memcpy(arPacket + 1, pCommand, nCommand);
  RolkanPrint("Sending HCI Command:\n");
  PrintHex(arPacket, nCommand + 1);
  Transmit(arPacket, nCommand + 1);
  const size_t nRead = ReadBytes(m_arEventBuffer, nExpected);
  RolkanPrintf("Received HCI Event: %d\n", static_cast<int>(nRead));
  PrintHex(m_arEventBuffer, nRead);
  RolkanPrint(ReadableEventLine(m_arEventBuffer, nRead));
  if (!ReplyEquals(m_arEventBuffer, nRead, pExpected, nExpected)) {
    return false;
  }
  RolkanPrint("Success\n");
  return true;
}

size_t CHciExchange::ReceiveWaiting() {
  if (!m_pConnector || PortGone()) {
    return 0;
  }
  uint32_t nGot = 0;
  if (!m_pConnector->Receive(m_arEventBuffer, kEventBufferSize, nGot, false).empty()) {
    m_bReceiveFailed = true;
    return 0;
  }
  return nGot;
}

bool OpenCommandPort(CHciExchange& hci, const RolkanArguments& args) {
  if (hci.OpenPort(args.strBaudRate, args.strPort)) {
    return true;
  }
  RolkanPrintDiagnostic(hci.OpenFailureCause());
  RolkanPrintf("Open %s port Failed\n", args.strPort.c_str());
  return false;
}

bool ReplyEquals(const uint8_t* pReply, size_t nReply, const uint8_t* pExpected, size_t nExpected) {
  return nReply == nExpected && (nReply == 0 || std::memcmp(pReply, pExpected, nReply) == 0);
}

bool ReplyStartsWith(const uint8_t* pReply, size_t nReply, const uint8_t* pPrefix, size_t nPrefix) {
  return nReply >= nPrefix && (nPrefix == 0 || std::memcmp(pReply, pPrefix, nPrefix) == 0);
}
