// The local time record of the system and its text forms.
#pragma once

#include <cstdint>
#include <string>

struct TimeStamp {
  uint16_t year = 0;
  uint8_t month = 0;  // 1-12
  uint8_t day = 0;    // 1-31
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint16_t millisecond = 0;  // 0-999
};

// "2024-09-16@10:15:30.007"; with year 0 the short form "10:15:30.007".
std::string TimeStampToText(const TimeStamp& ts);
