// One run record as one line of JSON: the form of the spool file and of `records --json`.
#pragma once

#include <string>
#include <string_view>

#include "station/run_record.h"

// The record as a JSON object on one line, without the line break. Quote, backslash and
// control characters are escaped; other bytes pass as they are (UTF-8 names stay readable),
// so every text reads back byte for byte.
std::string RunRecordToJson(const RunRecord& record);

// Reads a line written by RunRecordToJson; "" or the reason it is not one. Unknown names are
// skipped, so a newer program's spool is still read.
std::string RunRecordFromJson(std::string_view line, RunRecord& record);
