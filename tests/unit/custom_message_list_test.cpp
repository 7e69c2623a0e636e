// Reading custom message lists: how the text splits into groups and where a text that is not
// whole groups fails, and which byte, pattern and time-limit fields are taken or refused.
#include "ferrowind/sequence/custom_message_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Pattern = std::vector<PatternEntry>;
// Alias for kAnyByte, the entry a '*' token parses to; it fills the expected patterns below beside
// plain byte values.
constexpr PatternEntry kAny = kAnyByte;

// Concatenates nTimes copies of strPiece, so Repeated("AB ", 128) gives 128 tokens with a trailing
// blank; the tables use it to build fields exactly at and one past the 128-entry limit, and nTimes
// of 0 gives an empty string.
std::string Repeated(const std::string& strPiece, size_t nTimes) {
  std::string strText;
  for (size_t i = 0; i < nTimes; ++i) strText += strPiece;
  return strText;
}

using Fault = CustomListFault;
using Field = CustomMessageField;

// One row of the split table; eFaultField and strFaultText are compared only when eFault is not
// kNone, so rows without a fault carry kSend and "" as fillers.
struct SplitCase {
  const char* pszName;
  std::string strList;
  std::vector<CustomMessageGroup> expected;  // the whole groups before any fault
  Fault eFault;
  Field eFaultField;
  std::string strFaultText;
};

// The fault text is the text where reading stopped: in "{01}{02}{10}{03}{04} 20" one whole group
// is kept, the next group has no braced third field, and the unbraced "20" becomes the fault text
// for kTimeLimit.
TEST(CustomMessageListTest, SplitsTextIntoGroupsOfThreeBracedFieldsAndNamesTheFirstFault) {
  const std::vector<SplitCase> cases = {
      {"one group",
       "{03 0C 00}{0E 04 01 03 0C 00}{500}",
       {{"03 0C 00", "0E 04 01 03 0C 00", "500"}},
       Fault::kNone,
       Field::kSend,
       ""},
      {"fields kept as written",
       "{ 0x03 0x0C 0x00 }{* * 01 03 0C}{ 200 }",
       {{" 0x03 0x0C 0x00 ", "* * 01 03 0C", " 200 "}},
       Fault::kNone,
       Field::kSend,
       ""},
      {"empty fields", "{}{}{100}", {{"", "", "100"}}, Fault::kNone, Field::kSend, ""},
      {"white space around and between groups and fields",
       " \t{01} {02}\n{10}\r\n {03}{}{20} ",
       {{"01", "02", "10"}, {"03", "", "20"}},
       Fault::kNone,
       Field::kSend,
       ""},
      {"empty text", "", {}, Fault::kNone, Field::kSend, ""},
      {"only white space", " \t\n", {}, Fault::kNone, Field::kSend, ""},
      {"an opening brace inside a field belongs to it",
       "{01 {02}{03}{10}",
       {{"01 {02", "03", "10"}},
       Fault::kNone,
       Field::kSend,
       ""},
      // Faults: the groups before them are kept, nothing after them is read.
      {"no time limit after the last group",
       "{01}{02}{10}{03}{04}",
       {{"01", "02", "10"}},
       Fault::kMissingField,
       Field::kTimeLimit,
       ""},
      {"time limit without braces",
       "{01}{02}{10}{03}{04} 20",
       {{"01", "02", "10"}},
       Fault::kMissingField,
       Field::kTimeLimit,
       "20"},
      {"second field missing", "{01}{02}{10}{03}", {{"01", "02", "10"}}, Fault::kMissingField, Field::kExpected, ""},
      {"third closing brace missing",
       "{01}{02}{10}{03}{04}{20",
       {{"01", "02", "10"}},
       Fault::kUnclosedField,
       Field::kTimeLimit,
       "20"},
      {"first closing brace missing", "{03 0C 00", {}, Fault::kUnclosedField, Field::kSend, "03 0C 00"},
      // The fields shift by one; the field holding a brace is refused when it is read as bytes.
      {"a missing closing brace shifts the fields",
       "{01}{02{10}{03}{}{20}",
       {{"01", "02{10", "03"}},
       Fault::kMissingField,
       Field::kTimeLimit,
       ""},
      {"label before the first group", "reset: {01}{}{10}", {}, Fault::kTextOutsideGroups, Field::kSend, "reset:"},
      {"bytes left over after the last group",
       "{01}{}{10} 02 03",
       {{"01", "", "10"}},
       Fault::kTextOutsideGroups,
       Field::kSend,
       "02 03"},
      {"words between groups",
       "{01}{}{10} then {02}{}{10}",
       {{"01", "", "10"}},
       Fault::kTextOutsideGroups,
       Field::kSend,
       "then"},
      {"stray closing brace", "}}{01}{}{5}", {}, Fault::kTextOutsideGroups, Field::kSend, "}}"},
      {"no braces at all", "03 0C 00 0E 04", {}, Fault::kTextOutsideGroups, Field::kSend, "03 0C 00 0E 04"},
  };
  // Each row is split independently; nothing carries over from one row to the next.
  for (const SplitCase& testCase : cases) {
    // Labels any failure below with the row's name, since all rows share one test body.
    SCOPED_TRACE(testCase.pszName);
    const CustomMessageListSplit split = SplitCustomMessageList(testCase.strList);
    // A count mismatch ends the whole test at this row, so the index loop below never reads past
    // either vector.
    ASSERT_EQ(split.groups.size(), testCase.expected.size());
    for (size_t i = 0; i < split.groups.size(); ++i) {
      EXPECT_EQ(split.groups[i].strSend, testCase.expected[i].strSend);
      EXPECT_EQ(split.groups[i].strExpected, testCase.expected[i].strExpected);
      EXPECT_EQ(split.groups[i].strTimeLimit, testCase.expected[i].strTimeLimit);
    }
    EXPECT_EQ(split.eFault, testCase.eFault);
    // Rows without a fault leave field and text unchecked, because their fillers mean nothing.
    if (testCase.eFault != Fault::kNone) {
      EXPECT_EQ(split.eFaultField, testCase.eFaultField);
      EXPECT_EQ(split.strFaultText, testCase.strFaultText);
    }
  }
}

// bValid says whether ParseCustomSendBytes returns a value at all; expected is compared only when
// it does.
struct SendCase {
  std::string strField;
  bool bValid;
  Bytes expected;
};

// Tokens are split on any white space and may carry 0x or x; each must hold at least one hex digit
// and fit a byte, so "0007" gives 0x07 while "100" and "123" exceed 0xFF. Commas, '*' and blank
// fields are refused, and 128 tokens pass while 129 fail.
TEST(CustomMessageListTest, SendBytesAreHexTokensOfAtMost128) {
  const std::vector<SendCase> cases = {
      {"03 0C 00", true, {0x03, 0x0C, 0x00}},
      {"0x03 0x0C 0x00", true, {0x03, 0x0C, 0x00}},
      {"x3\tfF\n0007", true, {0x03, 0xFF, 0x07}},
      {"01 2", true, {0x01, 0x02}},
      {Repeated("AB ", 128), true, Bytes(128, 0xAB)},
      {"123", false, {}},
      {"100", false, {}},
      {"0x", false, {}},
      {"0G", false, {}},
      {"01,02", false, {}},
      {"*", false, {}},
      {"", false, {}},
      {"   ", false, {}},
      {Repeated("AB ", 129), false, {}},
  };
  for (const SendCase& testCase : cases) {
    const auto bytes = ParseCustomSendBytes(testCase.strField);
    // The quotes make blank fields visible in the failure message; an ASSERT failure here ends the
    // test at this row.
    ASSERT_EQ(bytes.has_value(), testCase.bValid) << "'" << testCase.strField << "'";
    if (bytes) {
      EXPECT_EQ(*bytes, testCase.expected) << testCase.strField;
    }
  }
}

// Same shape as SendCase, with pattern entries that may be wildcards.
struct PatternCase {
  std::string strField;
  bool bValid;
  Pattern expected;
};

// '*' is a token of its own that needs no blank around it, so "**01" gives two wildcards then 0x01
// and "0E*0x01*" gives four entries; a prefix with no digits ("0x*") is refused. Wildcards count
// toward the 128-entry limit just as bytes do.
TEST(CustomMessageListTest, ReplyPatternTakesWildcardsWithOrWithoutBlanks) {
  const std::vector<PatternCase> cases = {
      {"0E 04 01 03 0C 00", true, {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}},
      {"* * 01 03 0C", true, {kAny, kAny, 0x01, 0x03, 0x0C}},
      {"**01 03 0C", true, {kAny, kAny, 0x01, 0x03, 0x0C}},
      {"0E*0x01*", true, {0x0E, kAny, 0x01, kAny}},
      {"ff x0", true, {0xFF, 0x00}},
      {"*", true, {kAny}},
      {Repeated("*", 128), true, Pattern(128, kAny)},
      {Repeated("0E ", 127) + "*", true,
       [] {
         // 127 copies of 0x0E plus one wildcard makes 128 entries, exactly the limit; the row
         // after it adds one more byte and is refused.
         Pattern pattern(127, 0x0E);
         pattern.push_back(kAny);
         return pattern;
       }()},
      {Repeated("*", 129), false, {}},
      {Repeated("0E ", 128) + "*", false, {}},
      {"0E 100", false, {}},
      {"0E ?", false, {}},
      {"0x*", false, {}},
      {"", false, {}},
      {" \t", false, {}},
  };
  // Same checking pattern as the send-bytes loop.
  for (const PatternCase& testCase : cases) {
    const auto pattern = ParseCustomReplyPattern(testCase.strField);
    ASSERT_EQ(pattern.has_value(), testCase.bValid) << "'" << testCase.strField << "'";
    if (pattern) {
      EXPECT_EQ(*pattern, testCase.expected) << testCase.strField;
    }
  }
}

// int64_t holds both the -1 marker and values up to 2147483647.
struct LimitCase {
  const char* pszField;
  int64_t nExpected;  // -1: refused
};

// The limit is the leading decimal after optional blanks and one sign; trailing text is ignored,
// so "100ms" gives 100. Only 1 to 2147483647 is accepted: "0x10" reads 0 and is refused, as are
// negatives, values past 2147483647, text before the digits and a sign followed by a blank.
TEST(CustomMessageListTest, TimeLimitIsALeadingPositiveDecimal) {
  const std::vector<LimitCase> cases = {
      {"500", 500},
      {" 200 ", 200},
      {"+7", 7},
      {"100ms", 100},
      {"0x10", -1},  // a decimal read stops at the x: the limit is 0
      {"2147483647", 2147483647},
      {"0", -1},
      {"-0", -1},
      {"-5", -1},
      {"-2147483648", -1},
      {"2147483648", -1},
      {"99999999999999999999", -1},
      {"", -1},
      {"   ", -1},
      {"ms100", -1},
      {"- 5", -1},
  };
  for (const LimitCase& testCase : cases) {
    const auto nLimit = ParseCustomTimeLimit(testCase.pszField);
    if (testCase.nExpected < 0) {
      EXPECT_FALSE(nLimit.has_value()) << "'" << testCase.pszField << "'";
    } else {
      ASSERT_TRUE(nLimit.has_value()) << testCase.pszField;
      // Every accepted expected value lies in 1 to 2147483647, so the cast leaves it unchanged.
      EXPECT_EQ(*nLimit, static_cast<uint32_t>(testCase.nExpected)) << testCase.pszField;
    }
  }
}

// Empty or white-space-only fields count as blank; "x" is not blank even though it holds no
// digits.
TEST(CustomMessageListTest, BlankFieldsStandForNoBytes) {
  for (const char* pszField : {"", " ", "\t\r\n"}) EXPECT_TRUE(IsBlankCustomField(pszField)) << pszField;
  for (const char* pszField : {"0", " * ", "x"}) EXPECT_FALSE(IsBlankCustomField(pszField)) << pszField;
}

}  // namespace
