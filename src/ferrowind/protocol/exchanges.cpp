#include "ferrowind/protocol/exchanges.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ferrowind/protocol/exchange_time_limit.h"
#include "ferrowind/protocol/reply_waiter.h"

namespace {

constexpr char kNoConnectorText[] = "No connection to the chip";
// ClearRxFifo reads (and logs) this many bytes at a time.
constexpr uint32_t kClearRxFifoChunk = 64;

// A message with a sink, else a file line (the bytes, if any, dumped in the file's form).
void LogEither(CMessageLogSink* pSink, const std::string& strMessage, const std::string& strFileText) {
  if (pSink != nullptr) {
    pSink->LogMessage(strMessage);
  } else {
    LogBytesToFile(strFileText, nullptr, 0);
  }
}

// Puts the connector's prefix in front of the command, logs the packet and sends it in one
// piece. The transmit error is not examined: a packet that did not go out shows up as a
// missing reply. Returns the number of bytes put on the line.
uint32_t SendPacket(CSerialConnector& connector, const uint8_t* pTxData, uint32_t nTxBytes, CMessageLogSink* pSink) {
  const std::vector<uint8_t> arPacket = PrefixedPacket(connector, pTxData, nTxBytes);
  const uint32_t nPacketBytes = static_cast<uint32_t>(arPacket.size());
  if (pSink != nullptr) {
    pSink->LogMessage(FormatPacketForLog("Sending to HW ", arPacket.data(), nPacketBytes));
  } else {
    LogBytesToFile("Sending bytes to HW: ", arPacket.data(), nPacketBytes);
  }
  connector.Transmit(arPacket.data(), nPacketBytes);
  return nPacketBytes;
}

bool HasBytes(const void* pData, uint32_t nCount) { return pData != nullptr && nCount > 0; }

uint32_t SendIfGiven(CSerialConnector& connector, const uint8_t* pTxData, uint32_t nTxBytes, CMessageLogSink* pSink) {
  return HasBytes(pTxData, nTxBytes) ? SendPacket(connector, pTxData, nTxBytes, pSink) : 0;
}

// The waiter's outcome as the exchanges report it: the receive error, and why it ended early.
bool Finish(const CReplyWaiter& waiter, ReplyWaitResult eResult, std::string& strError, std::string* pCause) {
  strError = waiter.Error();
  if (pCause != nullptr) *pCause = waiter.Cause();
  return eResult == ReplyWaitResult::kMatched;
}

// Where the pattern's reply begins: at the first match of its leading fixed entries. A pattern
// that starts with a wildcard could begin anywhere, so none of the held bytes is searched for a
// refusal.
size_t PatternReplyStart(const CReplyWaiter& waiter, const PatternEntry* pPattern, uint32_t nLength) {
  uint32_t nFixed = 0;
  while (nFixed < nLength && pPattern[nFixed] >= 0) ++nFixed;
  if (nFixed == 0) return 0;
  const auto nPosition = FindBytesInBufferMatchingPattern(waiter.Held(), waiter.HeldCount(), pPattern, nFixed);
  return nPosition ? *nPosition : waiter.HeldCount();
}

// Logs the bytes held so far: to the file and, with a sink, as a message.
void LogHeldBytes(const CReplyWaiter& waiter, CMessageLogSink* pSink) {
  LogBytesToFile("Received bytes from HW: ", waiter.Held(), waiter.HeldCount());
  if (pSink != nullptr) {
    pSink->LogMessage(FormatPacketForLog("So far recvd from HW ", waiter.Held(), waiter.HeldCount()));
  }
}

std::string TooLongText(uint32_t nWanted, uint32_t nCapacity) {
  return "Expected reply of " + std::to_string(nWanted) + " bytes does not fit the " + std::to_string(nCapacity) +
         "-byte receive buffer";
}

std::string PatternText(const PatternEntry* pPattern, uint32_t nLength) {
  std::string strText =
      "SendCommandAndWaitForCompletionWithRxPatternMatch  nRxExpectedNumBytes=" + std::to_string(nLength) +
      "  pattern: ";
  char arEntry[16];
  for (uint32_t i = 0; i < nLength; ++i) {
    if (pPattern[i] >= 0) {
      std::snprintf(arEntry, sizeof(arEntry), " %02X", static_cast<unsigned>(pPattern[i]));
    } else {
      std::snprintf(arEntry, sizeof(arEntry), " %0d", static_cast<int>(pPattern[i]));
    }
    strText += arEntry;
  }
  return strText;
}

// Clears what the caller gets back; false, with the error, when there is no connection to use.
bool StartExchange(const CSerialConnector* pConnector, std::string& strError, std::string* pCause) {
  strError.clear();
  if (pCause != nullptr) pCause->clear();
  if (pConnector != nullptr) return true;
  strError = kNoConnectorText;
  return false;
}

}  // namespace

bool SendCommandAndWaitForCompletion(CSerialConnector* pConnector, const uint8_t* pTxData, uint32_t nTxBytes,
                                     const uint8_t* pRxExpected, uint32_t nRxExpectedNumBytes, uint32_t nTimeoutMs,
                                     std::string& strError, CMessageLogSink* pSink, std::string* pCause,
                                     bool* pSilent) {
  if (pSilent != nullptr) *pSilent = false;
  if (!StartExchange(pConnector, strError, pCause)) return false;
  const uint32_t nSent = SendIfGiven(*pConnector, pTxData, nTxBytes, pSink);
  if (!HasBytes(pRxExpected, nRxExpectedNumBytes)) {
    LogEither(pSink, "No bytes expected back so just waiting for completion", "Waiting for Tx completion");
    const bool bCompleted =
        pConnector->WaitForTransmitComplete(ExchangeTimeLimitMs(kTransmitCompleteLimitMs, pConnector, nSent));
    LogEither(pSink, "Transmission completed", "Tx completed");
    return bCompleted;
  }
  if (nRxExpectedNumBytes > kExchangeRxBufferSize) {
    strError = TooLongText(nRxExpectedNumBytes, kExchangeRxBufferSize);
    return false;
  }

  uint8_t arRxByteBuf[kExchangeRxBufferSize];
  CReplyWaiter waiter(*pConnector, arRxByteBuf, kExchangeRxBufferSize, nRxExpectedNumBytes, pSink);
  waiter.AwaitReplyTo(pTxData, nTxBytes);
  const uint32_t nLimit = ExchangeTimeLimitMs(nTimeoutMs, pConnector, nSent + nRxExpectedNumBytes);
  const ReplyWaitResult eResult = waiter.Run(nLimit, [&] {
    LogHeldBytes(waiter, pSink);
    return FindBytesInBuffer(waiter.Held(), waiter.HeldCount(), pRxExpected, nRxExpectedNumBytes).has_value();
  });
  if (pSilent != nullptr) *pSilent = waiter.NothingReceived();
  return Finish(waiter, eResult, strError, pCause);
}

bool SendCommandAndWaitForCompletionWithRxPatternMatch(CSerialConnector* pConnector, const uint8_t* pTxData,
                                                       uint32_t nTxBytes, const PatternEntry* pPattern,
                                                       uint32_t nRxExpectedNumBytes, uint32_t nTimeoutMs,
                                                       std::string& strError, CMessageLogSink* pSink,
                                                       std::string* pCause) {
  if (!StartExchange(pConnector, strError, pCause)) return false;
  const uint32_t nSent = SendIfGiven(*pConnector, pTxData, nTxBytes, pSink);
  if (nSent == 0) LogEither(pSink, "Not sending any bytes to HW", "Not sending any bytes to HW");
  if (!HasBytes(pPattern, nRxExpectedNumBytes)) return true;
  if (nRxExpectedNumBytes > kExchangeRxBufferSize) {
    strError = TooLongText(nRxExpectedNumBytes, kExchangeRxBufferSize);
    return false;
  }
  WriteTimedLogLine(" ", PatternText(pPattern, nRxExpectedNumBytes));

  uint8_t arRxByteBuf[kExchangeRxBufferSize];
  CReplyWaiter waiter(*pConnector, arRxByteBuf, kExchangeRxBufferSize, nRxExpectedNumBytes, pSink);
  waiter.AwaitReplyTo(pTxData, nTxBytes, [&] { return PatternReplyStart(waiter, pPattern, nRxExpectedNumBytes); });
  const uint32_t nLimit = ExchangeTimeLimitMs(nTimeoutMs, pConnector, nSent + nRxExpectedNumBytes);
  const ReplyWaitResult eResult = waiter.Run(nLimit, [&] {
    // Only the sink follows the wait; the file gets the bytes once, when they matched.
    if (pSink != nullptr) {
      pSink->LogMessage(FormatPacketForLog("So far recvd from HW ", waiter.Held(), waiter.HeldCount()));
    }
    return FindBytesInBufferMatchingPattern(waiter.Held(), waiter.HeldCount(), pPattern, nRxExpectedNumBytes)
        .has_value();
  });
  if (!Finish(waiter, eResult, strError, pCause)) return false;
  LogBytesToFile("FindBytesInBufferMatchingPattern matched RX pattern", nullptr, 0);
  LogBytesToFile("Received bytes from HW: ", waiter.Held(), waiter.HeldCount());
  return true;
}

bool SendCommandAndReadReply(CSerialConnector* pConnector, const uint8_t* pTxData, uint32_t nTxBytes, uint8_t* pReply,
                             uint32_t nHeaderBytes, uint32_t nMinTotalBytes, uint32_t nReplyCapacity,
                             uint32_t nTimeoutMs, std::string& strError, CMessageLogSink* pSink, std::string* pCause) {
  if (!StartExchange(pConnector, strError, pCause)) return false;
  const uint32_t nSent = SendIfGiven(*pConnector, pTxData, nTxBytes, pSink);
  if (!HasBytes(pReply, nHeaderBytes)) return true;
  const uint32_t nMinTotal = std::max(nMinTotalBytes, nHeaderBytes);
  if (nMinTotal > kReadReplyRxBufferSize || nHeaderBytes > nReplyCapacity) {
    strError = TooLongText(nMinTotal, std::min(kReadReplyRxBufferSize, nReplyCapacity));
    return false;
  }

  uint8_t arRxByteBuf[kReadReplyRxBufferSize];
  // A full buffer keeps enough to hold a header whose data is still coming.
  CReplyWaiter waiter(*pConnector, arRxByteBuf, kReadReplyRxBufferSize, nMinTotal - 1, pSink);
  // The data behind a header that has arrived is the chip's memory, whatever it looks like.
  waiter.AwaitReplyTo(pTxData, nTxBytes, [&] {
    const auto nPosition = FindBytesInBuffer(waiter.Held(), waiter.HeldCount(), pReply, nHeaderBytes);
    return nPosition ? *nPosition : waiter.HeldCount();
  });
  const uint32_t nLimit = ExchangeTimeLimitMs(nTimeoutMs, pConnector, nSent + nMinTotal);
  const ReplyWaitResult eResult = waiter.Run(nLimit, [&] {
    LogHeldBytes(waiter, pSink);
    if (waiter.HeldCount() < nMinTotal) return false;
    const auto nPosition = FindBytesInBuffer(waiter.Held(), waiter.HeldCount(), pReply, nHeaderBytes);
    // The data must have arrived behind the header, not merely somewhere in the buffer.
    if (!nPosition || waiter.HeldCount() - *nPosition < nMinTotal) return false;
    const uint32_t nBehind = waiter.HeldCount() - static_cast<uint32_t>(*nPosition) - nHeaderBytes;
    const uint32_t nCopied = std::min(nBehind, nReplyCapacity - nHeaderBytes);
    std::memcpy(pReply + nHeaderBytes, waiter.Held() + *nPosition + nHeaderBytes, nCopied);
    return true;
  });
  return Finish(waiter, eResult, strError, pCause);
}

std::vector<uint8_t> PrefixedPacket(const CSerialConnector& connector, const uint8_t* pTxData, uint32_t nTxBytes) {
  std::vector<uint8_t> arPacket;
  if (const MemoryBlock* pPrefix = connector.GetTransmitPrefix()) arPacket = pPrefix->data;
  if (pTxData != nullptr) arPacket.insert(arPacket.end(), pTxData, pTxData + nTxBytes);
  return arPacket;
}

bool HasTransmitPrefix(const CSerialConnector& connector) {
  const MemoryBlock* pPrefix = connector.GetTransmitPrefix();
  return pPrefix != nullptr && !pPrefix->Empty();
}

std::string ClearRxFifo(CSerialConnector& connector, CMessageLogSink* pSink) {
  uint8_t arBytes[kClearRxFifoChunk];
  for (;;) {
    uint32_t nReceived = 0;
    const std::string strError = connector.Receive(arBytes, kClearRxFifoChunk, nReceived, false);
    if (!strError.empty() || nReceived == 0) return strError;
    nReceived = std::min(nReceived, kClearRxFifoChunk);
    const std::string strText = "Clearing Rx FIFO of bytes: " + HexDumpText(arBytes, nReceived);
    LogEither(pSink, strText, strText);
  }
}
