/*
 * Tests CChipMemory, which stores written bytes as regions keyed and iterated by start address.
 * Writes that overlap or touch merge into one region, with later bytes winning. Reads and CRCs
 * treat unwritten gaps as 0xFF. Ranges that run past the 32-bit address space or above
 * kMaxHeldBytes are refused. HeldBytes has to match the region sizes after each write, bit flip
 * and erase.
 */
#include "chipsim/chip_memory.h"

#include <gtest/gtest.h>

#include <vector>

#include "formats/crc32.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadBack(const CChipMemory& memory, uint32_t nAddress, size_t nCount) {
  // Filled with 0x00 first, so bytes that Read leaves untouched show up as 0x00 rather than as
  // erased 0xFF.
  Bytes arOut(nCount, 0x00);
  EXPECT_TRUE(memory.Read(nAddress, arOut.data(), nCount));
  return arOut;
}

TEST(ChipMemory, WritesThatOverlapOrTouchBecomeOneRegionAndLaterBytesWin) {
  struct Write {
    uint32_t nAddress;
    Bytes arData;
  };
  struct Case {
    const char* szName;
    std::vector<Write> arWrites;
    std::vector<std::pair<uint32_t, Bytes>> arRegions;
  };
  // "bridge two regions" writes 0x11 to 0x13, touching both 0x10 and 0x14, so all three become one
  // region. "top of the address space" ends exactly at 2^32 and is still accepted.
  const Case kCases[] = {
      {"apart", {{0x10, {1, 2}}, {0x20, {3}}}, {{0x10, {1, 2}}, {0x20, {3}}}},
      {"touching after", {{0x10, {1, 2}}, {0x12, {3}}}, {{0x10, {1, 2, 3}}}},
      {"touching before", {{0x12, {3}}, {0x10, {1, 2}}}, {{0x10, {1, 2, 3}}}},
      {"overlap inside", {{0x10, {1, 2, 3, 4}}, {0x11, {9, 9}}}, {{0x10, {1, 9, 9, 4}}}},
      {"bridge two regions", {{0x10, {1}}, {0x14, {5}}, {0x11, {2, 3, 4}}}, {{0x10, {1, 2, 3, 4, 5}}}},
      {"cover several", {{0x11, {1}}, {0x13, {2}}, {0x10, {7, 7, 7, 7, 7}}}, {{0x10, {7, 7, 7, 7, 7}}}},
      {"grow over the next", {{0x10, {1, 2}}, {0x13, {4, 5}}, {0x11, {8, 8, 8, 8, 8}}}, {{0x10, {1, 8, 8, 8, 8, 8}}}},
      {"top of the address space", {{0xFFFFFFFE, {1, 2}}}, {{0xFFFFFFFE, {1, 2}}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    CChipMemory memory;
    size_t nHeld = 0;
    for (const Write& write : c.arWrites) {
      EXPECT_TRUE(memory.Write(write.nAddress, write.arData.data(), write.arData.size()));
    }
    ASSERT_EQ(memory.Regions().size(), c.arRegions.size());
    auto it = memory.Regions().begin();
    for (const auto& expected : c.arRegions) {
      EXPECT_EQ(it->first, expected.first);
      EXPECT_EQ(it->second, expected.second);
      nHeld += it->second.size();
      ++it;
    }
    // HeldBytes must equal the sum of the region sizes, so merged overlaps are counted only once.
    EXPECT_EQ(memory.HeldBytes(), nHeld);
  }
}

TEST(ChipMemory, ReadAndCrcSeeErasedBytesInTheGaps) {
  CChipMemory memory;
  const Bytes arA = {0x11, 0x22, 0x33};
  const Bytes arB = {0x44, 0x55};
  memory.Write(0x1002, arA.data(), arA.size());
  memory.Write(0x1008, arB.data(), arB.size());
  // Gaps read back as 0xFF: 0x1000 and 0x1001 come before the first region, and 0x1005 to 0x1007
  // and 0x100A lie outside both.
  const Bytes arExpected = {0xFF, 0xFF, 0x11, 0x22, 0x33, 0xFF, 0xFF, 0xFF, 0x44, 0x55, 0xFF};
  EXPECT_EQ(ReadBack(memory, 0x1000, arExpected.size()), arExpected);
  uint32_t nCrc = 0;
  ASSERT_TRUE(memory.Crc(0x1000, arExpected.size(), nCrc));
  EXPECT_EQ(nCrc, Crc32(arExpected.data(), arExpected.size()));
  // A gap longer than the block of erased bytes the CRC feeds from.
  const Bytes arLong(10000, 0xFF);
  // 10000 bytes with no region at all is longer than the erased block the CRC feeds from, so that
  // block must be fed more than once.
  ASSERT_TRUE(memory.Crc(0x100000, arLong.size(), nCrc));
  EXPECT_EQ(nCrc, Crc32(arLong.data(), arLong.size()));
}

TEST(ChipMemory, RangesPastTheAddressSpaceAndBeyondTheCapAreRefused) {
  CChipMemory memory;
  const Bytes arData = {1, 2, 3};
  // 0xFFFFFFFE plus 3 bytes runs past 2^32 and is refused, while 2 bytes fit (see the
  // top-of-address-space case).
  EXPECT_FALSE(memory.Write(0xFFFFFFFE, arData.data(), arData.size()));
  uint8_t arOut[3];
  EXPECT_FALSE(memory.Read(0xFFFFFFFE, arOut, 3));
  uint32_t nCrc = 0;
  EXPECT_FALSE(memory.Crc(0xFFFFFFFF, 2, nCrc));
  EXPECT_TRUE(memory.Regions().empty());

  // A single write one byte over the cap is refused as a whole, leaving HeldBytes at 0.
  const Bytes arHuge(CChipMemory::kMaxHeldBytes + 1, 0x00);
  EXPECT_FALSE(memory.Write(0, arHuge.data(), arHuge.size()));
  EXPECT_EQ(memory.HeldBytes(), 0u);
}

TEST(ChipMemory, FlipAndEraseKeepTheBookkeepingRight) {
  CChipMemory memory;
  const Bytes arData = {0x10, 0x20};
  memory.Write(0x100, arData.data(), arData.size());
  memory.Write(0x200, arData.data(), arData.size());
  // Flipping the low bit turns 0x20 into 0x21. At 0x300, an unwritten 0xFF becomes a new written
  // byte, 0xFE.
  memory.FlipBit(0x101);
  memory.FlipBit(0x300);  // an erased byte becomes a written 0xFE
  EXPECT_EQ(ReadBack(memory, 0x100, 2), (Bytes{0x10, 0x21}));
  EXPECT_EQ(ReadBack(memory, 0x300, 1), (Bytes{0xFE}));
  // With true, only the region holding 0x201 (0x200, 2 bytes) survives. With false, that region
  // goes as well and nothing is left.
  memory.EraseAllExcept(true, 0x201);
  ASSERT_EQ(memory.Regions().size(), 1u);
  EXPECT_EQ(memory.Regions().begin()->first, 0x200u);
  EXPECT_EQ(memory.HeldBytes(), 2u);
  memory.EraseAllExcept(false, 0x201);
  EXPECT_TRUE(memory.Regions().empty());
  EXPECT_EQ(memory.HeldBytes(), 0u);
}

}  // namespace
