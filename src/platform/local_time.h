// The local wall-clock time.
#pragma once

#include "formats/time_stamp.h"

// Fills every field from the local time of day, with milliseconds.
void GetLocalTimeStamp(TimeStamp& ts);
