/*
 * Checks FindImageOverlap against a table of image spans, each given as image index, start address
 * and length. It returns nothing unless two different images share a byte. Otherwise it returns
 * the lowest shared address with the two image indices, the lower index first, as the "same start"
 * case shows.
 */
#include "ferrowind/job/image_overlap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The nFirst, nSecond and nAddress fields are checked only when bOverlap says a result is
// expected.
struct Case {
  const char* pszName;
  std::vector<ImageSpan> spans;
  bool bOverlap;
  size_t nFirst, nSecond;
  uint32_t nAddress;
};

TEST(ImageOverlapTest, FindsTheLowestAddressTwoImagesShare) {
  // A span covers start up to start plus length minus one, so 0x1000 with length 0x10 ends at
  // 0x100F and the "touching" span at 0x1010 shares nothing. With wrapping, 0xFFFFFFF0 with length
  // 0x20 also covers 0x0 to 0xF.
  const Case cases[] = {
      {"none", {}, false, 0, 0, 0},
      {"apart", {{0, 0x1000, 0x10}, {1, 0x2000, 0x10}}, false, 0, 0, 0},
      {"touching", {{0, 0x1000, 0x10}, {1, 0x1010, 0x10}}, false, 0, 0, 0},
      {"last byte shared", {{0, 0x1000, 0x10}, {1, 0x100F, 0x10}}, true, 0, 1, 0x100F},
      {"same start", {{1, 0x1000, 4}, {0, 0x1000, 8}}, true, 0, 1, 0x1000},
      {"one image overlapping itself", {{0, 0x1000, 0x10}, {0, 0x1008, 0x10}}, false, 0, 0, 0},
      {"empty spans cover nothing", {{0, 0x1000, 0}, {1, 0x1000, 4}, {2, 0x1002, 0}}, false, 0, 0, 0},
      // The lowest shared address, not the first pair in image order.
      {"lowest wins", {{0, 0x5000, 0x10}, {1, 0x5008, 0x10}, {2, 0x1000, 0x10}, {3, 0x1004, 1}}, true, 2, 3, 0x1004},
      // Image 0's own second span hides nothing: image 1 starts inside its first one.
      {"behind a longer span of the same image",
       {{0, 0x1000, 0x100}, {0, 0x1010, 0x10}, {1, 0x1080, 0x10}},
       true,
       0,
       1,
       0x1080},
      {"a third image meets the first", {{0, 0x1000, 0x100}, {1, 0x1000, 0x10}, {2, 0x1050, 4}}, true, 0, 1, 0x1000},
      // Chip addresses wrap: a span past 0xFFFFFFFF goes on at 0.
      {"wrapping span", {{0, 0xFFFFFFF0, 0x20}, {1, 0x8, 4}}, true, 0, 1, 0x8},
      {"ending exactly at the top", {{0, 0xFFFFFFF0, 0x10}, {1, 0x0, 4}}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::optional<ImageOverlap> overlap = FindImageOverlap(c.spans);
    ASSERT_EQ(overlap.has_value(), c.bOverlap);
    if (!overlap) continue;
    EXPECT_EQ(overlap->nFirstImage, c.nFirst);
    EXPECT_EQ(overlap->nSecondImage, c.nSecond);
    EXPECT_EQ(overlap->nAddress, c.nAddress);
  }
}

}  // namespace
