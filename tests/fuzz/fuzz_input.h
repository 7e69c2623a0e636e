// The fuzzer's input read front to back as the choices of one run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

struct FuzzInput {
  const uint8_t* p;
  size_t n;

  // The next byte; 0 once the input is used up.
  uint8_t Next() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  // Up to nCount next bytes, fewer when the input runs out.
  std::vector<uint8_t> Take(size_t nCount) {
    nCount = std::min(nCount, n);
    std::vector<uint8_t> bytes(p, p + nCount);
    p += nCount;
    n -= nCount;
    return bytes;
  }
};
