/*
 * Fixed-width little-endian reads and writes plus a bounded varint reader; the checked readers
 * test the offset before subtracting, so a large nOffset cannot wrap the remaining count.
 */
#include "formats/byte_fields.h"

namespace {
constexpr size_t kMaxVarintBytes = 5;  // 5 x 7 bits cover 32 bits
}

// Each byte is promoted to int before shifting, so p[1] << 8 stays within range.
uint16_t ReadUint16LE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t ReadUint32LE(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

size_t WriteUint16LE(uint8_t* p, uint16_t nValue) {
  p[0] = static_cast<uint8_t>(nValue);
  p[1] = static_cast<uint8_t>(nValue >> 8);
  return 2;
}

size_t WriteUint32LE(uint8_t* p, uint32_t nValue) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(nValue >> (8 * i));
  }
  return 4;
}

size_t ReadVarint32(const uint8_t* p, size_t nAvailable, uint32_t& nValue) {
  nValue = 0;
  size_t nUsed = 0;
  while (nUsed < nAvailable && nUsed < kMaxVarintBytes) {
    const uint8_t byte = p[nUsed];
    // Each group lands 7 bits higher than the last: bytes 0x96 0x01 give 0x16 | (1 << 7) = 150.
    nValue |= uint32_t{static_cast<uint8_t>(byte & 0x7F)} << (7 * nUsed);
    ++nUsed;
    if ((byte & 0x80) == 0) {
      break;
    }
  }
  return nUsed;
}

bool ReadUint16LE(const uint8_t* p, size_t nAvailable, size_t nOffset, uint16_t& nValue) {
  // Testing nOffset > nAvailable first keeps nAvailable - nOffset from wrapping: offset 9 in an
  // 8-byte buffer fails instead of reading past the end.
  if (nOffset > nAvailable || nAvailable - nOffset < 2) {
    return false;
  }
  nValue = ReadUint16LE(p + nOffset);
  return true;
}

bool ReadUint32LE(const uint8_t* p, size_t nAvailable, size_t nOffset, uint32_t& nValue) {
  if (nOffset > nAvailable || nAvailable - nOffset < 4) {
    return false;
  }
  nValue = ReadUint32LE(p + nOffset);
  return true;
}
