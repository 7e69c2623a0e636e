/*
 * Tests ScanIntelHexField, which reads nWidth hexadecimal digits at nPos of a line into a 16-bit
 * value. It succeeds only if every character of the field is a digit and the field lies wholly
 * within the line.
 */
#include "formats/intel_hex_field.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

TEST(IntelHexField, EveryPairOfCharactersReadsOnlyWhenBothAreDigits) {
  // Every ordered pair of non-zero byte values is tried as a two-digit field, 255 × 255 = 65025
  // pairs. A successful read must match std::stoul in base 16, and nValue starts as 0xBEEF so that
  // a value left unwritten would show.
  for (int a = 1; a < 256; ++a) {
    for (int b = 1; b < 256; ++b) {
      const char cHigh = static_cast<char>(a);
      const char cLow = static_cast<char>(b);
      const std::string strLine = std::string(":") + cHigh + cLow + "00";
      uint16_t nValue = 0xBEEF;
      const bool bDigits = IsHexDigit(cHigh) && IsHexDigit(cLow);
      ASSERT_EQ(ScanIntelHexField(strLine, 1, 2, nValue), bDigits) << a << "," << b;
      if (bDigits) {
        ASSERT_EQ(nValue, std::stoul(strLine.substr(1, 2), nullptr, 16)) << a << "," << b;
      }
    }
  }
}

TEST(IntelHexField, AFieldIsReadWholeOrNotAtAll) {
  struct Case {
    const char* pLine;
    size_t nPos;
    size_t nWidth;
    bool bOk;
    uint16_t nValue;
  };
  const Case cases[] = {
      {":ABCD", 1, 4, true, 0xABCD}, {":abcd", 1, 4, true, 0xABCD},
      {":FFFF", 1, 4, true, 0xFFFF}, {":1G", 1, 2, false, 0},    // a stray character after a digit is no byte
      {":G1", 1, 2, false, 0},       {": 1", 1, 2, false, 0},    // nor is a blank before one
      {":-1", 1, 2, false, 0},                                   // nor a sign
      {":+1", 1, 2, false, 0},       {":0x12", 1, 4, false, 0},  // nor a C prefix
      {":12", 1, 4, false, 0},                                   // the line ends inside the field
      {":12", 3, 2, false, 0},                                   // the field lies past the end
      {":12", 30, 2, false, 0},      {":1234", 3, 2, true, 0x34},
  };
  // Fields starting at or far past the end, such as position 30, fail. A field inside the line is
  // read from its position, so :1234 at position 3 gives 0x34.
  for (const Case& c : cases) {
    uint16_t nValue = 0;
    EXPECT_EQ(ScanIntelHexField(c.pLine, c.nPos, c.nWidth, nValue), c.bOk) << c.pLine << " @" << c.nPos;
    if (c.bOk) {
      EXPECT_EQ(nValue, c.nValue) << c.pLine << " @" << c.nPos;
    }
  }
}
