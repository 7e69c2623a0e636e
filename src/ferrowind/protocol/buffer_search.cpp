/*
 * Finds the first place in a received buffer where an exact byte string, or a pattern with
 * wildcard entries, matches. Both public searches share one brute-force scan. The scan tries each
 * start offset in turn and compares entry by entry through a per-kind accept function.
 */
#include "ferrowind/protocol/buffer_search.h"

namespace {

bool ByteEquals(uint8_t nWanted, uint8_t nByte) { return nWanted == nByte; }
// Any negative entry acts as a wildcard, not only kAnyByte; entries above 255 never match.
bool PatternAccepts(PatternEntry nEntry, uint8_t nByte) { return nEntry < 0 || nEntry == nByte; }

// The one scan behind both searches: the first start offset at which every entry accepts its byte.
template <typename Entry>
std::optional<size_t> FindFirstMatch(const uint8_t* pBuffer, size_t nCount, const Entry* pWanted, size_t nLength,
                                     bool (*pAccepts)(Entry, uint8_t)) {
  // These checks come before the null checks, so a buffer that is too short, or an empty search,
  // is answered even when the pointers are null.
  if (nCount < nLength) return std::nullopt;
  if (nLength == 0) return 0;
  if (pBuffer == nullptr || pWanted == nullptr) return std::nullopt;
  for (size_t nOffset = 0; nOffset + nLength <= nCount; ++nOffset) {
    size_t i = 0;
    while (i < nLength && pAccepts(pWanted[i], pBuffer[nOffset + i])) ++i;
    if (i == nLength) return nOffset;
  }
  return std::nullopt;
}

}  // namespace

std::optional<size_t> FindBytesInBuffer(const uint8_t* pBuffer, size_t nCount, const uint8_t* pWanted,
                                        size_t nWantedLength) {
  return FindFirstMatch(pBuffer, nCount, pWanted, nWantedLength, &ByteEquals);
}

std::optional<size_t> FindBytesInBufferMatchingPattern(const uint8_t* pBuffer, size_t nCount,
                                                       const PatternEntry* pPattern, size_t nPatternLength) {
  return FindFirstMatch(pBuffer, nCount, pPattern, nPatternLength, &PatternAccepts);
}
