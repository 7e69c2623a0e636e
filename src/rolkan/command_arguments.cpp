/*
 * Reads command-line text into numbers and address bytes. Each parser writes its output only when
 * the text passes, which leaves the caller's value unchanged on a failure. ReadBdAddrText turns
 * digit text into six bytes, falling back to a fixed pattern for each pair it cannot read.
 */
#include "rolkan/command_arguments.h"

#include <climits>
#include <cstdio>

#include "formats/number_text.h"

namespace {

// Each byte whose pair is missing or unreadable keeps its value from this pattern.
constexpr uint8_t kDefaultBdAddr[kBdAddrBytes] = {0x11, 0x22, 0x33, 0x33, 0x22, 0x11};
constexpr size_t kDigitsPerByte = 2;
// The connection settings read a rate as a signed 32-bit number.
constexpr uint32_t kMaxBaudRate = INT_MAX;

}  // namespace

bool DecimalArgumentInRange(const std::string& strText, int nMin, int nMax, int& nValue) {
  int64_t nParsed = 0;
  if (!ParseDecimalInRange(strText, nMin, nMax, nParsed)) {
    return false;
  }
  // nParsed lies between nMin and nMax, which are both ints, so the cast keeps its value.
  nValue = static_cast<int>(nParsed);
  return true;
}

bool BaudRateArgument(const std::string& strText, int& nRate) {
  uint32_t nParsed = 0;
  // The length is tested first, so "000000115200" (12 characters) fails even though its value
  // would fit.
  if (strText.size() > kMaxBaudRateTextLength || !ParseUnsignedInRange(strText, 1, kMaxBaudRate, nParsed)) {
    return false;
  }
  nRate = static_cast<int>(nParsed);
  return true;
}

bool BdAddrArgument(const std::string& strText, std::string& strDigits) { return BdAddrDigits(strText, strDigits); }

void ReadBdAddrText(const std::string& strText, uint8_t arAddress[kBdAddrBytes]) {
  for (size_t i = 0; i < kBdAddrBytes; ++i) {
    arAddress[i] = kDefaultBdAddr[i];
    // Byte i reads characters 2i and 2i+1. For "1122AABBCCDD", byte 2 reads "AA" and becomes 0xAA.
    // Text of only eight characters leaves bytes 4 and 5 at 22 and 11.
    const size_t nAt = i * kDigitsPerByte;
    if (nAt >= strText.size()) {
      continue;
    }
    // The pair alone, so the conversion never reads into the next pair.
    const std::string strPair = strText.substr(nAt, kDigitsPerByte);
    unsigned char nByte = 0;
    // A one-character pair at the end of an odd-length text reads as a single digit, so "A"
    // becomes 0x0A.
    if (std::sscanf(strPair.c_str(), "%2hhx", &nByte) == 1) {
      arAddress[i] = nByte;
    }
  }
}
