/*
 * Tests CIntelHexBasics on single Intel HEX lines: ValidateIntelHexLine's error texts and the
 * verbose diagnostics it writes to standard error, the list of skipped-line exceptions, trimming
 * of trailing blanks, DecodeIntelHexLine's fields, and agreement with
 * hex_test::ReferenceIntelHexError on random lines. The quiet call reports only through its error
 * string and writes nothing to standard error. The verbose call writes the diagnostic there
 * instead.
 */
#include "formats/intel_hex_basics.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "unit/intel_hex_reference_validator.h"

namespace {

// The error and the diagnostic differ where verbose mode adds detail: the index of the data byte
// that failed, or a second line with the computed and parsed checksums.
struct LineCase {
  const char* pLine;
  const char* pError;       // empty: the line is valid
  const char* pDiagnostic;  // what the verbose mode prints
};

// Every check, in the order the validator makes them, with its error text and diagnostic.
const LineCase kLineCases[] = {
    {":00000001FF", "", ""},
    {":00000001ff", "", ""},  // a type 01 record, whatever the case
    {":0100000041BE", "", ""},
    // Every field is hexadecimal digits only: "4G", " 0" or "-1" mean nothing as a byte.
    {":010000004GFB", "ValidateIntelHexLine: Failed to parse data value: :010000004GFB",
     "ValidateIntelHexLine: Failed to parse data value [0]: :010000004GFB\n"},
    {":03000000AA4GBB94", "ValidateIntelHexLine: Failed to parse data value: :03000000AA4GBB94",
     "ValidateIntelHexLine: Failed to parse data value [1]: :03000000AA4GBB94\n"},
    {": 0000001FF", "ValidateIntelHexLine: Failed to parse #data bytes: : 0000001FF",
     "ValidateIntelHexLine: Failed to parse #data bytes: : 0000001FF\n"},
    {"", "ValidateIntelHexLine: Line too short: ", "ValidateIntelHexLine: Line too short: \n"},
    {":00000001F", "ValidateIntelHexLine: Line too short: :00000001F",
     "ValidateIntelHexLine: Line too short: :00000001F\n"},
    {"$", "ValidateIntelHexLine: Line too short: $", "ValidateIntelHexLine: Line too short: $\n"},
    {"X00000001FF", "ValidateIntelHexLine: Unexpected starting character: X00000001FF",
     "ValidateIntelHexLine: Unexpected starting character: X00000001FF\n"},
    {":G0000001FF", "ValidateIntelHexLine: Failed to parse #data bytes: :G0000001FF",
     "ValidateIntelHexLine: Failed to parse #data bytes: :G0000001FF\n"},
    {":-10000001FF", "ValidateIntelHexLine: Failed to parse #data bytes: :-10000001FF",
     "ValidateIntelHexLine: Failed to parse #data bytes: :-10000001FF\n"},
    {":00G00001FF", "ValidateIntelHexLine: Failed to parse loading address: :00G00001FF",
     "ValidateIntelHexLine: Failed to parse loading address: :00G00001FF\n"},
    {":000000G1FF", "ValidateIntelHexLine: Failed to parse record type: :000000G1FF",
     "ValidateIntelHexLine: Failed to parse record type: :000000G1FF\n"},
    {":00000003FD", "ValidateIntelHexLine: Unrecognized record type: :00000003FD",
     "ValidateIntelHexLine: Unrecognized record type: :00000003FD\n"},
    {":00000006FA", "ValidateIntelHexLine: Unrecognized record type: :00000006FA",
     "ValidateIntelHexLine: Unrecognized record type: :00000006FA\n"},
    {":02000000GG00", "ValidateIntelHexLine: Failed to parse data value: :02000000GG00",
     "ValidateIntelHexLine: Failed to parse data value [0]: :02000000GG00\n"},
    // A count larger than the data fails at the first missing byte.
    {":10000000AABB", "ValidateIntelHexLine: Failed to parse data value: :10000000AABB",
     "ValidateIntelHexLine: Failed to parse data value [2]: :10000000AABB\n"},
    {":0100000041", "ValidateIntelHexLine: Failed to parse checksum: :0100000041",
     "ValidateIntelHexLine: Failed to parse checksum: :0100000041\n"},
    {":00000001FE", "ValidateIntelHexLine: Checksum mismatch on line: :00000001FE",
     "ValidateIntelHexLine: Checksum mismatch on line: :00000001FE\n"
     "                      Computed FF   Parsed FE\n"},
    {":0100000041 5", "ValidateIntelHexLine: Failed to parse checksum: :0100000041 5",
     "ValidateIntelHexLine: Failed to parse checksum: :0100000041 5\n"},
    // Only blanks may follow the checksum, and those are trimmed: a second record on the line
    // would be lost.
    {":00000001FF garbage", "ValidateIntelHexLine: Unexpected text after checksum: :00000001FF garbage",
     "ValidateIntelHexLine: Unexpected text after checksum: :00000001FF garbage\n"},
    {":0100000041BE:0100010041BD", "ValidateIntelHexLine: Unexpected text after checksum: :0100000041BE:0100010041BD",
     "ValidateIntelHexLine: Unexpected text after checksum: :0100000041BE:0100010041BD\n"},
    {":0100000041BE \t x", "ValidateIntelHexLine: Unexpected text after checksum: :0100000041BE \t x",
     "ValidateIntelHexLine: Unexpected text after checksum: :0100000041BE \t x\n"},
    {":0100000041BE\r:0100010041BD",
     "ValidateIntelHexLine: Unexpected text after checksum: :0100000041BE\r:0100010041BD",
     "ValidateIntelHexLine: Unexpected text after checksum: :0100000041BE\r:0100010041BD\n"},
};

}  // namespace

TEST(IntelHexBasics, EveryCheckGivesItsErrorTextAndDiagnostic) {
  CIntelHexBasics basics;
  for (const LineCase& c : kLineCases) {
    // An empty expected error marks a valid line. The checksum is the two's complement of the byte
    // sum, so :0100000041BE sums 01+41 = 0x42 and needs 0x100 - 0x42 = 0xBE.
    const bool bValid = c.pError[0] == '\0';
    // bSkipped starts as true so that the check below proves the call clears it; strError starts
    // as "stale" and is compared only when the line is invalid.
    std::string strError = "stale";
    bool bSkipped = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(basics.ValidateIntelHexLine(c.pLine, 5, false, &strError, &bSkipped), bValid) << c.pLine;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.pLine;
    EXPECT_FALSE(bSkipped) << c.pLine;
    if (!bValid) {
      EXPECT_EQ(strError, c.pError);
    }

    // The verbose call passes no error string, and its diagnostic, with a trailing newline, is the
    // only output compared.
    testing::internal::CaptureStderr();
    EXPECT_EQ(basics.ValidateIntelHexLine(c.pLine, 5, true), bValid) << c.pLine;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.pDiagnostic) << c.pLine;
  }
}

TEST(IntelHexBasics, TrailingWhiteSpaceIsIgnored) {
  CIntelHexBasics basics;
  std::string strError;
  // The checks run on the line after trailing blanks are removed, including \r, \n, \v and \f. So
  // :00000001F \r\n fails as too short, and its error shows the trimmed text. Leading blanks stay,
  // as TrimIntelHexLine keeps the space before "a".
  EXPECT_TRUE(basics.ValidateIntelHexLine(":00000001FF \t\r\n\v\f", 1, false, &strError));
  EXPECT_TRUE(basics.ValidateIntelHexLine(":0100000041BE   \t ", 1, false, &strError));
  EXPECT_FALSE(basics.ValidateIntelHexLine(":00000001F \r\n", 1, false, &strError));
  EXPECT_EQ(strError, "ValidateIntelHexLine: Line too short: :00000001F");
  EXPECT_EQ(TrimIntelHexLine(" a b \t\r\n"), " a b");
}

TEST(IntelHexBasics, ExceptionListMatchesTextAndLineNumber) {
  CIntelHexBasics basics;
  // An exception skips a line whose trimmed text equals it exactly on the given line number; -1
  // matches any line number, as 99999 shows. A skipped line returns true and sets bSkipped.
  basics.AddException("$", 1);
  basics.AddException("#any", -1);
  struct Case {
    const char* pLine;
    int64_t nLineNumber;
    bool bSkipped;
  };
  const Case cases[] = {
      {"$", 1, true}, {"$\r\n", 1, true}, {"$", 2, false}, {"#any", 1, true}, {"#any", 99999, true}, {"#an", 1, false},
  };
  for (const Case& c : cases) {
    // bSkipped starts as the opposite of the expected value, so the comparison proves the call
    // wrote it.
    bool bSkipped = !c.bSkipped;
    std::string strError;
    EXPECT_EQ(basics.ValidateIntelHexLine(c.pLine, c.nLineNumber, false, &strError, &bSkipped), c.bSkipped)
        << c.pLine << " @" << c.nLineNumber;
    EXPECT_EQ(bSkipped, c.bSkipped) << c.pLine << " @" << c.nLineNumber;
  }
  // Once the list is cleared, "$" is validated like any other line and fails.
  basics.ClearExceptions();
  EXPECT_FALSE(basics.ValidateIntelHexLine("$", 1, false));
}

TEST(IntelHexBasics, DecodeGivesTheFields) {
  CIntelHexBasics basics;
  IntelHexRecord record;
  // Digits of either case are accepted. The checksum 6F is 0x100 minus the low byte of
  // 03+AB+CD+00+A1+B2+C3 = 0x391.
  ASSERT_TRUE(basics.DecodeIntelHexLine(":03ABCD00a1B2c36f", 1, false, nullptr, nullptr, record));
  EXPECT_EQ(record.nCount, 3);
  EXPECT_EQ(record.nAddress, 0xABCD);
  EXPECT_EQ(record.nType, kIntelHexData);
  EXPECT_EQ(record.arData[0], 0xA1);
  EXPECT_EQ(record.arData[1], 0xB2);
  EXPECT_EQ(record.arData[2], 0xC3);
}

TEST(IntelHexBasics, LongestRecordIsValidAndLongLinesStayInBounds) {
  CIntelHexBasics basics;
  std::string strLine = ":FF000000";
  // The sum starts with the count byte 0xFF, since the address and type are zero. 255 bytes of
  // 0xAB add 0xAA55, giving 0xAB54, so the checksum printed is 0x100 - 0x54 = AC, on a line of 521
  // characters.
  unsigned nSum = 0xFF;
  for (int i = 0; i < 255; ++i) {
    strLine += "AB";
    nSum += 0xAB;
  }
  char szChecksum[3];
  std::snprintf(szChecksum, sizeof szChecksum, "%02X", (0x100 - (nSum & 0xFF)) & 0xFF);
  IntelHexRecord record;
  EXPECT_TRUE(basics.DecodeIntelHexLine(strLine + szChecksum, 1, false, nullptr, nullptr, record));
  EXPECT_EQ(record.nCount, 255);
  EXPECT_EQ(record.arData[254], 0xAB);
  // A signed count on a line that would hold 65535 bytes is refused before any byte is stored.
  std::string strError;
  EXPECT_FALSE(basics.ValidateIntelHexLine(":-1000000" + std::string(200000, 'A'), 1, false, &strError));
  EXPECT_EQ(strError.rfind("ValidateIntelHexLine: Failed to parse #data bytes: ", 0), 0u);
}

TEST(IntelHexBasics, AgreesWithAPlainReferenceOnRandomLines) {
  // Mostly well-formed records with a few odd characters, so both the digit shortcuts and the exact
  // field scan are taken, and left at every point.
  std::mt19937 random(31337);
  const std::string strOdd = " +-xXgG\t:";
  CIntelHexBasics basics;
  size_t nValid = 0;
  for (int nRound = 0; nRound < 50000; ++nRound) {
    // A correct record of a few bytes, in lower-case digits.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(random() % 6), static_cast<uint8_t>(random()),
                                  static_cast<uint8_t>(random()),
                                  static_cast<uint8_t>("\x00\x01\x02\x04\x05"[random() % 5])};
    // The bytes are a count of 0 to 5, two address bytes and a type drawn from a fixed list of
    // five, followed by count random data bytes. The checksum pushed after them brings the byte
    // sum to 0 modulo 256.
    for (unsigned i = 0; i < bytes[0]; ++i) {
      bytes.push_back(static_cast<uint8_t>(random()));
    }
    unsigned nSum = 0;
    for (uint8_t nByte : bytes) {
      nSum += nByte;
    }
    bytes.push_back(static_cast<uint8_t>(0x100 - (nSum & 0xFF)));
    std::string strLine = ":";
    for (uint8_t nByte : bytes) {
      char szByte[3];
      std::snprintf(szByte, sizeof szByte, "%02x", nByte);
      strLine += szByte;
    }
    // Up to two characters after the colon are replaced by odd ones, then up to two are cut from
    // the end. This may leave the line short, a digit broken or the checksum wrong.
    const unsigned nChanges = random() % 3;
    for (unsigned i = 0; i < nChanges; ++i) {
      strLine[1 + random() % (strLine.size() - 1)] = strOdd[random() % strOdd.size()];
    }
    strLine.resize(strLine.size() - random() % 3);
    // Now and then something after the checksum, blanks or not.
    if (random() % 6 == 0) {
      strLine.append(random() % 3, ' ');
      strLine += strOdd[random() % strOdd.size()];
    }
    // The line is trimmed before validation, as a reader would do, so trailing blanks added above
    // never reach the validator but a trailing odd character does.
    strLine = std::string(TrimIntelHexLine(strLine));
    std::string strError;
    const bool bValid = basics.ValidateIntelHexLine(strLine, 2, false, &strError);
    const std::string strExpected = hex_test::ReferenceIntelHexError(strLine);
    // Both the validity and the exact error text must match the reference.
    ASSERT_EQ(bValid, strExpected.empty()) << strLine;
    if (!bValid) {
      ASSERT_EQ(strError, strExpected) << strLine;
    }
    nValid += bValid ? 1 : 0;
  }
  EXPECT_GT(nValid, 4000u);  // the valid path is exercised too
}
