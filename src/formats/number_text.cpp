#include "formats/number_text.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

constexpr uint64_t kMaxUnsigned32 = std::numeric_limits<uint32_t>::max();
// Magnitude of the most negative 32-bit value, the one signed bound that exceeds INT32_MAX.
constexpr uint64_t kMaxNegativeMagnitude = uint64_t{1} << 31;
constexpr uint64_t kMaxPositiveSigned32 = kMaxNegativeMagnitude - 1;
constexpr size_t kFormPrefixLength = 2;  // "0x" or "0b"
constexpr unsigned kMaxByteValue = 0xFF;
// Far beyond any range a caller asks for, and small enough that ten times it plus a digit still
// fits 64 bits while the digits are summed.
constexpr uint64_t kMaxDecimalMagnitude = 1000000000000000000ull;

// Value of a hexadecimal digit (either case), or -1.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

bool IsHexDigits(std::string_view text) {
  for (char c : text) {
    if (HexDigitValue(c) < 0) {
      return false;
    }
  }
  return !text.empty();
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBinaryDigit(char c) { return c == '0' || c == '1'; }
char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Value of digits that are all valid in nBase; false once the value exceeds nLimit. Accumulating
// in 64 bits and stopping at the limit means no length of digits can overflow.
bool DigitsValue(std::string_view digits, unsigned nBase, uint64_t nLimit, uint64_t& nValue) {
  uint64_t nSum = 0;
  for (char c : digits) {
    nSum = nSum * nBase + static_cast<unsigned>(HexDigitValue(c));
    if (nSum > nLimit) {
      return false;
    }
  }
  nValue = nSum;
  return true;
}

// "0x"/"0X" or "0b"/"0B" (cUpperLetter 'X' or 'B') followed by at least one more character.
bool HasFormPrefix(std::string_view text, char cUpperLetter) {
  return text.size() > kFormPrefixLength && text[0] == '0' && ToUpperAscii(text[1]) == cUpperLetter;
}

// The 32-bit pattern of a hexadecimal- or binary-form text.
bool PrefixedFormValue(std::string_view text, uint32_t& nValue) {
  unsigned nBase = 0;
  if (IsHexadecimalText(text)) {
    nBase = 16;
  } else if (IsBinaryText(text)) {
    nBase = 2;
  } else {
    return false;
  }
  uint64_t nWide = 0;
  if (!DigitsValue(text.substr(kFormPrefixLength), nBase, kMaxUnsigned32, nWide)) {
    return false;
  }
  nValue = static_cast<uint32_t>(nWide);
  return true;
}

}  // namespace

bool IsTextWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimmedView(std::string_view text) {
  while (!text.empty() && IsTextWhiteSpace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsTextWhiteSpace(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

void TrimInPlace(std::string& strText) {
  const std::string_view trimmed = TrimmedView(strText);
  const size_t nStart = static_cast<size_t>(trimmed.data() - strText.data());
  const size_t nLength = trimmed.size();
  strText.erase(nStart + nLength);
  strText.erase(0, nStart);
}

bool IsDecimalText(std::string_view text) {
  if (!text.empty() && text.front() == '-') {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return false;
  }
  for (char c : text) {
    if (!IsDecimalDigit(c)) {
      return false;
    }
  }
  return true;
}

bool IsHexadecimalText(std::string_view text) {
  return HasFormPrefix(text, 'X') && IsHexDigits(text.substr(kFormPrefixLength));
}

bool IsBinaryText(std::string_view text) {
  if (!HasFormPrefix(text, 'B')) {
    return false;
  }
  for (char c : text.substr(kFormPrefixLength)) {
    if (!IsBinaryDigit(c)) {
      return false;
    }
  }
  return true;
}

bool BinaryTextValue(std::string_view text, uint32_t& nValue) {
  return IsBinaryText(text) && PrefixedFormValue(text, nValue);
}

bool ParseUnsigned(std::string_view text, uint32_t& nValue) {
  if (!IsDecimalText(text)) {
    return PrefixedFormValue(text, nValue);
  }
  const bool bNegative = text.front() == '-';
  uint64_t nMagnitude = 0;
  // A 64-bit strtoul would take far larger texts; the value must fit the 32 bits it lands in.
  if (!DigitsValue(text.substr(bNegative ? 1 : 0), 10, kMaxUnsigned32, nMagnitude)) {
    return false;
  }
  // "%lu" of "-n" gives 2^32 - n.
  const uint32_t nLow = static_cast<uint32_t>(nMagnitude);
  nValue = bNegative ? static_cast<uint32_t>(0u - nLow) : nLow;
  return true;
}

bool ParseSigned(std::string_view text, int32_t& nValue) {
  if (!IsDecimalText(text)) {
    uint32_t nPattern = 0;
    if (!PrefixedFormValue(text, nPattern)) {
      return false;
    }
    nValue = static_cast<int32_t>(nPattern);
    return true;
  }
  const bool bNegative = text.front() == '-';
  const uint64_t nLimit = bNegative ? kMaxNegativeMagnitude : kMaxPositiveSigned32;
  uint64_t nMagnitude = 0;
  if (!DigitsValue(text.substr(bNegative ? 1 : 0), 10, nLimit, nMagnitude)) {
    return false;
  }
  const int64_t nSigned = bNegative ? -static_cast<int64_t>(nMagnitude) : static_cast<int64_t>(nMagnitude);
  nValue = static_cast<int32_t>(nSigned);
  return true;
}

bool ParseDecimalInRange(std::string_view text, int64_t nMin, int64_t nMax, int64_t& nValue) {
  bool bNegative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    bNegative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsDecimalDigit)) {
    return false;
  }
  uint64_t nMagnitude = 0;
  if (!DigitsValue(text, 10, kMaxDecimalMagnitude, nMagnitude)) {
    return false;
  }
  const int64_t nSigned = bNegative ? -static_cast<int64_t>(nMagnitude) : static_cast<int64_t>(nMagnitude);
  if (nSigned < nMin || nSigned > nMax) {
    return false;
  }
  nValue = nSigned;
  return true;
}

bool ParseUnsignedInRange(std::string_view text, uint32_t nMin, uint32_t nMax, uint32_t& nValue) {
  // ParseUnsigned's decimal form takes a minus and wraps it; a typed value must not.
  if (!text.empty() && text.front() == '-') {
    return false;
  }
  uint32_t nParsed = 0;
  if (!ParseUnsigned(text, nParsed) || nParsed < nMin || nParsed > nMax) {
    return false;
  }
  nValue = nParsed;
  return true;
}

bool BdAddrDigits(std::string_view text, std::string& strDigits) {
  constexpr size_t kPairs = kBdAddrDigitCount / 2;
  constexpr size_t kJoinedLength = kBdAddrDigitCount + kPairs - 1;
  std::string strResult;
  if (text.size() == kBdAddrDigitCount) {
    strResult = std::string(text);
  } else if (text.size() == kJoinedLength) {
    for (size_t i = 0; i < text.size(); ++i) {
      const bool bSeparatorPlace = i % 3 == 2;
      if (bSeparatorPlace != (text[i] == ':')) {
        return false;
      }
      if (!bSeparatorPlace) {
        strResult += text[i];
      }
    }
  } else {
    return false;
  }
  if (!IsHexDigits(strResult)) {
    return false;
  }
  strDigits = std::move(strResult);
  return true;
}

bool HexToBytes(std::string_view text, uint8_t* pBuffer, size_t nCapacity, size_t& nCount, char cRandomLetter) {
  nCount = 0;
  const char cRandomUpper = ToUpperAscii(cRandomLetter);
  const size_t nWholeBytes = text.size() / 2;
  if (nWholeBytes == 0 || nWholeBytes > nCapacity || pBuffer == nullptr) {
    return false;
  }
  unsigned nHighDigit = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    int nDigit = HexDigitValue(text[i]);
    if (nDigit < 0 && cRandomUpper != 0 && ToUpperAscii(text[i]) == cRandomUpper) {
      nDigit = std::rand() % 16;
    }
    if (nDigit < 0) {
      nCount = 0;
      return false;
    }
    if (i % 2 == 0) {
      nHighDigit = static_cast<unsigned>(nDigit);  // a trailing odd digit stops here
    } else {
      pBuffer[nCount++] = static_cast<uint8_t>(nHighDigit * 16 + static_cast<unsigned>(nDigit));
    }
  }
  return true;
}

bool ParseHexByteList(std::string_view text, uint8_t* pBuffer, size_t nCapacity, size_t& nCount) {
  nCount = 0;
  size_t nPos = 0;
  while (nPos < text.size()) {
    if (IsTextWhiteSpace(text[nPos])) {
      ++nPos;
      continue;
    }
    size_t nEnd = nPos;
    while (nEnd < text.size() && !IsTextWhiteSpace(text[nEnd])) {
      ++nEnd;
    }
    std::string_view token = text.substr(nPos, nEnd - nPos);
    nPos = nEnd;
    // An optional "0x" or "x" prefix, then at least one digit: a bare "x" or "0x" is no number.
    if (token.size() >= 2 && token[0] == '0' && ToUpperAscii(token[1]) == 'X') {
      token.remove_prefix(2);
    } else if (ToUpperAscii(token[0]) == 'X') {
      token.remove_prefix(1);
    }
    uint64_t nValue = 0;
    if (!IsHexDigits(token) || !DigitsValue(token, 16, kMaxByteValue, nValue) || nCount >= nCapacity ||
        pBuffer == nullptr) {
      nCount = 0;
      return false;
    }
    pBuffer[nCount++] = static_cast<uint8_t>(nValue);
  }
  return nCount > 0;
}
