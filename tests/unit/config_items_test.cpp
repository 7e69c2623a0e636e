/*
 * Checks the finding and overwriting of a six-byte address item inside configuration blocks.
 * DetectConfigLayout tells a plain layout (1-byte tags, 2-byte little-endian lengths, first item
 * tag 1) from a headed one (a 16-byte header opening with an 8-byte signature, then 2-byte tags
 * and varint lengths). FindBdAddrInBlock walks the items of that layout to the address data, and
 * ParseBdAddrText turns twelve hex digits into the address. ReplaceBdAddr combines these over a
 * block collection. The blocks are built with Concat and Filler so that every expected offset can
 * be added up by hand.
 */
#include "ferrowind/job/config_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "test_bytes.h"

namespace {

using test_bytes::Bytes;
using test_bytes::Concat;

// Six distinct bytes, so a written or reversed address is easy to tell apart from the original.
const Bytes kAddress = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
// Plain layout: 1-byte tag, 2-byte little-endian length. The image must open with tag 1.
const Bytes kPlainFirst = {0x01, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
// The plain address item is tag 0x40, length 6 as the little-endian pair 06 00, then the six
// address bytes: nine bytes in all.
const Bytes kPlainBdAddr = Concat({{0x40, 0x06, 0x00}, kAddress});
// Headed layout: the 16-byte header, then 2-byte tags and varint lengths.
const Bytes kHeader = {'V', 'E', 'X', 'A', 'c', 'f', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0};
// The headed address item is the tag bytes 00 03, a one-byte varint length 6, then the address:
// also nine bytes.
const Bytes kHeadedBdAddr = Concat({{0x00, 0x03, 0x06}, kAddress});

// Filler bytes only ever sit inside an item's data, where the finder steps over them by length.
Bytes Filler(size_t nCount) { return Bytes(nCount, 0xA5); }

TEST(ConfigItems, DetectLayout) {
  struct Case {
    const char* name;
    Bytes block;
    ConfigLayout layout;
    size_t nFirstItem;
  };
  // Detection needs all eight signature bytes, matched case-sensitively, and then reports the
  // first item at 16 even when the block ends after the signature. Plain needs tag 1 with a 16-bit
  // length of exactly 6 or 8, so 7 and 0x0108 (bytes 08 01) fail. Every refusal reports offset 0.
  const Case cases[] = {
      {"headed", kHeader, ConfigLayout::kHeaded, 16},
      {"headed signature only", {'V', 'E', 'X', 'A', 'c', 'f', 'g', 'S'}, ConfigLayout::kHeaded, 16},
      {"signature cut short", {'V', 'E', 'X', 'A', 'c', 'f', 'g'}, ConfigLayout::kNone, 0},
      {"signature in lower case", {'v', 'e', 'x', 'a', 'c', 'f', 'g', 's', 0}, ConfigLayout::kNone, 0},
      {"plain, first item of 8", {0x01, 0x08, 0x00}, ConfigLayout::kPlain, 0},
      {"plain, first item of 6", {0x01, 0x06, 0x00}, ConfigLayout::kPlain, 0},
      {"first item of 7", {0x01, 0x07, 0x00}, ConfigLayout::kNone, 0},
      {"first item of 0x108", {0x01, 0x08, 0x01}, ConfigLayout::kNone, 0},
      {"first tag 2", {0x02, 0x08, 0x00}, ConfigLayout::kNone, 0},
      {"two bytes", {0x01, 0x08}, ConfigLayout::kNone, 0},
      {"empty", {}, ConfigLayout::kNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ConfigLayoutInfo info = DetectConfigLayout(c.block.data(), c.block.size());
    EXPECT_EQ(info.layout, c.layout);
    EXPECT_EQ(info.nFirstItem, c.nFirstItem);
  }
}

TEST(ConfigItems, FindBdAddrInBlock) {
  // SIZE_MAX marks "not found" and also seeds nOffset. The offset is compared only when the finder
  // reports success.
  constexpr size_t kNone = SIZE_MAX;
  struct Case {
    const char* name;
    Bytes block;
    size_t nDataOffset;  // kNone: not found
  };
  // In plain layout, kPlainFirst is 3 header bytes plus 8 data bytes, so the address data starts
  // at 11 + 3 = 14; bytes 2C 01 read little-endian as 300, adding a 303-byte item. In headed
  // layout it is 16 + 3 = 19, and varint C8 01 is 0x48 + (1 << 7) = 200, behind a 2-byte tag and
  // two length bytes, giving 204. In the wrapping case the first item's nine data bytes are
  // exactly an address item.
  const Case cases[] = {
      {"plain, after the first item", Concat({kPlainFirst, kPlainBdAddr}), 14},
      {"plain, after a long item", Concat({kPlainFirst, {0x20, 0x2C, 0x01}, Filler(300), kPlainBdAddr}), 14 + 303},
      {"plain, address item of length 8 is stepped over",
       Concat({kPlainFirst, {0x40, 0x08, 0x00}, Filler(8), kPlainBdAddr}), 14 + 11},
      {"plain, item running past the end", Concat({kPlainFirst, {0x20, 0xFF, 0xFF}, Filler(20)}), kNone},
      {"plain, address cut short", Concat({kPlainFirst, {0x40, 0x06, 0x00, 1, 2, 3, 4, 5}}), kNone},
      {"plain, no address item", Concat({kPlainFirst, {0x20, 0x06, 0x00}, Filler(6)}), kNone},
      {"headed, first item", Concat({kHeader, kHeadedBdAddr}), 19},
      {"headed, address item of length 8 is stepped over",
       Concat({kHeader, {0x00, 0x03, 0x08}, Filler(8), kHeadedBdAddr}), 16 + 11 + 3},
      {"headed, length 200 in two varint bytes",
       Concat({kHeader, {0x10, 0x00, 0xC8, 0x01}, Filler(200), kHeadedBdAddr}), 16 + 204 + 3},
      {"headed, plain tag is no address tag", Concat({kHeader, {0x40, 0x00, 0x06}, kAddress}), kNone},
      {"headed, length near 4 GiB",
       Concat({kHeader, {0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, Filler(8), kHeadedBdAddr}), kNone},
      // 32-bit positions would wrap back into the first item's data and find an address there.
      {"headed, length wrapping back",
       Concat({kHeader, {0x10, 0x00, 0x09}, kHeadedBdAddr, {0x10, 0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x0F}, Filler(8)}),
       kNone},
      {"headed, varint cut by the end", Concat({kHeader, {0x00, 0x03, 0x86, 0x80, 0x80, 0x80}}), kNone},
      {"headed, address cut short", Concat({kHeader, {0x00, 0x03, 0x06, 1, 2, 3, 4, 5}}), kNone},
      {"headed, header only", kHeader, kNone},
      {"no layout", Concat({{0x02, 0x08, 0x00}, Filler(8), kPlainBdAddr}), kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t nOffset = kNone;
    const bool bFound = FindBdAddrInBlock(c.block.data(), c.block.size(), nOffset);
    // Whether the finder succeeds must match whether the case expects an offset at all.
    EXPECT_EQ(bFound, c.nDataOffset != kNone);
    if (bFound) {
      EXPECT_EQ(nOffset, c.nDataOffset);
    }
  }
}

// The offset is relative to the pointer passed, here 3 bytes past the plain item header. Passing a
// length of 6 cuts the address data short, and kNone never matches anything.
TEST(ConfigItems, FinderNeedsSevenBytesAtTheFirstItem) {
  const Bytes items = {0x40, 0x06, 0x00, 1, 2, 3, 4, 5, 6};
  size_t nOffset = 0;
  EXPECT_TRUE(FindBdAddrItem(ConfigLayout::kPlain, items.data(), items.size(), nOffset));
  EXPECT_EQ(nOffset, 3u);
  EXPECT_FALSE(FindBdAddrItem(ConfigLayout::kPlain, items.data(), 6, nOffset));
  EXPECT_FALSE(FindBdAddrItem(ConfigLayout::kNone, items.data(), items.size(), nOffset));
}

TEST(ConfigItems, ParseBdAddrText) {
  BdAddr address{};
  // Exactly twelve hex digits in either case are accepted, and the first pair becomes byte 0 of
  // the address.
  ASSERT_TRUE(ParseBdAddrText("0123456789aB", address));
  EXPECT_EQ(address, (BdAddr{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}));
  for (const char* text : {"0123456789A", "0123456789ABC", "01:23:45:67:89:AB", "0123456789AG", " 123456789AB", "",
                           "0x23456789AB", "-123456789AB"}) {
    SCOPED_TRACE(text);
    // Each rejected text must leave the output as it was, which the 9s make visible.
    BdAddr untouched = {9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(ParseBdAddrText(text, untouched));
    EXPECT_EQ(untouched, (BdAddr{9, 9, 9, 9, 9, 9}));
  }
}

class ReplaceBdAddrTest : public ::testing::Test {
 protected:
  // Blocks are placed at address 0 unless a test passes another address.
  static MemoryBlock Block(const Bytes& bytes, uint32_t nAddress = 0) {
    return MemoryBlock(bytes.data(), bytes.size(), nAddress);
  }
  CMemoryBlockCollection m_image{"CONFIG", "Configuration data", "cfg.hex"};
};

// The parsed bytes 01..AB are stored reversed, so AB lands at offset 14 and 01 lands last. The
// item after the address is left alone.
TEST_F(ReplaceBdAddrTest, WritesTheAddressLeastSignificantByteFirst) {
  const Bytes plain = Concat({kPlainFirst, kPlainBdAddr, {0x20, 0x01, 0x00, 0x77}});
  m_image.AddBlock(Block(plain));
  ASSERT_TRUE(ReplaceBdAddr(m_image, "0123456789AB"));
  Bytes expected = plain;
  const Bytes written = {0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
  std::copy(written.begin(), written.end(), expected.begin() + 14);
  EXPECT_EQ(m_image.Block(0).data, expected);
}

// The firmware block has no layout, and the 10-byte tiny block is passed over. The headed block is
// the first one written, and the later plain block keeps its address, so only one block changes.
// The text a1b2c3d4e5f6 lands as F6 E5 D4 C3 B2 A1.
TEST_F(ReplaceBdAddrTest, ReplacesInTheFirstConfigurationBlockOnly) {
  const Bytes firmware = Concat({{0x02, 0x08, 0x00}, Filler(8), kPlainBdAddr});
  const Bytes tiny = {0x01, 0x06, 0x00, 1, 2, 3, 4, 5, 6, 7};  // 10 bytes: passed over
  const Bytes headed = Concat({kHeader, kHeadedBdAddr});
  const Bytes plain = Concat({kPlainFirst, kPlainBdAddr});
  for (const Bytes& bytes : {firmware, tiny, headed, plain}) {
    m_image.AddBlock(Block(bytes));
  }
  ASSERT_TRUE(ReplaceBdAddr(m_image, "a1b2c3d4e5f6"));
  EXPECT_EQ(m_image.Block(0).data, firmware);
  EXPECT_EQ(m_image.Block(1).data, tiny);
  EXPECT_EQ(m_image.Block(2).data, Concat({kHeader, {0x00, 0x03, 0x06, 0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1}}));
  EXPECT_EQ(m_image.Block(3).data, plain);
}

TEST_F(ReplaceBdAddrTest, ChangesNothingWhenTextOrItemIsMissing) {
  const Bytes plain = Concat({kPlainFirst, kPlainBdAddr});
  const Bytes noItem = Concat({kPlainFirst, {0x20, 0x06, 0x00}, Filler(6)});
  struct Case {
    const char* name;
    std::vector<Bytes> blocks;
    std::string text;
  };
  // Bad text is refused even where the block does hold an address item, and a collection with no
  // blocks finds nothing. In each case every block must stay byte for byte as added.
  const Case cases[] = {
      {"11 digits", {plain}, "0123456789A"},
      {"13 digits", {plain}, "0123456789ABC"},
      {"separators", {plain}, "01:23:45:67:89:AB"},
      {"no item", {noItem}, "0123456789AB"},
      {"no blocks", {}, "0123456789AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMemoryBlockCollection image;
    for (const Bytes& bytes : c.blocks) {
      image.AddBlock(Block(bytes));
    }
    EXPECT_FALSE(ReplaceBdAddr(image, c.text));
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(image.Block(i).data, c.blocks[i]);
    }
  }
}

// The value appears in the message exactly as given, without being parsed.
TEST(ConfigItems, OverrideFailureText) {
  EXPECT_EQ(BdAddrOverrideFailureText("01:23"),
            "Failed to override BDADDR with value 01:23 (static section config item not found in the config image)");
}

}  // namespace
