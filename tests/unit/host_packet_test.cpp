/*
 * Tests that CHostPacketReassembler cuts a byte stream, fed in pieces of any size, into whole host
 * packets, each ended by the length field of its own kind, and hands each packet to a callback as
 * soon as it is complete. Bytes that start no packet are passed on as one kDiscarded packet. The
 * bytes of a started packet wait in the reassembler, counted by PendingBytes, until later feeds
 * complete it.
 */
#include "chipsim/host_packet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Feeds the stream nPiece bytes at a time, the last piece shorter when the size is no multiple of
// it; a 7-byte stream in pieces of 3 goes as 3, 3, 1. It collects every packet the one reassembler
// completes across all the feeds.
std::vector<HostPacket> FeedInPieces(const Bytes& arStream, size_t nPiece) {
  CHostPacketReassembler reassembler;
  std::vector<HostPacket> arPackets;
  for (size_t i = 0; i < arStream.size(); i += nPiece) {
    const size_t nCount = std::min(nPiece, arStream.size() - i);
    reassembler.Feed(arStream.data() + i, nCount,
                     [&arPackets](const HostPacket& packet) { arPackets.push_back(packet); });
  }
  return arPackets;
}

TEST(HostPacket, EachKindIsCutAtItsOwnLengthField) {
  struct Case {
    const char* szName;
    Bytes arPacket;
    HostPacketKind eKind;
  };
  Bytes arLongAcl = {0x02, 0x01, 0x20, 0x00, 0x01};  // 16-bit length 0x0100
  arLongAcl.resize(arLongAcl.size() + 0x100, 0x01);
  const Case kCases[] = {
      {"HCI command", {0x01, 0x4D, 0xFC, 0x02, 0x01, 0x02}, HostPacketKind::kHciCommand},
      {"HCI command, no parameters", {0x01, 0x03, 0x0C, 0x00}, HostPacketKind::kHciCommand},
      {"ACL data", arLongAcl, HostPacketKind::kAclData},
      {"NCI behind its indicator", {0x10, 0x2F, 0x0F, 0x01, 0x10}, HostPacketKind::kNciIndicated},
      {"plain NCI", {0x2F, 0x23, 0x01, 0x00}, HostPacketKind::kNciPlain},
      {"plain NCI, boundary flag", {0x3F, 0x2E, 0x00}, HostPacketKind::kNciPlain},
  };
  // A short packet follows each case to check that the first ends exactly at its length: one byte
  // too many or too few and the second would not come out as these four bytes.
  const Bytes arNext = {0x01, 0x03, 0x0C, 0x00};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    Bytes arStream = c.arPacket;
    arStream.insert(arStream.end(), arNext.begin(), arNext.end());
    // One-byte, three-byte and whole-stream feeds split the headers and the one- or two-byte
    // length fields at different points.
    for (size_t nPiece : {size_t{1}, size_t{3}, arStream.size()}) {
      const std::vector<HostPacket> arPackets = FeedInPieces(arStream, nPiece);
      ASSERT_EQ(arPackets.size(), 2u) << "pieces of " << nPiece;
      EXPECT_EQ(arPackets[0].eKind, c.eKind);
      EXPECT_EQ(arPackets[0].arBytes, c.arPacket);
      EXPECT_EQ(arPackets[1].arBytes, arNext);
    }
  }
}

TEST(HostPacket, BytesThatStartNoPacketAreReportedAsOneRunPerFeed) {
  CHostPacketReassembler reassembler;
  std::vector<HostPacket> arPackets;
  auto collect = [&arPackets](const HostPacket& packet) { arPackets.push_back(packet); };
  const Bytes arNoise = {0x00, 0x04, 0x7F, 0xFF};
  reassembler.Feed(arNoise.data(), arNoise.size(), collect);
  const Bytes arPartial = {0x01, 0x03};
  reassembler.Feed(arPartial.data(), arPartial.size(), collect);
  // The noise feed gives one discarded packet of all four bytes; the next feed's 0x01 starts a
  // packet, so its two bytes stay pending and nothing is reported for them.
  ASSERT_EQ(arPackets.size(), 1u);
  EXPECT_EQ(arPackets[0].eKind, HostPacketKind::kDiscarded);
  EXPECT_EQ(FormatPacketLogLine(arPackets[0]), "DISCARDED 00 04 7F FF");
  EXPECT_EQ(reassembler.PendingBytes(), 2u);
  // Noise inside a packet is part of it: once started, a packet runs to its length.
  const Bytes arRest = {0x0C, 0x01, 0xEE};
  reassembler.Feed(arRest.data(), arRest.size(), collect);
  ASSERT_EQ(arPackets.size(), 2u);
  EXPECT_EQ(FormatPacketLogLine(arPackets[1]), "01 03 0C 01 EE");
  EXPECT_EQ(reassembler.PendingBytes(), 0u);
}

}  // namespace
