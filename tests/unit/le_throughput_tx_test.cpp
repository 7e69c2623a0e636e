// The ACL test packet of le_tx_test and the payload length it sends.
#include "rolkan/le_throughput_tx.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LeThroughputTx, ThePacketIsHeaderAndTheAlphabetRepeated) {
  uint8_t arPacket[kAclPacketBufferBytes] = {};
  ASSERT_EQ(BuildAclTestPacket(0x0040, 27, arPacket), 32u);
  EXPECT_EQ(std::string(arPacket, arPacket + 5), std::string("\x02\x40\x00\x1B\x00", 5));
  EXPECT_EQ(std::string(arPacket + 5, arPacket + 32), "ABCDEFGHIJKLMNOPQRSTUVWXYZA");

  ASSERT_EQ(BuildAclTestPacket(0x0123, 251, arPacket), 256u);
  EXPECT_EQ(arPacket[1], 0x23);
  EXPECT_EQ(arPacket[2], 0x01);
  EXPECT_EQ(arPacket[3], 0xFB);
  EXPECT_EQ(arPacket[4], 0x00);
  EXPECT_EQ(arPacket[5 + 250], 'A' + 250 % 26);
}

TEST(LeThroughputTx, ThePayloadNeverExceedsTheChipsLengthOrThePacketBuffer) {
  EXPECT_EQ(AclTestPayloadLength(500, 251), 251u);
  EXPECT_EQ(AclTestPayloadLength(246, 251), 246u);
  EXPECT_EQ(AclTestPayloadLength(5000, 0xFFFF), kMaxAclPayloadBytes);
  EXPECT_EQ(AclTestPayloadLength(-5, 251), 0u);
  EXPECT_EQ(kMaxAclPayloadBytes, 1195u);

  // Asked for more than the buffer holds, the builder stays inside it.
  uint8_t arPacket[kAclPacketBufferBytes] = {};
  EXPECT_EQ(BuildAclTestPacket(1, 5000, arPacket), kAclPacketBufferBytes);
}

}  // namespace
