// The log file name the operator asks for with LOGTO or LOGTOX.
#pragma once

#include <string>

#include "formats/time_stamp.h"

// The name with its first "TIMESTAMP" (case-sensitive) replaced by the time as
// "YYYY-MM-DD_hhmmss"; a name without the marker is returned unchanged.
std::string ExpandLogFileName(const std::string& strName, const TimeStamp& now);
