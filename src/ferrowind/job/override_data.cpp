#include "ferrowind/job/override_data.h"

#include <cstdint>

#include "formats/number_text.h"

namespace {

// Lets a factory script ask for a fresh random digit (a nonce, a test pattern) in each byte.
constexpr char kRandomDigitLetter = 'R';

}  // namespace

std::string BuildOverrideBlock(const std::string& strAddress, const std::string& strData, MemoryBlock& block) {
  uint32_t nAddress = 0;
  if (!IsHexadecimalText(strAddress) || !ParseUnsigned(strAddress, nAddress)) {
    return "Invalid override hex address " + strAddress;
  }
  if (strData.size() % 2 != 0) {
    return "The override byte string must contain an even number of hex digits (integral number of bytes)";
  }
  uint8_t arBytes[kMaxOverrideBytes];
  size_t nCount = 0;
  if (!HexToBytes(strData, arBytes, sizeof(arBytes), nCount, kRandomDigitLetter)) {
    return "Failed to parse override bytes " + strData;
  }
  block = MemoryBlock(arBytes, nCount, nAddress);
  return "";
}
