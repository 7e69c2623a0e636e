/*
 * Checks CRC-32: the one-shot Crc32 against fixed expected values, and the streaming path
 * kCrc32Initial, then Crc32Update, then Crc32Final. The streaming path must give the same result
 * however the input is split, and empty chunks change nothing. Flipping any single bit of a
 * 64-byte buffer must change the result.
 */
#include "formats/crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Values wrap at 256, so Ramp(1024) repeats 0..255 four times.
std::vector<uint8_t> Ramp(size_t nCount) {
  std::vector<uint8_t> bytes(nCount);
  for (size_t i = 0; i < nCount; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

// A buffer longer than the table, with every byte value and no simple pattern.
std::vector<uint8_t> Scrambled(size_t nCount) {
  std::vector<uint8_t> bytes(nCount);
  uint32_t nSeed = 0x12345678u;
  for (uint8_t& b : bytes) {
    // A linear congruential step with a fixed seed, so every run sees the same data. Bits 16..23
    // are taken because the low bits of such a generator repeat with short periods.
    nSeed = nSeed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(nSeed >> 16);
  }
  return bytes;
}

}  // namespace

TEST(Crc32, KnownValues) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t crc;
  };
  // The empty case fixes that finalising an untouched initial state gives 0.
  const Case cases[] = {
      {"check string", Bytes("123456789"), 0xCBF43926u},
      {"empty", {}, 0x00000000u},
      {"one byte", Bytes("a"), 0xE8B7BE43u},
      {"sentence", Bytes("The quick brown fox jumps over the lazy dog"), 0x414FA339u},
      {"32 zero bytes", std::vector<uint8_t>(32, 0x00), 0x190A55ADu},
      {"32 0xFF bytes", std::vector<uint8_t>(32, 0xFF), 0xFF6CAB0Bu},
      {"ramp 0..31", Ramp(32), 0x91267E8Au},
      {"every byte value 4 times", Ramp(1024), 0xB70B4C26u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Crc32(c.bytes.data(), c.bytes.size()), c.crc) << c.name;
  }
}

TEST(Crc32, ChunkedEqualsOneShotAtEverySplitPoint) {
  const std::vector<uint8_t> data = Scrambled(600);
  const uint32_t nWhole = Crc32(data.data(), data.size());
  // nSplit runs up to and including the size, so both an empty first chunk and an empty last chunk
  // are covered. ASSERT stops at the first wrong split.
  for (size_t nSplit = 0; nSplit <= data.size(); ++nSplit) {
    uint32_t nState = Crc32Update(kCrc32Initial, data.data(), nSplit);
    nState = Crc32Update(nState, data.data() + nSplit, data.size() - nSplit);
    ASSERT_EQ(Crc32Final(nState), nWhole) << "split at " << nSplit;
  }
}

TEST(Crc32, ByteByByteAndEmptyChunksLeaveTheResultAlone) {
  const std::vector<uint8_t> data = Scrambled(300);
  // A null pointer with zero length must be accepted and change nothing, here also between single
  // bytes.
  uint32_t nState = Crc32Update(kCrc32Initial, nullptr, 0);
  for (uint8_t b : data) {
    nState = Crc32Update(nState, &b, 1);
    nState = Crc32Update(nState, nullptr, 0);
  }
  EXPECT_EQ(Crc32Final(nState), Crc32(data.data(), data.size()));
}

TEST(Crc32, DetectsEverySingleBitFlip) {
  std::vector<uint8_t> data = Scrambled(64);
  const uint32_t nWhole = Crc32(data.data(), data.size());
  for (size_t nBit = 0; nBit < data.size() * 8; ++nBit) {
    // Each flip is undone after its check, so every pass differs from the original in exactly one
    // of its 512 bits.
    data[nBit / 8] ^= static_cast<uint8_t>(1u << (nBit % 8));
    EXPECT_NE(Crc32(data.data(), data.size()), nWhole) << "bit " << nBit;
    data[nBit / 8] ^= static_cast<uint8_t>(1u << (nBit % 8));
  }
}
