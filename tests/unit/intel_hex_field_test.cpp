#include "formats/intel_hex_field.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

// The C library itself is the reference for how a field reads.
bool ScanfReference(const std::string& strText, uint16_t& nValue) {
  unsigned short nScanned = 0;
  if (std::sscanf(strText.c_str(), "%hx", &nScanned) != 1) {
    return false;
  }
  nValue = nScanned;
  return true;
}

void ExpectSameAsScanf(const std::string& strText) {
  uint16_t nExpected = 0;
  uint16_t nActual = 0;
  const bool bExpected = ScanfReference(strText, nExpected);
  ASSERT_EQ(ScanHexLikeScanf(strText, nActual), bExpected) << "[" << strText << "]";
  if (bExpected) {
    ASSERT_EQ(nActual, nExpected) << "[" << strText << "]";
  }
}

// The field as the line reader copies it: nWidth characters from nPos, fewer at the line end.
std::string FieldText(const std::string& strLine, size_t nPos, size_t nWidth) {
  return nPos < strLine.size() ? strLine.substr(nPos, nWidth) : std::string();
}

}  // namespace

TEST(IntelHexField, ScanReadsEveryShortTextAsTheCLibraryDoes) {
  // Digits, non-digits, signs, white space and the pieces of a "0x" prefix, in every order.
  const std::string strAlphabet = "019aFgxX+- \t:";
  std::vector<std::string> texts = {""};
  for (int nLength = 1; nLength <= 4; ++nLength) {
    std::vector<std::string> longer;
    for (const std::string& strText : texts) {
      if (strText.size() + 1 == static_cast<size_t>(nLength)) {
        for (char c : strAlphabet) {
          longer.push_back(strText + c);
        }
      }
    }
    texts.insert(texts.end(), longer.begin(), longer.end());
  }
  for (const std::string& strText : texts) {
    ExpectSameAsScanf(strText);
  }
}

TEST(IntelHexField, ScanSaturatesLongNumbersAsTheCLibraryDoes) {
  for (const char* pText : {"12345", "FFFFFFFFFFFFFFFF", "1FFFFFFFFFFFFFFFF", "-1FFFFFFFFFFFFFFFF", "-FFFFFFFFFFFFFFFF",
                            "0x0000000000000000000012"}) {
    ExpectSameAsScanf(pText);
  }
}

TEST(IntelHexField, FieldOfEveryTwoCharactersMatchesScanfOnTheCopiedField) {
  // Covers the digit shortcut (all hexadecimal pairs) and the exact scan (everything else) alike.
  for (int a = 1; a < 256; ++a) {
    for (int b = 1; b < 256; ++b) {
      const std::string strLine = std::string(":") + static_cast<char>(a) + static_cast<char>(b) + "00";
      uint16_t nExpected = 0;
      uint16_t nActual = 0;
      const bool bExpected = ScanfReference(FieldText(strLine, 1, 2), nExpected);
      ASSERT_EQ(ScanIntelHexField(strLine, 1, 2, nActual), bExpected) << a << "," << b;
      if (bExpected) {
        ASSERT_EQ(nActual, nExpected) << a << "," << b;
      }
    }
  }
}

TEST(IntelHexField, FieldsNearTheLineEndMatchScanfOnTheCopiedField) {
  std::mt19937 random(12345);
  const std::string strAlphabet = "0123456789abcdefABCDEF0123456789 -+xXg:\t";
  for (int nRound = 0; nRound < 20000; ++nRound) {
    std::string strLine(random() % 12, ' ');
    for (char& c : strLine) {
      c = strAlphabet[random() % strAlphabet.size()];
    }
    for (size_t nPos = 0; nPos <= strLine.size() + 1; ++nPos) {
      for (size_t nWidth : {2, 4}) {
        uint16_t nExpected = 0;
        uint16_t nActual = 0;
        const bool bExpected = ScanfReference(FieldText(strLine, nPos, nWidth), nExpected);
        ASSERT_EQ(ScanIntelHexField(strLine, nPos, nWidth, nActual), bExpected) << strLine << " @" << nPos;
        if (bExpected) {
          ASSERT_EQ(nActual, nExpected) << strLine << " @" << nPos;
        }
      }
    }
  }
}

TEST(IntelHexField, FieldStopsAtTheLineEndAndAtTheFirstNonDigit) {
  struct Case {
    const char* pLine;
    size_t nPos;
    size_t nWidth;
    bool bOk;
    uint16_t nValue;
  };
  const Case cases[] = {
      {":1G", 1, 2, true, 0x1},       // a stray character after a digit
      {":12", 1, 4, true, 0x12},      // the line ends inside the field
      {":12", 3, 2, false, 0},        // the field lies past the end
      {":12", 30, 2, false, 0},
      {":ABCD", 1, 4, true, 0xABCD},
      {":abcd", 1, 4, true, 0xABCD},
      {":G1", 1, 2, false, 0},
  };
  for (const Case& c : cases) {
    uint16_t nValue = 0;
    EXPECT_EQ(ScanIntelHexField(c.pLine, c.nPos, c.nWidth, nValue), c.bOk) << c.pLine << " @" << c.nPos;
    if (c.bOk) {
      EXPECT_EQ(nValue, c.nValue) << c.pLine << " @" << c.nPos;
    }
  }
}
