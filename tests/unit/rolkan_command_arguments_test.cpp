// Numbers and addresses as typed on Rolkan's command line.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "rolkan/command_arguments.h"

namespace {

TEST(RolkanCommandArguments, DecimalArgumentReadsLikeTheCLibraryButNeverOverflows) {
  const std::vector<std::pair<std::string, int>> kCases = {
      {"39", 39},
      {"  -10", -10},
      {"+7", 7},
      {"12abc", 12},  // stops at the first non-digit
      {"abc", 0},     // no digits
      {"", 0},
      {"-", 0},
      {"0x10", 0},  // decimal only
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483648", INT_MIN},
      {"99999999999999999999999", INT_MAX},
      {"-99999999999999999999999", INT_MIN},
  };
  for (const auto& [strText, nExpected] : kCases) {
    SCOPED_TRACE(strText);
    EXPECT_EQ(DecimalArgument(strText), nExpected);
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
