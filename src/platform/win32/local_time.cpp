/*
 * Fills a TimeStamp with the current local date and time, milliseconds included, narrowing each
 * field to its TimeStamp width.
 */
#include "platform/local_time.h"

#include "platform/win32/windows_api.h"

void GetLocalTimeStamp(TimeStamp& ts) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  ts.year = static_cast<uint16_t>(now.wYear);
  ts.month = static_cast<uint8_t>(now.wMonth);
  ts.day = static_cast<uint8_t>(now.wDay);
  ts.hour = static_cast<uint8_t>(now.wHour);
  ts.minute = static_cast<uint8_t>(now.wMinute);
  ts.second = static_cast<uint8_t>(now.wSecond);
  ts.millisecond = static_cast<uint16_t>(now.wMilliseconds);
}
