/*
 * Tests helpers that recognise and parse number text. They cover decimal with an optional minus,
 * 0x/0X hexadecimal and 0b/0B binary into 32-bit values, decimal and unsigned parsing within
 * bounds, hex digit strings and byte lists into caller buffers, BdAddrDigits address text,
 * white-space trimming and a file check. Every parser must accept the whole text. On failure each
 * leaves its output as it was, except the byte parsers, which set their count to 0. Outputs are
 * seeded with sentinel values to check both rules.
 */
#include "formats/number_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// No white space and no plus sign are allowed, nor any prefix but exactly 0x, 0X, 0b or 0B at the
// very start. Each form needs at least one digit after its prefix, and decimal takes a leading
// minus.
TEST(NumberText, FormTests) {
  struct Case {
    const char* text;
    bool decimal;
    bool hexadecimal;
    bool binary;
  };
  const Case cases[] = {
      {"0", true, false, false},      {"-17", true, false, false},     {"-", false, false, false},
      {"", false, false, false},      {"+5", false, false, false},     {" 5", false, false, false},
      {"12ab", false, false, false},  {"0x1C200", false, true, false}, {"0XaBcD", false, true, false},
      {"0x", false, false, false},    {"0xg", false, false, false},    {"0x12 ", false, false, false},
      {"0b101", false, false, true},  {"0B0", false, false, true},     {"0b", false, false, false},
      {"0b102", false, false, false}, {"0b1", false, false, true},     {"x12", false, false, false},
      {"00x1", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsDecimalText(c.text), c.decimal);
    EXPECT_EQ(IsHexadecimalText(c.text), c.hexadecimal);
    EXPECT_EQ(IsBinaryText(c.text), c.binary);
  }
  // A NUL inside the text is a character like any other, not its end.
  EXPECT_FALSE(
      IsHexadecimalText(std::string_view("0x1\0"
                                         "2",
                                         5)));
}

TEST(NumberText, ParseUnsigned) {
  struct Case {
    std::string text;
    std::optional<uint32_t> value;
  };
  // Decimal values above 2^32 - 1 fail instead of wrapping, while a minus sign negates modulo
  // 2^32. So -4294967295 gives 1, but -4294967296 fails because its magnitude already does not
  // fit.
  const Case cases[] = {
      {"115200", 115200u},
      {"0x1C200", 115200u},
      {"0X1c200", 115200u},
      {"0b11100001000000000", 115200u},
      {"0", 0u},
      {"000042", 42u},
      {"4294967295", 0xFFFFFFFFu},
      {"-1", 0xFFFFFFFFu},  // a leading minus wraps modulo 2^32
      {"-4294967295", 1u},
      {"-0", 0u},
      {"0xFFFFFFFF", 0xFFFFFFFFu},
      {"0x0000000000FF", 0xFFu},  // leading zeros do not count against the width
      {"0b" + std::string(32, '1'), 0xFFFFFFFFu},
      {"4294967296", std::nullopt},  // would not fit the 32 bits it lands in
      {"-4294967296", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"0x100000000", std::nullopt},
      {"0b1" + std::string(32, '0'), std::nullopt},
      {"12ab", std::nullopt},
      {"", std::nullopt},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"+12", std::nullopt},
      {"0x", std::nullopt},
      {"0b2", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // 0xA5A5A5A5 is a sentinel: any write on failure would change it.
    uint32_t nValue = 0xA5A5A5A5;
    EXPECT_EQ(ParseUnsigned(c.text, nValue), c.value.has_value());
    EXPECT_EQ(nValue, c.value.value_or(0xA5A5A5A5));  // untouched on failure
  }
}

TEST(NumberText, ParseSigned) {
  struct Case {
    std::string text;
    std::optional<int32_t> value;
  };
  // Decimal text must lie in the int32_t range. Hexadecimal and binary text give a 32-bit pattern
  // read as signed, so 0xFFFFFFFF is -1, and a pattern wider than 32 bits fails.
  const Case cases[] = {
      {"-5", -5},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"0xFFFFFFFF", -1},  // the hexadecimal form gives the 32-bit pattern
      {"0x7fffffff", 2147483647},
      {"0b11", 3},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"4294967295", std::nullopt},
      {"0x1FFFFFFFF", std::nullopt},
      {"five", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t nValue = 77;
    EXPECT_EQ(ParseSigned(c.text, nValue), c.value.has_value());
    EXPECT_EQ(nValue, c.value.value_or(77));
  }
}

TEST(NumberText, BinaryTextValue) {
  // Only the 0b form is accepted, and 33 bits are too many; both failures leave 9 in place.
  uint32_t nValue = 9;
  EXPECT_TRUE(BinaryTextValue("0b0110", nValue));
  EXPECT_EQ(nValue, 6u);
  nValue = 9;
  EXPECT_FALSE(BinaryTextValue("0x0110", nValue));
  EXPECT_FALSE(BinaryTextValue("0b1" + std::string(32, '0'), nValue));
  EXPECT_EQ(nValue, 9u);
}

TEST(NumberText, TrimInPlace) {
  // Only the six standard white-space characters are cut, and only at the ends, so the inner blank
  // of "abc d" stays.
  const std::pair<std::string, std::string> cases[] = {
      {" \t\r\n\v\fabc d \t\r\n\v\f", "abc d"},        {"abc", "abc"}, {"", ""}, {" \t\n ", ""},
      {std::string("\0x ", 3), std::string("\0x", 2)},  // NUL is no white space
  };
  for (const auto& c : cases) {
    std::string strText = c.first;
    TrimInPlace(strText);
    EXPECT_EQ(strText, c.second);
  }
}

// Used by both byte-parsing tests. The buffer gets capacity bytes, a randomLetter of 0 means no
// letter stands for a random digit, and an empty optional means the parse must fail.
struct HexCase {
  std::string text;
  size_t capacity;
  char randomLetter;
  std::optional<std::vector<uint8_t>> bytes;
};

TEST(NumberText, HexToBytes) {
  // Digits are read in pairs, and capacity counts whole bytes. So "0a1" fits in one byte, because
  // its odd last digit is checked and then dropped.
  const HexCase cases[] = {
      {"0a1B", 8, 0, std::vector<uint8_t>{0x0A, 0x1B}},
      {"0a1", 8, 0, std::vector<uint8_t>{0x0A}},  // the trailing odd digit is dropped
      {"FFee", 2, 0, std::vector<uint8_t>{0xFF, 0xEE}},
      {"0a1", 1, 0, std::vector<uint8_t>{0x0A}},
      {"0a1B", 1, 0, std::nullopt},  // more bytes than the capacity
      {"0g", 8, 0, std::nullopt},
      {"0a1g", 8, 0, std::nullopt},  // a bad odd digit is still a bad character
      {"0a 1B", 8, 0, std::nullopt},
      {"a", 8, 0, std::nullopt},  // no whole byte
      {"", 8, 0, std::nullopt},
      {"0a", 0, 0, std::nullopt},
      {"RR", 8, 0, std::nullopt},  // R is no digit without the random letter
      {"0x12", 8, 0, std::nullopt},
      {std::string("0a\0"
                   "1",
                   4),
       8, 0, std::nullopt},
      {"aBcD", 8, 'B', std::vector<uint8_t>{0xAB, 0xCD}},  // a digit used as letter stays a digit
  };
  for (const HexCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> buffer(c.capacity);
    size_t nCount = 99;
    // On failure nCount must drop from 99 to 0; on success only the first nCount bytes are
    // compared.
    const bool bOk = HexToBytes(c.text, buffer.data(), buffer.size(), nCount, c.randomLetter);
    ASSERT_EQ(bOk, c.bytes.has_value());
    if (bOk) {
      EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + nCount), *c.bytes);
    } else {
      EXPECT_EQ(nCount, 0u);
    }
  }
}

TEST(NumberText, HexToBytesDrawsEachRandomDigitFromRand) {
  // Draws three digits from a fixed seed, then reseeds so HexToBytes sees the same sequence. Each
  // random digit takes the next std::rand() % 16, high digit before low, bytes in order.
  std::srand(1234);
  const int nHigh = std::rand() % 16;
  const int nLow = std::rand() % 16;
  const int nSecondHigh = std::rand() % 16;
  std::srand(1234);
  uint8_t arBytes[2] = {};
  size_t nCount = 0;
  // The two literals join into "Rrr5", and the letter matches in either case. So the first byte is
  // two random digits, and the second a random high digit with a low digit of 5.
  ASSERT_TRUE(
      HexToBytes("Rr"
                 "r5",
                 arBytes, sizeof(arBytes), nCount, 'R'));
  ASSERT_EQ(nCount, 2u);
  EXPECT_EQ(arBytes[0], nHigh * 16 + nLow);
  EXPECT_EQ(arBytes[1], nSecondHigh * 16 + 5);
  // Lower-case letter given, upper-case letter in the text.
  EXPECT_TRUE(HexToBytes("R0", arBytes, sizeof(arBytes), nCount, 'r'));
  EXPECT_FALSE(HexToBytes("S0", arBytes, sizeof(arBytes), nCount, 'r'));
}

TEST(NumberText, HexByteList) {
  // Tokens are split on white space, and each may carry a 0x, 0X or x prefix and any number of
  // leading zeros. Each value must be at most 0xFF, and there must be at least one token and no
  // more than the capacity. A comma is no separator.
  const HexCase cases[] = {
      {"01 0x2f FF", 8, 0, std::vector<uint8_t>{0x01, 0x2F, 0xFF}},
      {" \t0X02\n0xAA ", 8, 0, std::vector<uint8_t>{0x02, 0xAA}},
      {"x7 0000ff 0", 8, 0, std::vector<uint8_t>{0x07, 0xFF, 0x00}},  // "x" prefix and leading zeros
      {"1 2", 2, 0, std::vector<uint8_t>{1, 2}},
      {"1 2 3", 2, 0, std::nullopt},  // more tokens than the capacity
      {"100", 8, 0, std::nullopt},    // above 0xFF
      {"1FF", 8, 0, std::nullopt},
      {"0x0x", 8, 0, std::nullopt},
      {"0x", 8, 0, std::nullopt},  // a prefix without digits is no number
      {"x", 8, 0, std::nullopt},
      {"xx5", 8, 0, std::nullopt},
      {"1x", 8, 0, std::nullopt},
      {"0g", 8, 0, std::nullopt},
      {"01,02", 8, 0, std::nullopt},
      {"", 8, 0, std::nullopt},
      {" \t ", 8, 0, std::nullopt},
      {"0000000000000000000000000001", 8, 0, std::vector<uint8_t>{1}},
      {"1" + std::string(40, '0'), 8, 0, std::nullopt},
  };
  for (const HexCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> buffer(c.capacity);
    size_t nCount = 99;
    // The "1" followed by 40 zeros shows that a value far beyond 0xFF fails rather than wrapping
    // into a byte.
    const bool bOk = ParseHexByteList(c.text, buffer.data(), buffer.size(), nCount);
    ASSERT_EQ(bOk, c.bytes.has_value());
    if (bOk) {
      EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + nCount), *c.bytes);
    } else {
      EXPECT_EQ(nCount, 0u);
    }
  }
}

// Typed values: the whole text must be the number, and the number must lie in the range.
TEST(NumberText, ParseDecimalInRange) {
  // Bounds are inclusive and signed 64-bit, and the text may carry one + or - sign. Values past
  // the int64_t range fail rather than wrap, even when the bounds cover the whole type.
  struct Case {
    std::string text;
    int64_t nMin;
    int64_t nMax;
    std::optional<int64_t> value;
  };
  const Case cases[] = {
      {"39", 0, 39, 39},
      {"0", 0, 39, 0},
      {"-25", -25, 3, -25},
      {"+3", -25, 3, 3},
      {"-0", 0, 10, 0},
      {"007", 0, 10, 7},
      {"40", 0, 39, std::nullopt},
      {"-26", -25, 3, std::nullopt},
      {"-1", 0, 10, std::nullopt},
      {"12abc", 0, 100, std::nullopt},
      {"abc", 0, 100, std::nullopt},
      {"", 0, 100, std::nullopt},
      {"-", -5, 5, std::nullopt},
      {"+", 0, 5, std::nullopt},
      {" 5", 0, 10, std::nullopt},
      {"5 ", 0, 10, std::nullopt},
      {"0x10", 0, 100, std::nullopt},
      {"1.5", 0, 10, std::nullopt},
      {"--1", -5, 5, std::nullopt},
      {"2147483647", 0, 2147483647, 2147483647},
      {"2147483648", 0, 2147483647, std::nullopt},
      {std::string(40, '9'), 0, INT64_MAX, std::nullopt},
      {"-" + std::string(40, '9'), INT64_MIN, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // 1234 is the sentinel that must survive every failure.
    int64_t nValue = 1234;
    ASSERT_EQ(ParseDecimalInRange(c.text, c.nMin, c.nMax, nValue), c.value.has_value());
    EXPECT_EQ(nValue, c.value.value_or(1234));
  }
}

TEST(NumberText, ParseUnsignedInRange) {
  struct Case {
    std::string text;
    uint32_t nMin;
    uint32_t nMax;
    std::optional<uint32_t> value;
  };
  // Takes the decimal, hexadecimal and binary forms like ParseUnsigned, but no sign at all: "-5"
  // and even "-0" fail here although ParseUnsigned wraps them. Both bounds are inclusive, as 251
  // shows.
  const Case cases[] = {
      {"115200", 1, 0x7FFFFFFF, 115200u},
      {"0x1C200", 1, 0x7FFFFFFF, 115200u},
      {"0b11", 0, 10, 3u},
      {"0", 0, 251, 0u},
      {"251", 0, 251, 251u},
      {"252", 0, 251, std::nullopt},
      {"0", 1, 10, std::nullopt},
      {"-5", 0, 0xFFFFFFFF, std::nullopt},
      {"-0", 0, 10, std::nullopt},
      {"+5", 0, 10, std::nullopt},
      {"115200x", 1, 0x7FFFFFFF, std::nullopt},
      {"fast", 1, 10, std::nullopt},
      {"", 0, 10, std::nullopt},
      {"4294967296", 0, 0xFFFFFFFF, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t nValue = 1234;
    ASSERT_EQ(ParseUnsignedInRange(c.text, c.nMin, c.nMax, nValue), c.value.has_value());
    EXPECT_EQ(nValue, c.value.value_or(1234));
  }
}

TEST(NumberText, BdAddrDigits) {
  // Accepts exactly 12 hex digits, or six 2-digit groups joined by single colons. The digits come
  // back in the same order and case with the colons removed, and any other separator fails.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"112233445566", "112233445566"},      {"aAbBcCdDeEfF", "aAbBcCdDeEfF"},
      {"11:22:33:44:55:66", "112233445566"},  // the same address, the same order
      {"0a:1B:2c:3D:4e:5F", "0a1B2c3D4e5F"}, {"11223344556", std::nullopt},
      {"1122334455667", std::nullopt},       {"11223344556G", std::nullopt},
      {"11GG33445566", std::nullopt},        {"11:22:33:44:55:6", std::nullopt},
      {"11:22:33:44:55:66:", std::nullopt},  {"11-22-33-44-55-66", std::nullopt},
      {"1:122:33:44:55:66", std::nullopt},   {"11:22:33:44:55:6G", std::nullopt},
      {"11:22:33:44:5566", std::nullopt},    {"", std::nullopt},
  };
  for (const auto& [text, digits] : cases) {
    SCOPED_TRACE(text);
    // "unchanged" marks an output that must be left alone on failure.
    std::string strDigits = "unchanged";
    ASSERT_EQ(BdAddrDigits(text, strDigits), digits.has_value());
    EXPECT_EQ(strDigits, digits.value_or("unchanged"));
  }
}

TEST(NumberText, FileExists) {
  // Works in a directory under the test temporary directory and removes it at the end.
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "number_text_test_dir";
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "present.bin";
  // The temporary stream is closed at the end of this statement, so the byte is on disk before
  // FileExists runs.
  std::ofstream(file) << "x";
  EXPECT_TRUE(FileExists(file.string()));
  EXPECT_FALSE(FileExists((dir / "missing.bin").string()));
  EXPECT_FALSE(FileExists(dir.string()));  // a directory is not a readable file
  EXPECT_FALSE(FileExists(""));
  // A path with an embedded NUL after a real file's name is not taken as that file.
  EXPECT_FALSE(FileExists(file.string() + std::string(1, '\0') + "junk"));
  std::filesystem::remove_all(dir);
}

}  // namespace
