#include "ferrowind/log_file_name.h"

#include <cstdio>

namespace {

constexpr char kTimeStampMarker[] = "TIMESTAMP";
constexpr size_t kTimeStampMarkerLength = sizeof(kTimeStampMarker) - 1;
// Room for the widest text the format can give from the 16- and 8-bit fields, with its NUL.
constexpr size_t kStampCapacity = 40;

}  // namespace

std::string ExpandLogFileName(const std::string& strName, const TimeStamp& now) {
  const size_t nMarker = strName.find(kTimeStampMarker);
  if (nMarker == std::string::npos) {
    return strName;
  }
  char szStamp[kStampCapacity];
  std::snprintf(szStamp, sizeof(szStamp), "%4d-%02d-%02d_%02d%02d%02d", now.year, now.month, now.day, now.hour,
                now.minute, now.second);
  std::string strResult = strName;
  strResult.replace(nMarker, kTimeStampMarkerLength, szStamp);
  return strResult;
}
