// Numbers and addresses as typed on Rolkan's command line.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "rolkan/command_arguments.h"

namespace {

TEST(RolkanCommandArguments, NumbersAreReadWholeWithinTheirRangeOrNotAtAll) {
  struct Case {
    std::string strText;
    bool bDecimal;  // as a number from -10 to 39
    bool bRate;     // as a baud rate
  };
  const std::vector<Case> kCases = {
      {"39", true, true},          {"-10", true, false},         {"+7", true, false},
      {"40", false, true},         {"12abc", false, false},  // a typing slip is no number
      {" 5", false, false},        {"abc", false, false},        {"", false, false},
      {"-", false, false},         {"0x10", false, true},  // the connection settings read this form of a rate
      {"0", true, false},                                  // no rate
      {"2147483647", false, true}, {"2147483648", false, false}, {"99999999999999999999999", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.strText);
    int nValue = 12345;
    EXPECT_EQ(DecimalArgumentInRange(c.strText, -10, 39, nValue), c.bDecimal);
    int nRate = 12345;
    EXPECT_EQ(BaudRateArgument(c.strText, nRate), c.bRate);
    if (!c.bRate) {
      EXPECT_EQ(nRate, 12345);  // untouched
    }
  }
}

TEST(RolkanCommandArguments, AddressPairsAreReadInTheOrderWrittenAndBadPairsKeepThePattern) {
  using Address = std::array<uint8_t, kBdAddrBytes>;
  const std::vector<std::pair<std::string, Address>> kCases = {
      {"112233445566", {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
      {"aAbBcCdDeEfF", {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
      // "GG" does not read; "5G" reads as 5, as "%2hhx" does.
      {"11GG33445G66", {0x11, 0x22, 0x33, 0x44, 0x05, 0x66}},
      {"1122", {0x11, 0x22, 0x33, 0x33, 0x22, 0x11}},
      {"", {0x11, 0x22, 0x33, 0x33, 0x22, 0x11}},
      {"1122334455667788", {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
  };
  for (const auto& [strText, arExpected] : kCases) {
    SCOPED_TRACE(strText);
    Address arAddress{};
    ReadBdAddrText(strText, arAddress.data());
    EXPECT_EQ(arAddress, arExpected);
  }
}

}  // namespace
