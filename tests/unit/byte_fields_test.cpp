/*
 * Checks the little-endian field helpers. Writers return the bytes written, and checked readers
 * refuse any field past the end of the buffer. ReadVarint32 decodes seven bits per byte, low group
 * first, and returns the bytes used.
 */
#include "formats/byte_fields.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ByteFields, LittleEndianRoundTrip) {
  uint8_t buf[4] = {};
  EXPECT_EQ(WriteUint16LE(buf, 0xFC4C), 2u);
  EXPECT_EQ(buf[0], 0x4C);
  EXPECT_EQ(buf[1], 0xFC);
  EXPECT_EQ(ReadUint16LE(buf), 0xFC4C);
  EXPECT_EQ(WriteUint32LE(buf, 0x12345678), 4u);
  EXPECT_EQ(buf[0], 0x78);
  EXPECT_EQ(buf[3], 0x12);
  EXPECT_EQ(ReadUint32LE(buf), 0x12345678u);
}

TEST(ByteFields, CheckedReadersRefuseFieldsPastTheEnd) {
  const uint8_t buf[5] = {1, 2, 3, 4, 5};
  uint32_t n32 = 0xDEAD;
  EXPECT_TRUE(ReadUint32LE(buf, 5, 1, n32));
  EXPECT_EQ(n32, 0x05040302u);
  EXPECT_FALSE(ReadUint32LE(buf, 5, 2, n32));
  EXPECT_FALSE(ReadUint32LE(buf, 5, 9, n32));  // offset past the end must not wrap
  uint16_t n16 = 0;
  EXPECT_TRUE(ReadUint16LE(buf, 5, 3, n16));
  EXPECT_FALSE(ReadUint16LE(buf, 5, 4, n16));
}

TEST(ByteFields, Varint) {
  struct Case {
    std::vector<uint8_t> bytes;
    size_t available;
    uint32_t value;
    size_t used;
  };
  // 0xAC 0x02 gives 0x2C + (2 << 7) = 44 + 256 = 300; the high bit of each byte says another byte
  // follows.
  const Case cases[] = {
      {{0xAC, 0x02}, 2, 300, 2},
      {{0x05, 0xFF}, 2, 5, 1},
      {{0xC8, 0x01}, 2, 200, 2},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 6, 0, 5},  // stops after the fifth byte
      {{0x81, 0x81}, 1, 1, 1},                          // stops at the end of what is there
      {{}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The 0xFFFFFFFF start shows the value is written even when no byte is read: the empty case
    // expects 0.
    uint32_t value = 0xFFFFFFFF;
    EXPECT_EQ(ReadVarint32(c.bytes.data(), c.available, value), c.used);
    EXPECT_EQ(value, c.value);
  }
}
