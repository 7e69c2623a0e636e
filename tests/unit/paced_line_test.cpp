#include "chipsim/paced_line.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kMs = 1000000;

TEST(PacedLine, BytesTakeTenBitTimesAndQueueBehindEachOther) {
  EXPECT_EQ(CPacedLine::DurationNs(1000, 1), 10 * kMs);
  EXPECT_EQ(CPacedLine::DurationNs(115200, 40), 3472223);  // rounded up, never a bit short
  CPacedLine line;
  EXPECT_EQ(line.Pass(0, 10, 1000), 100 * kMs);
  EXPECT_EQ(line.Pass(50 * kMs, 1, 1000), 110 * kMs);     // waits for the line
  EXPECT_EQ(line.Pass(1000 * kMs, 1, 1000), 1010 * kMs);  // idle line: starts at once
  EXPECT_EQ(line.Pass(1010 * kMs, 3, 3000000), 1010 * kMs + 10000);
}

}  // namespace
