/*
 * Checks the NAME=VALUE text parser. Integers are read in decimal, 0x/0X hexadecimal and 0b
 * binary, and the default comes back for malformed, out-of-range or absent values. Names match
 * regardless of case, the text is kept as given, and parser errors come back as strings. Copies
 * stay apart, and ReplaceParameter rewrites the text. Every test asserts that SetParameters
 * returned an empty string before it reads anything.
 */
#include "transport/communication_parameters.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct IntCase {
  const char* pszValueLine;  // the BAUDRATE line, or "" for none
  int32_t nExpected;
};

class IntParameterTest : public ::testing::TestWithParam<IntCase> {};

// Each case starts with a PORT line, so even the empty case is a valid text. Asserting the empty
// error keeps a rejected text from passing as a default read.
TEST_P(IntParameterTest, ReadsThreeFormsElseDefault) {
  CCommunicationParameters parameters;
  ASSERT_EQ(parameters.SetParameters(std::string(" PORT=COM3\n") + GetParam().pszValueLine), "");
  // The lower-case name must find the upper-case BAUDRATE key.
  EXPECT_EQ(parameters.GetIntParameter("baudrate", 115200), GetParam().nExpected);
}

// 921600 shows a decimal read and -5 shows that a sign is kept. The hex and binary forms spell
// 115200 itself. "abc", trailing junk "12ab", a bare "0x", an empty value and 99999999999 (beyond
// the int32 maximum 2147483647) all give the default, as does no BAUDRATE line at all.
INSTANTIATE_TEST_SUITE_P(Forms, IntParameterTest,
                         ::testing::Values(IntCase{" BAUDRATE=921600\n", 921600},
                                           IntCase{" BAUDRATE=0x1C200\n", 115200},
                                           IntCase{" BAUDRATE=0X1c200\n", 115200},
                                           IntCase{" BAUDRATE=0b11100001000000000\n", 115200},
                                           IntCase{" BAUDRATE=-5\n", -5}, IntCase{" BAUDRATE=abc\n", 115200},
                                           IntCase{" BAUDRATE=12ab\n", 115200}, IntCase{" BAUDRATE=0x\n", 115200},
                                           IntCase{" BAUDRATE=\n", 115200}, IntCase{" BAUDRATE=99999999999\n", 115200},
                                           IntCase{"", 115200}));

TEST(CommunicationParametersTest, StringAndPortGettersWithDefaults) {
  CCommunicationParameters parameters;
  ASSERT_EQ(parameters.SetParameters(" port=/dev/ttyUSB0\n TXPREFIXBYTES=NONE\n XOFFLIM=0b101\n"), "");
  EXPECT_EQ(parameters.GetPortName(), "/dev/ttyUSB0");
  EXPECT_EQ(parameters.GetStringParameter("TxPrefixBytes", "x"), "NONE");
  EXPECT_EQ(parameters.GetStringParameter("ABSENT", "dflt"), "dflt");
  EXPECT_EQ(parameters.GetIntParameter("XOFFLIM", 0), 5);

  CCommunicationParameters empty;
  EXPECT_EQ(empty.GetPortName(), "");
}

TEST(CommunicationParametersTest, KeepsTextVerbatimAndReportsParserErrors) {
  CCommunicationParameters parameters;
  const std::string strText = " PORT=COM3\n BAUDRATE=115200\n";
  ASSERT_EQ(parameters.SetParameters(strText), "");
  EXPECT_EQ(parameters.GetText(), strText);
  // A null text is refused with this message and also clears the text stored by the earlier call.
  EXPECT_EQ(parameters.SetParameters(nullptr), "Empty string!");
  EXPECT_EQ(parameters.GetText(), "");
  // A and a count as one name, so the second line is a duplicate. rfind at position 0 checks only
  // that the message starts with the prefix.
  EXPECT_EQ(parameters.SetParameters(" A=1\n a=2\n").rfind("Duplicate name: ", 0), 0u);
}

TEST(CommunicationParametersTest, CopyIsIndependent) {
  CCommunicationParameters original;
  ASSERT_EQ(original.SetParameters(" PORT=COM3\n"), "");
  // The copy must hold its own text: setting the original afterwards leaves the copy at COM3,
  // while assignment then takes COM9.
  CCommunicationParameters copy(original);
  ASSERT_EQ(original.SetParameters(" PORT=COM9\n"), "");
  EXPECT_EQ(copy.GetPortName(), "COM3");
  EXPECT_EQ(copy.GetText(), " PORT=COM3\n");
  copy = original;
  EXPECT_EQ(copy.GetPortName(), "COM9");
}

TEST(CommunicationParametersTest, ReplaceParameterRewritesText) {
  CCommunicationParameters parameters;
  ASSERT_EQ(parameters.SetParameters(" PORT=COM3\n BAUDRATE=abc\n"), "");
  ASSERT_EQ(parameters.ReplaceParameter("BAUDRATE", "115200"), "");
  EXPECT_EQ(parameters.GetIntParameter("BAUDRATE", 0), 115200);
  // The rewritten text drops the leading spaces and lists BAUDRATE before PORT, unlike the input
  // order.
  EXPECT_EQ(parameters.GetText(), "BAUDRATE=115200\nPORT=COM3\n");
}

}  // namespace
