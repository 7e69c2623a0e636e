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
inline int HexDigitValue(char c) {
  return intel_hex_field_detail::kDigits.arValue[static_cast<unsigned char>(c)];
}

// Scans text as the C library's "%hx" conversion does: leading white space, an optional sign, an
// optional "0x" prefix, then hexadecimal digits up to the first other character. The value is
// taken modulo 65536 (negated for "-"). False only when nothing can be scanned.
bool ScanHexLikeScanf(std::string_view text, uint16_t& nValue);

// Scans the field of nWidth characters that starts at nPos of a line: fewer characters where the
// line ends earlier, none (a failure) past its end; so "1G" reads as 1. Same result as
// ScanHexLikeScanf on the field's text; plain hexadecimal digits take a shortcut.
inline bool ScanIntelHexField(std::string_view line, size_t nPos, size_t nWidth, uint16_t& nValue) {
  if (nPos < line.size() && nWidth <= line.size() - nPos) {
    unsigned nAccumulated = 0;
    size_t i = 0;
    for (; i < nWidth; ++i) {
      const int nDigit = HexDigitValue(line[nPos + i]);
      if (nDigit < 0) {
        break;
      }
      nAccumulated = (nAccumulated << 4) | static_cast<unsigned>(nDigit);
    }
    if (i == nWidth && nWidth <= 4) {
      nValue = static_cast<uint16_t>(nAccumulated);
      return true;
    }
  }
  return nPos < line.size() && ScanHexLikeScanf(line.substr(nPos, nWidth), nValue);
}
