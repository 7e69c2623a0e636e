// Whether images from different source files write the same chip memory. Each file's CRC would
// pass and the download would end well, yet the chip would hold only the later file's bytes there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// A run of chip memory that one image writes.
struct ImageSpan {
  size_t nImage;      // which image; spans of one image may overlap each other
  uint32_t nAddress;  // chip address of the first byte
  uint64_t nSize;     // a span running past 0xFFFFFFFF goes on at address 0, as chip addresses wrap
};

struct ImageOverlap {
  size_t nFirstImage;  // the smaller image number of the two
  size_t nSecondImage;
  uint32_t nAddress;  // the lowest chip address that both write
};

// The lowest chip address that spans of two different images both cover, with those images;
// nothing when no two images meet. Empty spans cover nothing.
std::optional<ImageOverlap> FindImageOverlap(const std::vector<ImageSpan>& spans);
