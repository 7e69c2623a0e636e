// Rule parameters read as numbers, the way the phases and the baud-rate work read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ferrowind/job/download_job.h"

// The rule parameter as an unsigned number (decimal, "0x" or "0b" form, blanks around it
// ignored); nothing when it is absent or not such a number.
std::optional<uint32_t> UnsignedRuleParameter(const CDownloadJob& job, const std::string& strName);
// The decimal number at the start of the rule parameter, as "%d" reads it (saturating);
// nothing when it is absent or does not start with a number.
std::optional<int32_t> LeadingDecimalRuleParameter(const CDownloadJob& job, const std::string& strName);
