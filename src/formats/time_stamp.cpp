#include "formats/time_stamp.h"

#include <cstdio>

namespace {
// Room for the long form even with every field at its type's maximum ("65535-255-255@...").
constexpr size_t kTimeStampTextCapacity = 48;
}  // namespace

std::string TimeStampToText(const TimeStamp& ts) {
  char arText[kTimeStampTextCapacity] = {};
  if (ts.year != 0) {
    std::snprintf(arText, sizeof(arText), "%04d-%02d-%02d@%02d:%02d:%02d.%03d", ts.year, ts.month, ts.day, ts.hour,
                  ts.minute, ts.second, ts.millisecond);
  } else {
    std::snprintf(arText, sizeof(arText), "%02d:%02d:%02d.%03d", ts.hour, ts.minute, ts.second, ts.millisecond);
  }
  return arText;
}
