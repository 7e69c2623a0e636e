/*
 * Checks that ParseBdAddress accepts twelve hex digits in either case, written bare or as six
 * pairs joined by one kind of separator (':' or '-'). It refuses wrong lengths, mixed separators,
 * non-hex digits, a 0x prefix and empty text. BdAddressText writes twelve upper-case digits,
 * zero-padded.
 */
#include "station/bd_address.h"

#include <gtest/gtest.h>

namespace {

TEST(BdAddressTest, ReadsTheFormsPeopleWriteAndRefusesTheRest) {
  struct Case {
    const char* pszText;
    bool bValid;
    uint64_t nAddress;
  };
  const Case arCases[] = {
      {"0123456789AB", true, 0x0123456789ABULL},
      {"0123456789ab", true, 0x0123456789ABULL},
      {"01:23:45:67:89:AB", true, 0x0123456789ABULL},
      {"01-23-45-67-89-ab", true, 0x0123456789ABULL},
      {"FFFFFFFFFFFF", true, 0xFFFFFFFFFFFFULL},
      {"0123456789A", false, 0},
      {"0123456789ABC", false, 0},
      {"01:23:45-67:89:AB", false, 0},
      {"0123456789AG", false, 0},
      {"", false, 0},
      {"0x23456789AB", false, 0},
      {"01:23:45:67:89:A:", false, 0},
  };
  for (const Case& c : arCases) {
    uint64_t nAddress = 0;
    EXPECT_EQ(ParseBdAddress(c.pszText, nAddress), c.bValid) << c.pszText;
    // The output is checked only for accepted text, so nothing is assumed about what a refusal
    // leaves in it.
    if (c.bValid) {
      EXPECT_EQ(nAddress, c.nAddress) << c.pszText;
    }
  }
  EXPECT_EQ(BdAddressText(0x0123456789ABULL), "0123456789AB");
  EXPECT_EQ(BdAddressText(0), "000000000000");
}

}  // namespace
