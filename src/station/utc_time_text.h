// Times in the station database: UTC as "2025-03-14T09:26:53.589793Z", which sorts as it reads,
// so the database compares times as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The text for a count of microseconds since 1970-01-01 00:00:00 UTC.
std::string UtcTimeText(uint64_t nMicroseconds);

// The current time as that text.
std::string UtcTimeNow();

// Reads a time a person gives, in UTC: "2025-03-14", "2025-03-14T09:26", "2025-03-14T09:26:53"
// (a blank in place of "T", and a trailing "Z", are accepted), into the stored form, so
// records from that moment on compare greater or equal. False for anything else, including
// dates that do not exist.
bool ParseUtcTime(std::string_view text, std::string& strStoredForm);
