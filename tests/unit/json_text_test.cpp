#include "ferrowind/cli/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One table row: the name shown on failure, the input bytes, and the text expected between the
// quotes.
struct EscapeCase {
  const char* pszWhat;
  std::string strInput;
  std::string strExpected;  // without the surrounding quotes
};

// Byte values spelled out, so the table shows exactly what goes in.
std::string Bytes(std::initializer_list<unsigned> arBytes) {
  std::string strText;
  for (unsigned nByte : arBytes) strText += static_cast<char>(nByte);
  return strText;
}

const EscapeCase kEscapeCases[] = {
    {"plain text", "fw/firmware.hex", "fw/firmware.hex"},
    {"empty", "", ""},
    {"quote and backslash", "C:\\fw \"new\"", "C:\\\\fw \\\"new\\\""},
    {"short escapes", "a\nb\rc\td\be\ff", "a\\nb\\rc\\td\\be\\ff"},
    {"other controls as \\u", Bytes({0x00, 0x01, 0x1B, 0x1F, 0x7F}), "\\u0000\\u0001\\u001b\\u001f\\u007f"},
    {"slash stays", "a/b", "a/b"},
    {"two-byte UTF-8", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"three-byte UTF-8", "\xE2\x82\xAC", "\xE2\x82\xAC"},
    {"four-byte UTF-8, lowest and highest", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    {"Latin-1 byte", "caf\xE9", "caf\\u00e9"},
    {"stray continuation byte", Bytes({0x80, 'x'}), "\\u0080x"},
    {"bytes never in UTF-8", Bytes({0xC0, 0xC1, 0xF5, 0xFF}), "\\u00c0\\u00c1\\u00f5\\u00ff"},
    {"overlong two-byte form", Bytes({0xC0, 0xAF}), "\\u00c0\\u00af"},
    {"overlong three-byte form", Bytes({0xE0, 0x9F, 0xBF}), "\\u00e0\\u009f\\u00bf"},
    {"surrogate", Bytes({0xED, 0xA0, 0x80}), "\\u00ed\\u00a0\\u0080"},
    {"beyond U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), "\\u00f4\\u0090\\u0080\\u0080"},
    {"sequence cut by the end", Bytes({'a', 0xE2, 0x82}), "a\\u00e2\\u0082"},
    {"sequence cut by an ASCII byte", Bytes({0xE2, 'x', 0xAC}), "\\u00e2x\\u00ac"},
};

TEST(JsonStringTest, EscapesWhatJsonForbidsAndKeepsEveryByte) {
  for (const EscapeCase& c : kEscapeCases) {
    EXPECT_EQ(JsonString(c.strInput), "\"" + c.strExpected + "\"") << c.pszWhat;
  }
}

// Whatever bytes a file name holds, the string is plain printable ASCII or well-formed UTF-8,
// with no raw quote, backslash or control character left between the quotes.
TEST(JsonStringTest, EveryBytePairGivesAWellFormedString) {
  // All 65536 two-byte inputs, covering every pairing of lead, continuation, ASCII and control
  // bytes.
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b) {
      const std::string strOut = JsonString(Bytes({a, b}));
      // Two input bytes give at least two output characters plus the two quotes.
      ASSERT_GE(strOut.size(), 4u);
      for (size_t i = 1; i + 1 < strOut.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(strOut[i]);
        ASSERT_FALSE(c < 0x20 || c == 0x7F) << a << " " << b;
        if (c == '\\') {
          // The character after a backslash must be one JSON allows there, and skipping it keeps
          // an escaped quote or backslash from being checked as raw.
          ASSERT_NE(std::string("\"\\/bfnrtu").find(strOut[i + 1]), std::string::npos) << a << " " << b;
          ++i;  // the escaped character
        } else {
          ASSERT_NE(c, '"') << a << " " << b;
        }
      }
    }
  }
}

TEST(JsonWriterTest, NestsObjectsAndArraysWithCommasInTheRightPlaces) {
  CJsonWriter json;
  json.BeginObject();
  json.Key("n").Number(-9999);
  json.Key("list").BeginArray().Number(1).String("x").EndArray();
  json.Key("empty").BeginArray().EndArray();
  json.Key("inner").BeginObject().Key("ok").Bool(true).Key("none").Null().EndObject();
  json.Key("no items").BeginObject().EndObject();
  json.Key("names").StringArray({"a\"b", "c"});
  json.EndObject();
  // Two spaces per level, a comma only between items, an empty array or object on one line, and a
  // line feed after the document.
  EXPECT_EQ(json.Text(),
            "{\n"
            "  \"n\": -9999,\n"
            "  \"list\": [\n"
            "    1,\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"inner\": {\n"
            "    \"ok\": true,\n"
            "    \"none\": null\n"
            "  },\n"
            "  \"no items\": {},\n"
            "  \"names\": [\n"
            "    \"a\\\"b\",\n"
            "    \"c\"\n"
            "  ]\n"
            "}\n");
}

TEST(JsonWriterTest, KeysAreEscapedAndALoneValueIsADocument) {
  CJsonWriter object;
  // Keys are escaped like strings, and 4294967295, the largest 32-bit unsigned value, comes out in
  // full.
  object.BeginObject().Key("a\nb").Number(4294967295).EndObject();
  EXPECT_EQ(object.Text(), "{\n  \"a\\nb\": 4294967295\n}\n");
  CJsonWriter scalar;
  // A value outside any object or array is a whole document and also ends with a line feed.
  scalar.String("x");
  EXPECT_EQ(scalar.Text(), "\"x\"\n");
}

}  // namespace
