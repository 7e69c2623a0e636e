// `records` output: run records as lines for people, as CSV or as JSON.
#pragma once

#include <string>
#include <vector>

#include "station/run_record.h"

enum class RecordListingFormat { kText, kCsv, kJson };

// The whole listing, each record on its own line (CSV with a header line; JSON as one array
// with one record per line).
std::string RecordListing(const std::vector<RunRecord>& arRecords, RecordListingFormat format);
