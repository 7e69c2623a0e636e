/*
 * Checks FindBytesInBuffer and FindBytesInBufferMatchingPattern, which return the offset of the
 * first match within the given count, or nullopt. An empty search matches at 0, even in an empty
 * buffer. In a pattern, kAnyByte and any negative entry match any one byte, while 0xFF is a
 * literal.
 */
#include "ferrowind/protocol/buffer_search.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Pattern = std::vector<PatternEntry>;

struct SearchCase {
  const char* pszName;
  Bytes buffer;
  Bytes wanted;
  std::optional<size_t> expected;
};

TEST(BufferSearch, FindsFirstOccurrenceAtEveryStartOffset) {
  // In "after a false start" the search fails at offset 0 on the second byte and matches at offset
  // 1; a match cut off at the end is not a partial hit.
  const std::vector<SearchCase> cases = {
      {"at start", {0x0E, 0x04, 0x01}, {0x0E, 0x04}, 0},
      {"at the very end", {0x55, 0x55, 0x0E, 0x04}, {0x0E, 0x04}, 2},
      {"after a false start", {0x0E, 0x0E, 0x04}, {0x0E, 0x04}, 1},
      {"first of two", {0x01, 0x02, 0x01, 0x02}, {0x01, 0x02}, 0},
      {"absent", {0x0E, 0x05, 0x0E}, {0x0E, 0x04}, std::nullopt},
      {"cut off at the end", {0x55, 0x0E}, {0x0E, 0x04}, std::nullopt},
      {"buffer shorter than wanted", {0x0E}, {0x0E, 0x04}, std::nullopt},
      {"empty wanted", {0x01}, {}, 0},
      {"both empty", {}, {}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindBytesInBuffer(c.buffer.data(), c.buffer.size(), c.wanted.data(), c.wanted.size()), c.expected)
        << c.pszName;
  }
}

TEST(BufferSearch, LooksOnlyAtTheCountGiven) {
  // The match lies beyond the count: it must not be seen.
  const Bytes buffer = {0x00, 0x00, 0x0E, 0x04};
  const Bytes wanted = {0x0E, 0x04};
  // Only the first three bytes are searched, so the pair at offsets 2 and 3 is out of reach.
  EXPECT_EQ(FindBytesInBuffer(buffer.data(), 3, wanted.data(), 2), std::nullopt);
  // A null buffer with a count of zero is simply no match.
  EXPECT_EQ(FindBytesInBuffer(nullptr, 0, wanted.data(), 2), std::nullopt);
}

struct PatternCase {
  const char* pszName;
  Bytes buffer;
  Pattern pattern;
  std::optional<size_t> expected;
};

TEST(BufferSearch, PatternWildcardsMatchAnyByte) {
  // A trailing wildcard still needs a byte of its own, so a pattern longer than the buffer never
  // matches.
  const std::vector<PatternCase> cases = {
      {"exact entries", {0x0E, 0x1A, 0x01}, {0x0E, 0x1A, 0x01}, 0},
      {"wildcard over 0xFF", {0x0E, 0xFF}, {0x0E, kAnyByte}, 0},
      {"wildcard over 0x00", {0x0E, 0x00}, {0x0E, kAnyByte}, 0},
      {"any negative entry is a wildcard", {0x0E, 0x80}, {0x0E, -200}, 0},
      {"0xFF entry is no wildcard", {0x0E, 0x00}, {0x0E, 0xFF}, std::nullopt},
      {"leading wildcards", {0x55, 0x03, 0x0C}, {kAnyByte, 0x03, 0x0C}, 0},
      {"wildcards need their bytes", {0x0E, 0x1A}, {0x0E, 0x1A, kAnyByte}, std::nullopt},
      {"later offset", {0x04, 0x04, 0x0E, 0x1A, 0x77}, {0x0E, 0x1A, kAnyByte}, 2},
      {"empty pattern", {0x01, 0x02}, {}, 0},
      {"empty pattern, empty buffer", {}, {}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindBytesInBufferMatchingPattern(c.buffer.data(), c.buffer.size(), c.pattern.data(), c.pattern.size()),
              c.expected)
        << c.pszName;
  }
}

}  // namespace
