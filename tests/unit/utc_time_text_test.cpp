/*
 * Checks UtcTimeText, which writes microseconds since 1970 as UTC text with six fractional digits,
 * and ParseUtcTime, which accepts a date with an optional time and stores it in that same form.
 */
#include "station/utc_time_text.h"

#include <gtest/gtest.h>

namespace {

TEST(UtcTimeTextTest, FormatsMicrosecondsSince1970) {
  EXPECT_EQ(UtcTimeText(0), "1970-01-01T00:00:00.000000Z");
  // The added microsecond shows in the sixth fractional digit; the base value lands on a 29
  // February.
  EXPECT_EQ(UtcTimeText(951782400000000ULL + 1), "2000-02-29T00:00:00.000001Z");  // a leap day
  EXPECT_EQ(UtcTimeText(1741944413589793ULL), "2025-03-14T09:26:53.589793Z");
}

TEST(UtcTimeTextTest, ReadsTimesPeopleGiveAndRefusesImpossibleOnes) {
  struct Case {
    const char* pszText;
    const char* pszStored;  // nullptr: refused
  };
  // Every field needs two digits, and a time needs at least hours and minutes. 29 February passes
  // only in a leap year, hours go only up to 23, and missing seconds become zero.
  const Case arCases[] = {
      {"2025-03-14", "2025-03-14T00:00:00.000000Z"},
      {"2025-03-14T09:26", "2025-03-14T09:26:00.000000Z"},
      {"2025-03-14 09:26:53", "2025-03-14T09:26:53.000000Z"},
      {"2025-03-14T09:26:53Z", "2025-03-14T09:26:53.000000Z"},
      {"2024-02-29", "2024-02-29T00:00:00.000000Z"},
      {"2025-02-29", nullptr},
      {"2025-13-01", nullptr},
      {"2025-03-14T24:00", nullptr},
      {"2025-3-14", nullptr},
      {"2025-03-14T09", nullptr},
      {"2025-03-14T09:26:5", nullptr},
      {"yesterday", nullptr},
      {"", nullptr},
  };
  for (const Case& c : arCases) {
    std::string strStored;
    // The stored form is checked only for accepted texts; a refused one just returns false.
    EXPECT_EQ(ParseUtcTime(c.pszText, strStored), c.pszStored != nullptr) << c.pszText;
    if (c.pszStored) {
      EXPECT_EQ(strStored, c.pszStored) << c.pszText;
    }
  }
}

}  // namespace
