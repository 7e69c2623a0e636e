// The standard reflected CRC-32 (polynomial 0xEDB88320, initial value and final xor 0xFFFFFFFF).
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 of one buffer: Crc32("123456789") is 0xCBF43926.
uint32_t Crc32(const uint8_t* pData, size_t nCount);

// Incremental form over several chunks: start with kCrc32Initial, feed every chunk in order to
// Crc32Update, then Crc32Final gives the same value as Crc32 over the joined bytes.
constexpr uint32_t kCrc32Initial = 0xFFFFFFFFu;
uint32_t Crc32Update(uint32_t nState, const uint8_t* pData, size_t nCount);
constexpr uint32_t Crc32Final(uint32_t nState) { return nState ^ 0xFFFFFFFFu; }
