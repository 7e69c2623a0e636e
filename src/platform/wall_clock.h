// The wall-clock time at microsecond resolution, for time stamps that other tools read.
#pragma once

#include <cstdint>

// Microseconds since 1970-01-01 00:00:00 UTC; 0 when the clock cannot be read.
uint64_t GetWallClockMicroseconds();
