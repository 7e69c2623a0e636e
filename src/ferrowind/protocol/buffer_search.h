// Finding an expected reply among the bytes received from the chip: an exact byte string, or a
// pattern in which some positions accept any byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// A pattern entry from 0 to 255 must equal the byte at its position; a negative entry (the
// loader uses -1) matches any byte.
using PatternEntry = int16_t;
constexpr PatternEntry kAnyByte = -1;

// Offset of the first occurrence of the wanted bytes in pBuffer[0 .. nCount), scanning start
// offsets upwards; nothing when nCount is below nWantedLength. An empty wanted string is found
// at offset 0. Reads only within both buffers.
std::optional<size_t> FindBytesInBuffer(const uint8_t* pBuffer, size_t nCount, const uint8_t* pWanted,
                                        size_t nWantedLength);

// The same for a pattern; an empty pattern matches at offset 0.
std::optional<size_t> FindBytesInBufferMatchingPattern(const uint8_t* pBuffer, size_t nCount,
                                                       const PatternEntry* pPattern, size_t nPatternLength);
