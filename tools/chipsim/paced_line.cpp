#include "chipsim/paced_line.h"

#include <algorithm>

namespace {
constexpr int64_t kNsPerSecond = 1000000000;
}

int64_t CPacedLine::DurationNs(uint32_t nRate, size_t nCount) {
  // Rounded up, so that at the returned time the bytes are wholly through, never one bit short.
  const int64_t nRateBits = std::max<uint32_t>(nRate, 1);
  return (static_cast<int64_t>(nCount) * kBitsPerByte * kNsPerSecond + nRateBits - 1) / nRateBits;
}

int64_t CPacedLine::Pass(int64_t nNowNs, size_t nCount, uint32_t nRate) {
  m_nFreeAtNs = std::max(m_nFreeAtNs, nNowNs) + DurationNs(nRate, nCount);
  return m_nFreeAtNs;
}
