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
    const char* p = line.data() + nPos;
    if (nWidth == 2) {
      const int nHigh = HexDigitValue(p[0]);
      const int nLow = HexDigitValue(p[1]);
      if ((nHigh | nLow) >= 0) {
        nValue = static_cast<uint16_t>((nHigh << 4) | nLow);
        return true;
      }
    } else if (nWidth == 4) {
      const int n0 = HexDigitValue(p[0]);
      const int n1 = HexDigitValue(p[1]);
      const int n2 = HexDigitValue(p[2]);
      const int n3 = HexDigitValue(p[3]);
      if ((n0 | n1 | n2 | n3) >= 0) {
        nValue = static_cast<uint16_t>((n0 << 12) | (n1 << 8) | (n2 << 4) | n3);
        return true;
      }
    }
  }
  return nPos < line.size() && ScanHexLikeScanf(line.substr(nPos, nWidth), nValue);
}
