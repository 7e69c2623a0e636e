// Counting one connection's ACL data in a received stream, whatever the pieces it arrives in.
#include "rolkan/acl_stream_counter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& arStream, const Bytes& arPacket) {
  arStream.insert(arStream.end(), arPacket.begin(), arPacket.end());
}

Bytes Acl(uint16_t nHandleField, uint16_t nLength, uint8_t nType = 0x02) {
  Bytes arPacket = {nType, static_cast<uint8_t>(nHandleField), static_cast<uint8_t>(nHandleField >> 8),
                    static_cast<uint8_t>(nLength), static_cast<uint8_t>(nLength >> 8)};
  // Payload that looks like headers of the counted connection, so a missed skip shows.
  for (uint16_t i = 0; i < nLength; ++i) {
    arPacket.push_back(i % 5 == 0 ? 0x02 : 0x40);
  }
  return arPacket;
}

// A stream of packets for handle 0x040 and others; 300 + 251 + 7 bytes belong to 0x040.
Bytes MixedStream() {
  Bytes arStream;
  Append(arStream, Acl(0x2040, 300));  // flags in the top bits do not change the handle
  Append(arStream, Acl(0x2140, 200));  // another connection with the same low byte
  Append(arStream, Acl(0x0041, 90));
  Append(arStream, {0x04, 0x13, 0x05, 0x01, 0x40, 0x00, 0x01, 0x00});  // an event between
  Append(arStream, Acl(0x1040, 251));
  Append(arStream, Acl(0x0040, 0));
  Append(arStream, Acl(0x0040, 7, 0x03));  // not ACL data: skipped by its length
  Append(arStream, Acl(0x0040, 7));
  return arStream;
}

constexpr uint64_t kExpectedTotal = 300 + 251 + 7;

TEST(AclStreamCounter, CountsOnlyTheConnectionsAclDataInOnePiece) {
  const Bytes arStream = MixedStream();
  CAclStreamCounter counter(0x0040);
  counter.Feed(arStream.data(), arStream.size());
  EXPECT_EQ(counter.DataTotal(), kExpectedTotal);
}

TEST(AclStreamCounter, GivesTheSameTotalWhateverTheSplit) {
  const Bytes arStream = MixedStream();
  for (size_t nSplit = 1; nSplit < arStream.size(); ++nSplit) {
    CAclStreamCounter counter(0x0040);
    counter.Feed(arStream.data(), nSplit);
    counter.Feed(arStream.data() + nSplit, arStream.size() - nSplit);
    ASSERT_EQ(counter.DataTotal(), kExpectedTotal) << "split at " << nSplit;
  }
  CAclStreamCounter byteByByte(0x0040);
  for (uint8_t nByte : arStream) {
    byteByByte.Feed(&nByte, 1);
  }
  EXPECT_EQ(byteByByte.DataTotal(), kExpectedTotal);
}

TEST(AclStreamCounter, AHandleAbove0xFFIsCountedByAllTwelveBits) {
  Bytes arStream;
  Append(arStream, Acl(0x0140, 10));
  Append(arStream, Acl(0x0040, 20));
  CAclStreamCounter counter(0x0140);
  counter.Feed(arStream.data(), arStream.size());
  EXPECT_EQ(counter.DataTotal(), 10u);
}

}  // namespace
