/*
 * Converts between device-address text and 48-bit values: ParseBdAddress strips the optional pair
 * separators through WithoutSeparators, then folds twelve hexadecimal digits into a value four
 * bits at a time, and BdAddressText writes the low 48 bits back as twelve upper-case digits.
 */
#include "station/bd_address.h"

namespace {

constexpr size_t kAddressDigits = 12;
// "00:11:22:33:44:55": six pairs and five separators.
constexpr size_t kSeparatedLength = 17;

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Drops the separators of the six-pair form, all of one kind and in their places; "" when the
// text has separators anywhere else.
std::string WithoutSeparators(std::string_view text) {
  // Text of any other length passes unchanged, so the bare 12-digit form goes straight on to the
  // digit count in ParseBdAddress.
  if (text.size() != kSeparatedLength) return std::string(text);
  const char cSeparator = text[2];
  if (cSeparator != ':' && cSeparator != '-') return std::string(text);
  std::string strDigits;
  for (size_t i = 0; i < text.size(); ++i) {
    // Indexes 2, 5, 8, 11 and 14 must hold the separator; the "" returned for a misplaced one then
    // fails the 12-digit check in ParseBdAddress.
    if (i % 3 == 2) {
      if (text[i] != cSeparator) return "";
    } else {
      strDigits += text[i];
    }
  }
  return strDigits;
}

}  // namespace

bool ParseBdAddress(std::string_view text, uint64_t& nAddress) {
  const std::string strDigits = WithoutSeparators(text);
  if (strDigits.size() != kAddressDigits) return false;
  uint64_t nValue = 0;
  for (const char c : strDigits) {
    const int nDigit = HexDigitValue(c);
    if (nDigit < 0) return false;
    // Twelve digits fill exactly 48 bits, so the value cannot overflow; "01:23:45:67:89:ab" gives
    // 0x0123456789AB.
    nValue = (nValue << 4) | static_cast<uint64_t>(nDigit);
  }
  nAddress = nValue;
  return true;
}

std::string BdAddressText(uint64_t nAddress) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string strText(kAddressDigits, '0');
  for (size_t i = 0; i < kAddressDigits; ++i) {
    // Digit i from the right takes bits 4i to 4i+3, so 0x…AB ends in "AB"; bits above 48 are never
    // read.
    strText[kAddressDigits - 1 - i] = kHexDigits[(nAddress >> (4 * i)) & 0x0F];
  }
  return strText;
}
