/*
 * Fills a TimeStamp with the current wall-clock time to the millisecond, in local time, else UTC,
 * else a default TimeStamp when both conversions fail.
 */
#include "platform/local_time.h"

#include <time.h>

namespace {

constexpr long kNanosecondsPerMillisecond = 1000000;

}  // namespace

void GetLocalTimeStamp(TimeStamp& ts) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const time_t nSeconds = now.tv_sec;
  tm parts{};
  // Without time zone data the UTC time is still a better stamp than none.
  if (localtime_r(&nSeconds, &parts) == nullptr && gmtime_r(&nSeconds, &parts) == nullptr) {
    ts = TimeStamp();
    return;
  }
  // tm counts years from 1900 and months from 0, hence the offsets added here.
  ts.year = static_cast<uint16_t>(parts.tm_year + 1900);
  ts.month = static_cast<uint8_t>(parts.tm_mon + 1);
  ts.day = static_cast<uint8_t>(parts.tm_mday);
  ts.hour = static_cast<uint8_t>(parts.tm_hour);
  ts.minute = static_cast<uint8_t>(parts.tm_min);
  ts.second = static_cast<uint8_t>(parts.tm_sec);
  // tv_nsec stays below 10^9, so this yields 0 to 999.
  ts.millisecond = static_cast<uint16_t>(now.tv_nsec / kNanosecondsPerMillisecond);
}
