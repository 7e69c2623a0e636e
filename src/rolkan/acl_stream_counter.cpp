/*
 * Counts one connection's ACL payload bytes in a stream that may arrive split anywhere, using a
 * byte-at-a-time state machine. Feed gathers header bytes into m_arHeader until the length for
 * that packet type is reached. HeaderComplete then sets how many payload bytes Feed must pass
 * over, and adds to the total for a matching ACL packet. Header progress and the skip count are
 * kept between calls, so a packet can span any number of Feed calls.
 */
#include "rolkan/acl_stream_counter.h"

#include <algorithm>

#include "formats/byte_fields.h"

namespace {

constexpr uint8_t kPacketTypeAcl = 0x02;
constexpr uint8_t kPacketTypeEvent = 0x04;
constexpr size_t kAclHeaderBytes = 5;
constexpr size_t kEventHeaderBytes = 3;
// The handle is the low 12 bits of the handle field; the top 4 are the boundary and broadcast
// flags, which say nothing about whose data it is.
constexpr uint16_t kHandleMask = 0x0FFF;

// Any type byte other than 04 takes the five-byte ACL header, which is why unknown types are
// walked like ACL packets.
size_t HeaderBytesFor(uint8_t nType) { return nType == kPacketTypeEvent ? kEventHeaderBytes : kAclHeaderBytes; }

}  // namespace

CAclStreamCounter::CAclStreamCounter(uint16_t nHandle) : m_nHandle(nHandle & kHandleMask) {}

void CAclStreamCounter::Feed(const uint8_t* pBytes, size_t nCount) {
  size_t nAt = 0;
  while (nAt < nCount) {
    if (m_nSkipBytes > 0) {
      const size_t nSkip = std::min<size_t>(m_nSkipBytes, nCount - nAt);
      m_nSkipBytes -= static_cast<uint32_t>(nSkip);
      nAt += nSkip;
      continue;
    }
    // The first stored byte is the type, so the target length is known from then on; the count
    // stops at 3 or 5 and never passes the buffer's five bytes.
    m_arHeader[m_nHeaderBytes++] = pBytes[nAt++];
    if (m_nHeaderBytes == HeaderBytesFor(m_arHeader[0])) {
      HeaderComplete();
    }
  }
}

void CAclStreamCounter::HeaderComplete() {
  m_nHeaderBytes = 0;
  if (m_arHeader[0] == kPacketTypeEvent) {
    // An event's length is its third header byte, so at most 255 parameter bytes are skipped.
    m_nSkipBytes = m_arHeader[2];
    return;
  }
  // Example: header 02 2A 20 10 00 gives handle field 0x202A, masked to 0x02A, and length 0x0010,
  // so 16 bytes are skipped.
  const uint16_t nHandle = ReadUint16LE(m_arHeader + 1) & kHandleMask;
  const uint16_t nLength = ReadUint16LE(m_arHeader + 3);
  m_nSkipBytes = nLength;
  // Other handles and other types still set the skip count, but they add nothing to the total.
  if (m_arHeader[0] == kPacketTypeAcl && nHandle == m_nHandle) {
    m_nTotal += nLength;
  }
}
