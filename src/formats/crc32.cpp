/*
 * Table-driven reflected CRC-32: the table is built at compile time, the state is updated one byte
 * at a time, and the one-shot Crc32 is the initial value, then the update, then the final xor.
 */
#include "formats/crc32.h"

#include <array>

namespace {

constexpr uint32_t kReflectedPolynomial = 0xEDB88320u;

// One entry per byte value: the remainder after shifting that byte through the register.
constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t nByte = 0; nByte < 256; ++nByte) {
    uint32_t nValue = nByte;
    for (int nBit = 0; nBit < 8; ++nBit) {
      // Each of the 8 shifts xors in the polynomial when the bit shifted out is 1; entry 0 stays
      // 0.
      nValue = (nValue & 1u) ? (nValue >> 1) ^ kReflectedPolynomial : nValue >> 1;
    }
    table[nByte] = nValue;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32Update(uint32_t nState, const uint8_t* pData, size_t nCount) {
  for (size_t i = 0; i < nCount; ++i) {
    // The low byte of the state xored with the data byte picks the entry; the rest of the state
    // shifts down 8 bits.
    nState = kTable[(nState ^ pData[i]) & 0xFFu] ^ (nState >> 8);
  }
  return nState;
}

uint32_t Crc32(const uint8_t* pData, size_t nCount) { return Crc32Final(Crc32Update(kCrc32Initial, pData, nCount)); }
