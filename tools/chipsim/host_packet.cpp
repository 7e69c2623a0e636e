/*
 * Splits the host's byte stream into whole packets by their first byte. ShapeOf maps that byte to
 * a kind and header size, TotalLength reads the length field once the header is in, and Feed
 * collects bytes in m_arPending until that length is reached, then hands the packet to the
 * callback. Bytes that start no packet while none is pending are collected in m_arDiscarded and
 * reported as one discarded packet before the next packet start or at the end of each Feed.
 */
#include "chipsim/host_packet.h"

#include "formats/byte_fields.h"

namespace {

constexpr uint8_t kIndicatorHciCommand = 0x01;
constexpr uint8_t kIndicatorAclData = 0x02;
constexpr uint8_t kIndicatorNci = 0x10;
// An NCI control packet's first byte carries the message type in bits 7-5; 001 is a command,
// so a plain NCI command starts with 0x20..0x3F, which no UART indicator uses.
constexpr uint8_t kNciCommandFirst = 0x20;
constexpr uint8_t kNciCommandLast = 0x3F;

struct PacketShape {
  HostPacketKind eKind;
  size_t nHeaderBytes;  // bytes up to and including the length field
};

// Returns false for a byte that starts no packet, leaving shape untouched; the header sizes count
// up to and including the last length byte.
bool ShapeOf(uint8_t nFirst, PacketShape& shape) {
  if (nFirst == kIndicatorHciCommand) {
    shape = {HostPacketKind::kHciCommand, 4};
  } else if (nFirst == kIndicatorAclData) {
    shape = {HostPacketKind::kAclData, 5};
  } else if (nFirst == kIndicatorNci) {
    shape = {HostPacketKind::kNciIndicated, 4};
  } else if (nFirst >= kNciCommandFirst && nFirst <= kNciCommandLast) {
    shape = {HostPacketKind::kNciPlain, 3};
  } else {
    return false;
  }
  return true;
}

// Whole length of a packet whose header bytes have all arrived.
size_t TotalLength(const PacketShape& shape, const std::vector<uint8_t>& arHeader) {
  if (shape.eKind == HostPacketKind::kAclData) {
    // ACL length is two little-endian bytes at offsets 3 and 4: 02 01 00 04 00 gives 5 + 4 = 9
    // bytes.
    return shape.nHeaderBytes + ReadUint16LE(arHeader.data() + 3);
  }
  // Every other kind has a one-byte length as its last header byte: 20 00 00 is a plain NCI
  // command of 3 + 0 = 3 bytes, complete on its third byte.
  return shape.nHeaderBytes + arHeader[shape.nHeaderBytes - 1];
}

}  // namespace

void CHostPacketReassembler::Feed(const uint8_t* pBytes, size_t nCount, const HostPacketHandler& onPacket) {
  for (size_t i = 0; i < nCount; ++i) {
    const uint8_t nByte = pBytes[i];
    PacketShape shape{};
    if (m_arPending.empty()) {
      if (!ShapeOf(nByte, shape)) {
        m_arDiscarded.push_back(nByte);
        continue;
      }
      FlushDiscarded(onPacket);
    }
    m_arPending.push_back(nByte);
    // Run for every byte because shape was only filled above when this byte began the packet.
    ShapeOf(m_arPending[0], shape);
    // The header-size check comes first so TotalLength never reads a length byte that has not
    // arrived.
    if (m_arPending.size() >= shape.nHeaderBytes && m_arPending.size() == TotalLength(shape, m_arPending)) {
      HostPacket packet;
      packet.eKind = shape.eKind;
      // Swapping leaves m_arPending empty, so the next byte is again tested as a packet start.
      packet.arBytes.swap(m_arPending);
      onPacket(packet);
    }
  }
  // A discarded run is not carried into the next call: it is reported even when no packet start
  // followed it.
  FlushDiscarded(onPacket);
}

void CHostPacketReassembler::FlushDiscarded(const HostPacketHandler& onPacket) {
  if (m_arDiscarded.empty()) {
    return;
  }
  HostPacket packet;
  packet.eKind = HostPacketKind::kDiscarded;
  packet.arBytes.swap(m_arDiscarded);
  onPacket(packet);
}

std::string FormatHexBytes(const uint8_t* pBytes, size_t nCount) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string strText;
  strText.reserve(nCount * 3);
  for (size_t i = 0; i < nCount; ++i) {
    if (i > 0) {
      strText += ' ';
    }
    strText += kDigits[pBytes[i] >> 4];
    strText += kDigits[pBytes[i] & 0x0F];
  }
  return strText;
}

std::string FormatPacketLogLine(const HostPacket& packet) {
  const std::string strBytes = FormatHexBytes(packet.arBytes.data(), packet.arBytes.size());
  return packet.eKind == HostPacketKind::kDiscarded ? "DISCARDED " + strBytes : strBytes;
}
