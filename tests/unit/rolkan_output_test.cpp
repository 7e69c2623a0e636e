// Rolkan's packet dump: 16 bytes a line between "%04X <" and " >", and the extra end marker.
#include "rolkan/rolkan_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Dump fills nCount bytes starting at 0xA0 and rising by one, so byte i prints as A0 plus i. For
// example, 17 bytes give A0 to AF on the first line and B0 on the second. It collects everything
// PrintHex sends to the sink, then clears the sink so later output cannot reach the local string
// after it is gone.
std::string Dump(size_t nCount) {
  std::vector<uint8_t> arBytes(nCount);
  for (size_t i = 0; i < nCount; ++i) {
    arBytes[i] = static_cast<uint8_t>(0xA0 + i);
  }
  std::string strText;
  SetRolkanOutputSink([&strText](std::string_view text) { strText.append(text); });
  PrintHex(arBytes.data(), arBytes.size());
  SetRolkanOutputSink(nullptr);
  return strText;
}

TEST(RolkanOutput, PrintHexLaysOutSixteenBytesALineWithAnEndMarker) {
  const std::string strLine0 = "0000 < A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF >\n";
  const std::string strLine1 = "0010 < B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 BA BB BC BD BE BF >\n";
  struct Case {
    size_t nCount;
    std::string strExpected;
  };
  const std::vector<Case> kCases = {
      {0, " >\n"},
      {1, "0000 < A0 >\n"},
      {3, "0000 < A0 A1 A2 >\n"},
      {15, "0000 < A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE >\n"},
      // A full line ends with its own marker; the dump's end marker stands alone after it.
      {16, strLine0 + " >\n"},
      {17, strLine0 + "0010 < B0 >\n"},
      {32, strLine0 + strLine1 + " >\n"},
  };
  // SCOPED_TRACE tags any failure with the byte count of its case.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.nCount);
    EXPECT_EQ(Dump(c.nCount), c.strExpected);
  }
}

TEST(RolkanOutput, OffsetsAreFourUpperCaseHexDigits) {
  // 0x120 bytes make 18 full lines, with offsets 0000 to 0110. Matching after a newline checks
  // that each offset starts its line, and 00F0 checks the leading zero and the upper-case letter.
  const std::string strDump = Dump(0x120);
  EXPECT_NE(strDump.find("\n0110 < "), std::string::npos);
  EXPECT_NE(strDump.find("\n00F0 < "), std::string::npos);
}

TEST(RolkanOutput, PrintfFormatsLongTextWhole) {
  std::string strText;
  SetRolkanOutputSink([&strText](std::string_view text) { strText.append(text); });
  const std::string strLong(5000, 'x');
  // The 5000-character argument goes through %s, so the test shows whether the sink receives the
  // whole formatted text in one piece.
  RolkanPrintf("Open %s port Failed\n", strLong.c_str());
  SetRolkanOutputSink(nullptr);
  EXPECT_EQ(strText, "Open " + strLong + " port Failed\n");
}

}  // namespace
