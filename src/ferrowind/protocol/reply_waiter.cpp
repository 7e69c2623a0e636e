#include "ferrowind/protocol/reply_waiter.h"

#include <algorithm>
#include <cstring>

#include "ferrowind/protocol/chip_refusal.h"
#include "ferrowind/protocol/receive_buffer.h"
#include "platform/clock.h"

CReplyWaiter::CReplyWaiter(CSerialConnector& connector, uint8_t* pBuffer, uint32_t nCapacity, uint32_t nKeepOnFull,
                           CMessageLogSink* pSink)
    : m_connector(connector),
      m_pBuffer(pBuffer),
      m_nCapacity(nCapacity),
      // Keeping a full buffer would leave no room to read into and end the wait with
      // "Rx buffer full!"; one byte less keeps a reply as long as the buffer sliding through.
      m_nKeepOnFull(nCapacity > 0 ? std::min(nKeepOnFull, nCapacity - 1) : 0),
      m_pSink(pSink) {}

void CReplyWaiter::ThrowOutOlderBytes() {
  const uint32_t nThrownOut = m_nCount - m_nKeepOnFull;
  static const char kText[] = "Rx buffer full. Throwing out older bytes: ";
  if (m_pSink != nullptr) {
    m_pSink->LogMessage(FormatPacketForLog(kText, m_pBuffer, nThrownOut));
  } else {
    LogBytesToFile(kText, m_pBuffer, nThrownOut);
  }
  std::memmove(m_pBuffer, m_pBuffer + nThrownOut, m_nKeepOnFull);
  m_nCount = m_nKeepOnFull;
}

void CReplyWaiter::AwaitReplyTo(const uint8_t* pCommand, size_t nCommandBytes, ReplyStartFinder fnReplyStart) {
  m_nOpcode = HciCommandOpcode(pCommand, nCommandBytes);
  m_fnReplyStart = std::move(fnReplyStart);
}

bool CReplyWaiter::FoundRefusal() {
  if (!m_nOpcode) return false;
  const size_t nSearched = m_fnReplyStart ? std::min<size_t>(m_fnReplyStart(), m_nCount) : m_nCount;
  const std::optional<uint8_t> nStatus = FindRefusalStatus(m_pBuffer, nSearched, *m_nOpcode);
  if (!nStatus) return false;
  m_strCause = RefusalText(*m_nOpcode, *nStatus);
  return true;
}

ReplyWaitResult CReplyWaiter::Run(uint32_t nTimeLimitMs, const std::function<bool()>& fnCheck) {
  const uint32_t nStart = GetMillisecondTimer();
  // Set when the connector's wait came back empty: at the deadline, or because no more bytes
  // can come (port gone). One more read then decides, so a dead port cannot make this spin.
  bool bWaitCameBackEmpty = false;
  for (;;) {
    if (!m_strError.empty()) return ReplyWaitResult::kReceiveError;
    const uint32_t nElapsed = GetMillisecondTimer() - nStart;
    if (nElapsed >= nTimeLimitMs) return ReplyWaitResult::kTimedOut;
    if (m_nCount >= m_nCapacity) ThrowOutOlderBytes();

    const uint32_t nBefore = m_nCount;
    m_strError = ReadIntoRxBuffer(m_connector, m_pBuffer, m_nCapacity, m_nCount);
    if (!m_strError.empty()) continue;
    if (m_nCount > nBefore) {
      m_bAnyReceived = true;
      bWaitCameBackEmpty = false;
      if (fnCheck()) return ReplyWaitResult::kMatched;
      // The reply is looked for first: a refusal never hides a reply that is there.
      if (FoundRefusal()) return ReplyWaitResult::kRefused;
      continue;  // more bytes may already be waiting
    }
    if (bWaitCameBackEmpty) {
      // The last read came after the wait, so every byte the device sent before it went is in.
      if (!m_connector.IsDeviceGone()) return ReplyWaitResult::kTimedOut;
      m_strCause = DisconnectedText(m_nOpcode);
      return ReplyWaitResult::kDisconnected;
    }
    const uint32_t nNow = GetMillisecondTimer() - nStart;
    const uint32_t nRemaining = nNow >= nTimeLimitMs ? 0 : nTimeLimitMs - nNow;
    bWaitCameBackEmpty = !m_connector.WaitForReceivedBytes(nRemaining);
  }
}
