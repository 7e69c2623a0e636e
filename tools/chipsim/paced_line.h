// Timing of a serial line where every byte takes 10 bit times (start bit, 8 data bits, stop bit).
// It remembers when the line is next free, so bytes offered faster than the rate queue up.
#pragma once

#include <cstddef>
#include <cstdint>

class CPacedLine {
 public:
  static constexpr uint32_t kBitsPerByte = 10;

  // Nanoseconds that nCount bytes take at nRate bits per second (nRate > 0), rounded up.
  static int64_t DurationNs(uint32_t nRate, size_t nCount);

  // Offers nCount bytes at nNowNs; returns the time the last of them is through. They start when
  // the line is free, not before nNowNs.
  int64_t Pass(int64_t nNowNs, size_t nCount, uint32_t nRate);

 private:
  int64_t m_nFreeAtNs = 0;
};
