#include "formats/intel_hex_field.h"

#include <limits>

namespace {

bool IsScanfSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool ScanHexLikeScanf(std::string_view text, uint16_t& nValue) {
  size_t i = 0;
  while (i < text.size() && IsScanfSpace(text[i])) {
    ++i;
  }
  bool bNegative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    bNegative = text[i] == '-';
    ++i;
  }
  bool bScanned = false;
  // The C library takes "0x" as a prefix and counts its "0" as a scanned digit, so "0x" and
  // "0xG" read as 0.
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    bScanned = true;
    i += 2;
  }
  // Accumulated as the C library's unsigned long conversion does: saturated on overflow.
  constexpr unsigned long long kMax = std::numeric_limits<unsigned long>::max();
  unsigned long long nAccumulated = 0;
  bool bOverflow = false;
  for (; i < text.size(); ++i) {
    const int nDigit = HexDigitValue(text[i]);
    if (nDigit < 0) {
      break;
    }
    bScanned = true;
    if (nAccumulated > (kMax >> 4)) {
      bOverflow = true;
    }
    nAccumulated = ((nAccumulated << 4) | static_cast<unsigned>(nDigit)) & kMax;
  }
  if (!bScanned) {
    return false;
  }
  if (bOverflow) {
    nValue = 0xFFFF;
  } else {
    nValue = static_cast<uint16_t>(bNegative ? (0 - nAccumulated) : nAccumulated);
  }
  return true;
}
