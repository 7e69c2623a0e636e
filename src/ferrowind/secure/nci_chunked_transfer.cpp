#include "ferrowind/secure/nci_chunked_transfer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ferrowind/protocol/buffer_search.h"
#include "ferrowind/protocol/exchanges.h"
#include "platform/clock.h"

namespace {

constexpr char kName[] = "CCustom37410B3DownloadAssistant::ChunkedTxRx";
// The packet's own header (PID, two NCI header bytes, length) that the chunks replace.
constexpr uint32_t kPacketHeaderBytes = 4;
// A chunk's payload length travels in one byte.
constexpr uint32_t kMaxChunkPayload = 255;
// First bytes of a chunk header: the PID, then the NCI header with the packet boundary flag set
// on all but the last chunk.
constexpr uint8_t kNciPrefix = 0x10;
constexpr uint8_t kMoreChunksFollow = 0x3F;
constexpr uint8_t kLastChunk = 0x2F;
constexpr uint8_t kPatchOpcode = 0x2E;
// A reply packet: its length byte is the fourth, behind PID and NCI header.
constexpr uint32_t kReplyLengthOffset = 3;
constexpr uint32_t kReplyHeaderBytes = 4;
// Dump limits: the whole packet up to this many bytes, a chunk (header and payload) whole.
constexpr uint32_t kPacketDumpLimit = 512;
constexpr uint32_t kChunkDumpLimit = kPacketHeaderBytes + kMaxChunkPayload;

std::string Printf(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* pszFormat, ...) {
  char arText[512];
  va_list args;
  va_start(args, pszFormat);
  std::vsnprintf(arText, sizeof(arText), pszFormat, args);
  va_end(args);
  return arText;
}

class CChunkLog {
 public:
  explicit CChunkLog(CMessageLogSink* pSink) : m_pSink(pSink) {}
  void Text(const std::string& strText) const {
    if (m_pSink != nullptr) m_pSink->LogMessage(strText);
  }
  void Bytes(const std::string& strText, const uint8_t* pBytes, uint32_t nCount, uint32_t nLimit) const {
    if (m_pSink != nullptr) m_pSink->LogMessage(FormatBytesForLog(strText, pBytes, nCount, nLimit));
  }
  void Packet(const std::string& strText, const uint8_t* pBytes, uint32_t nCount) const {
    if (m_pSink != nullptr) m_pSink->LogMessage(FormatPacketForLog(strText, pBytes, nCount));
  }

 private:
  CMessageLogSink* m_pSink;
};

void SendChunks(CSerialConnector& connector, const uint8_t* pPayload, uint32_t nRemaining,
                const ChunkedTransferSettings& settings, std::string& strError, const CChunkLog& log) {
  const uint32_t nChunkPayload = (settings.nMaxPayloadSize == 0 || settings.nMaxPayloadSize > kMaxChunkPayload)
                                     ? kMaxChunkPayload
                                     : settings.nMaxPayloadSize;
  std::vector<uint8_t> arChunk;
  while (nRemaining > 0 && strError.empty()) {
    log.Text(Printf("%s  top of tx loop with remaining nTxNumBytes=%u", kName, nRemaining));
    const bool bMore = nRemaining > nChunkPayload;
    const uint32_t nThis = bMore ? nChunkPayload : nRemaining;
    arChunk.assign({kNciPrefix, bMore ? kMoreChunksFollow : kLastChunk, kPatchOpcode, static_cast<uint8_t>(nThis)});
    arChunk.insert(arChunk.end(), pPayload, pPayload + nThis);
    log.Bytes(std::string(kName) + " sending chunk to HW ", arChunk.data(), static_cast<uint32_t>(arChunk.size()),
              kChunkDumpLimit);
    strError = connector.Transmit(arChunk.data(), static_cast<uint32_t>(arChunk.size()));
    pPayload += nThis;
    nRemaining -= nThis;
    if (nRemaining > 0) SleepMilliseconds(settings.nTxPauseMs);
  }
}

// The reply side: a packet buffer filled from the connector and the sequence of whole packets.
class CReplyCollector {
 public:
  explicit CReplyCollector(const CChunkLog& log) : m_log(log) {}

  std::string Read(CSerialConnector& connector) {
    const std::string strError = ReadIntoRxBuffer(connector, m_arRxChunk, kChunkRxBufferSize, m_nChunkBytes);
    if (m_nChunkBytes > 0) {
      m_log.Packet(std::string(kName) + " so far recvd chunk from HW ", m_arRxChunk, m_nChunkBytes);
    } else {
      m_log.Text(std::string(kName) + " so far recvd 0 chunk bytes from HW");
    }
    return strError;
  }

  // Moves the first packet, when it is complete, into the sequence (or drops it when the
  // sequence is full).
  void TakeOnePacket() {
    if (m_nChunkBytes < kReplyHeaderBytes) return;
    const uint32_t nPacketBytes = m_arRxChunk[kReplyLengthOffset] + kReplyHeaderBytes;
    if (m_nChunkBytes < nPacketBytes) return;
    if (nPacketBytes <= kChunkSequenceBufferSize - m_nSequenceBytes) {
      std::memcpy(m_arRxByteBuf + m_nSequenceBytes, m_arRxChunk, nPacketBytes);
      m_nSequenceBytes += nPacketBytes;
      m_log.Packet(std::string(kName) + " saving new rx chunk ", m_arRxChunk, nPacketBytes);
      m_log.Packet("                                             whole saved sequence is ", m_arRxByteBuf,
                   m_nSequenceBytes);
    } else {
      m_log.Text(Printf("%s out of arRxByteBuf space   nNumRxBytes=%u    new chunk nThisChunkSizeExpected=%u", kName,
                        m_nSequenceBytes, nPacketBytes));
      m_log.Packet("  arRxByteBuf contains ", m_arRxByteBuf, m_nSequenceBytes);
    }
    if (m_nChunkBytes > nPacketBytes) {
      m_log.Text(Printf("  Shifting arRxChunk because it contains more than one chunk. Total length=%u  this chunk=%u",
                        m_nChunkBytes, nPacketBytes));
      std::memmove(m_arRxChunk, m_arRxChunk + nPacketBytes, m_nChunkBytes - nPacketBytes);
    }
    m_nChunkBytes -= nPacketBytes;
  }

  bool Contains(const uint8_t* pExpected, uint32_t nExpected) const {
    if (m_nSequenceBytes < nExpected) return false;
    m_log.Packet(Printf("        nNumRxBytes=%u   nRxExpectedNumBytes=%u    calling FindBytesInBuffer ",
                        m_nSequenceBytes, nExpected),
                 m_arRxByteBuf, m_nSequenceBytes);
    m_log.Packet("   comparing to expected ", pExpected, nExpected);
    if (!FindBytesInBuffer(m_arRxByteBuf, m_nSequenceBytes, pExpected, nExpected)) return false;
    m_log.Text("MATCHED!  bCommandCompleted = true");
    return true;
  }

  // True when the packet buffer already holds a complete packet for the next attempt.
  bool HoldsWholePacket() const {
    return m_nChunkBytes >= kReplyHeaderBytes && m_nChunkBytes >= m_arRxChunk[kReplyLengthOffset] + kReplyHeaderBytes;
  }

 private:
  const CChunkLog& m_log;
  uint8_t m_arRxChunk[kChunkRxBufferSize];
  uint32_t m_nChunkBytes = 0;
  uint8_t m_arRxByteBuf[kChunkSequenceBufferSize];
  uint32_t m_nSequenceBytes = 0;
};

}  // namespace

bool ChunkedTxRx(CSerialConnector& connector, const uint8_t* pTxData, uint32_t nTxNumBytes,
                 const uint8_t* pRxDataExpected, uint32_t nRxExpectedNumBytes, const ChunkedTransferSettings& settings,
                 std::string& strError, CMessageLogSink* pSink) {
  const CChunkLog log(pSink);
  log.Text(Printf("Entered   %s  pTxData=%08" PRIXPTR "  nTxNumBytes=%0u  pRxDataExpected=%08" PRIXPTR
                  "  nRxExpectedNumBytes=%u",
                  kName, reinterpret_cast<uintptr_t>(pTxData), nTxNumBytes,
                  reinterpret_cast<uintptr_t>(pRxDataExpected), nRxExpectedNumBytes));
  log.Bytes(std::string("     ") + kName + "  ", pTxData, nTxNumBytes, kPacketDumpLimit);
  strError.clear();

  if (pTxData != nullptr && nTxNumBytes > kPacketHeaderBytes) {
    SendChunks(connector, pTxData + kPacketHeaderBytes, nTxNumBytes - kPacketHeaderBytes, settings, strError, log);
  }

  bool bCommandCompleted = false;
  const auto pCollector = std::make_unique<CReplyCollector>(log);  // 2.3 KiB: kept off the stack
  for (uint32_t nTry = 0; nTry < settings.nRxMaxTries && strError.empty(); ++nTry) {
    strError = pCollector->Read(connector);
    pCollector->TakeOnePacket();
    if (strError.empty() && pCollector->Contains(pRxDataExpected, nRxExpectedNumBytes)) {
      bCommandCompleted = true;
      break;
    }
    // The pause ends early when bytes come; a packet already held is taken without waiting
    // (the attempt count still bounds the whole wait).
    if (strError.empty() && nTry + 1 < settings.nRxMaxTries && !pCollector->HoldsWholePacket()) {
      connector.WaitForReceivedBytes(settings.nRxPauseMs);
    }
  }
  log.Text(Printf("%s  exiting with bCommandCompleted=%d", kName, bCommandCompleted ? 1 : 0));
  return bCommandCompleted;
}
