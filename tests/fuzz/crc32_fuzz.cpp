// The table-driven CRC-32 must equal a bit-at-a-time reference, and feeding it in chunks of any
// size (the input picks the sizes) must give the one-shot value.
#include "formats/crc32.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Longest chunk the input can ask for; longer than a table row is not needed to split well.
constexpr size_t kMaxChunk = 64;

uint32_t BitwiseCrc32(const uint8_t* pData, size_t nSize) {
  uint32_t nState = 0xFFFFFFFFu;
  for (size_t i = 0; i < nSize; ++i) {
    nState ^= pData[i];
    for (int nBit = 0; nBit < 8; ++nBit) {
      nState = (nState & 1u) ? (nState >> 1) ^ 0xEDB88320u : nState >> 1;
    }
  }
  return ~nState;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  const uint32_t nWhole = Crc32(pData, nSize);
  if (nWhole != BitwiseCrc32(pData, nSize)) std::abort();

  uint32_t nState = Crc32Update(kCrc32Initial, pData, 0);
  size_t nPos = 0;
  while (nPos < nSize) {
    const size_t nChunk = std::min<size_t>(pData[nPos] % kMaxChunk + 1, nSize - nPos);
    nState = Crc32Update(nState, pData + nPos, nChunk);
    nState = Crc32Update(nState, pData + nPos + nChunk, 0);
    nPos += nChunk;
  }
  if (Crc32Final(nState) != nWhole) std::abort();
  return 0;
}
