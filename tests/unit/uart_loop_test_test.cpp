// The test packet and counter of test_uart.
#include "rolkan/uart_loop_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The counter 0x2A follows four leading bytes. From byte 5 on, each byte is the ASCII last digit
// of its own position: position 5 holds '5' and the last position, 251, holds '1'.
TEST(UartLoopTest, ThePacketWritesACounterAndDigitsOfThePosition) {
  uint8_t arPacket[kUartTestPacketBytes] = {};
  BuildUartTestPacket(0x2A, arPacket);
  EXPECT_EQ(std::string(arPacket, arPacket + 5), std::string("\x01\x13\x0C\xF8\x2A", 5));
  EXPECT_EQ(std::string(arPacket + 5, arPacket + 20), "567890123456789");
  EXPECT_EQ(arPacket[251], '1');
}

// The counter runs from 1 to 199 and never returns to 0.
TEST(UartLoopTest, TheCounterWrapsFrom199ToOne) {
  EXPECT_EQ(NextUartTestCounter(0), 1);
  EXPECT_EQ(NextUartTestCounter(198), 199);
  EXPECT_EQ(NextUartTestCounter(199), 1);
}

// The reply is 7 bytes followed by the packet from byte 4 on, counter included: 7 + 248 = 255, so
// the packet has 252 bytes. A shorter length, a changed counter or a changed last byte all fail.
TEST(UartLoopTest, TheNameMustComeBackWholeAndUnchanged) {
  uint8_t arPacket[kUartTestPacketBytes] = {};
  BuildUartTestPacket(7, arPacket);
  std::vector<uint8_t> arReply = {0x04, 0x0E, 0xFC, 0x01, 0x14, 0x0C, 0x00};
  arReply.insert(arReply.end(), arPacket + 4, arPacket + kUartTestPacketBytes);
  ASSERT_EQ(arReply.size(), 255u);
  EXPECT_TRUE(UartTestNameMatches(arReply.data(), arReply.size(), arPacket));
  EXPECT_FALSE(UartTestNameMatches(arReply.data(), 254, arPacket));
  arReply[7] ^= 1;  // the counter byte
  EXPECT_FALSE(UartTestNameMatches(arReply.data(), arReply.size(), arPacket));
  arReply[7] ^= 1;
  arReply.back() ^= 1;
  EXPECT_FALSE(UartTestNameMatches(arReply.data(), arReply.size(), arPacket));
}

}  // namespace
