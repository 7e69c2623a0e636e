#include "ferrowind/job/image_overlap.h"

#include <algorithm>
#include <map>

namespace {

constexpr uint64_t kAddressSpaceEnd = uint64_t{1} << 32;

struct Range {
  size_t nImage;
  uint64_t nBegin;
  uint64_t nEnd;  // one past the last byte
};

// The spans as ranges inside the address space, a wrapping span split in two, sorted by start.
std::vector<Range> SortedRanges(const std::vector<ImageSpan>& spans) {
  std::vector<Range> ranges;
  for (const ImageSpan& span : spans) {
    // A span longer than the address space covers all of it.
    const uint64_t nSize = std::min(span.nSize, kAddressSpaceEnd);
    if (nSize == 0) continue;
    const uint64_t nEnd = span.nAddress + nSize;
    ranges.push_back({span.nImage, span.nAddress, std::min(nEnd, kAddressSpaceEnd)});
    if (nEnd > kAddressSpaceEnd) ranges.push_back({span.nImage, 0, nEnd - kAddressSpaceEnd});
  }
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.nBegin < b.nBegin; });
  return ranges;
}

}  // namespace

std::optional<ImageOverlap> FindImageOverlap(const std::vector<ImageSpan>& spans) {
  // Walking the ranges by start, the first one that begins inside another image's earlier range
  // begins the lowest shared address. Keeping each image's furthest end answers that with a
  // look at every image seen so far; there are only as many images as files on the command line.
  std::map<size_t, uint64_t> furthestEnd;
  for (const Range& range : SortedRanges(spans)) {
    for (const auto& [nImage, nEnd] : furthestEnd) {
      if (nImage != range.nImage && nEnd > range.nBegin) {
        return ImageOverlap{std::min(nImage, range.nImage), std::max(nImage, range.nImage),
                            static_cast<uint32_t>(range.nBegin)};
      }
    }
    uint64_t& nEnd = furthestEnd[range.nImage];
    nEnd = std::max(nEnd, range.nEnd);
  }
  return std::nullopt;
}
