// The id of one run, which ties its pool address to its record.
#pragma once

#include <string>

// 32 lower-case hexadecimal digits, 128 random bits: no two runs, on any station, share one.
std::string NewRunId();
