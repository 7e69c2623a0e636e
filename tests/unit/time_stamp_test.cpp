#include "formats/time_stamp.h"

#include <gtest/gtest.h>

namespace {

TimeStamp MakeTimeStamp(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second,
                        uint16_t millisecond) {
  TimeStamp ts;
  ts.year = year;
  ts.month = month;
  ts.day = day;
  ts.hour = hour;
  ts.minute = minute;
  ts.second = second;
  ts.millisecond = millisecond;
  return ts;
}

TEST(TimeStampText, LongAndShortForms) {
  struct Case {
    TimeStamp ts;
    const char* text;
  };
  const Case cases[] = {
      {MakeTimeStamp(2024, 9, 16, 10, 15, 30, 7), "2024-09-16@10:15:30.007"},
      {MakeTimeStamp(0, 9, 16, 10, 15, 30, 7), "10:15:30.007"},  // year 0: time of day only
      {MakeTimeStamp(999, 1, 2, 0, 0, 0, 0), "0999-01-02@00:00:00.000"},
      {MakeTimeStamp(2024, 12, 31, 23, 59, 59, 999), "2024-12-31@23:59:59.999"},
      // Out-of-range fields widen the text rather than being cut or overflowing.
      {MakeTimeStamp(65535, 255, 255, 255, 255, 255, 65535), "65535-255-255@255:255:255.65535"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeStampToText(c.ts), c.text);
  }
}

}  // namespace
