// The fixed-width hexadecimal fields of an Intel hex line (count, address, type, data, checksum).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace intel_hex_field_detail {
// Value of each character as a hexadecimal digit, or -1.
struct DigitTable {
  int8_t arValue[256];
  constexpr DigitTable() : arValue() {
    for (int i = 0; i < 256; ++i) {
      arValue[i] = -1;
    }
    for (int i = 0; i < 10; ++i) {
      arValue['0' + i] = static_cast<int8_t>(i);
    }
    for (int i = 0; i < 6; ++i) {
      arValue['a' + i] = static_cast<int8_t>(10 + i);
      arValue['A' + i] = static_cast<int8_t>(10 + i);
    }
  }
};
inline constexpr DigitTable kDigits{};
}  // namespace intel_hex_field_detail

// Value of one hexadecimal digit character, or -1 for any other character.
inline int HexDigitValue(char c) { return intel_hex_field_detail::kDigits.arValue[static_cast<unsigned char>(c)]; }

// Reads the field of nWidth (2 or 4) characters that starts at nPos of a line. Every character
// must be a hexadecimal digit: a blank, a sign or a stray letter would make the record mean
// something other than what it says, so it fails rather than being read around ("1G" is no byte).
// False too where the line ends inside the field.
inline bool ScanIntelHexField(std::string_view line, size_t nPos, size_t nWidth, uint16_t& nValue) {
  if (nPos >= line.size() || nWidth > line.size() - nPos) {
    return false;
  }
  unsigned nAccumulated = 0;
  for (size_t i = 0; i < nWidth; ++i) {
    const int nDigit = HexDigitValue(line[nPos + i]);
    if (nDigit < 0) {
      return false;
    }
    nAccumulated = (nAccumulated << 4) | static_cast<unsigned>(nDigit);
  }
  nValue = static_cast<uint16_t>(nAccumulated);
  return true;
}
