/*
 * Reads rule parameters from the job as numbers; each returns nothing rather than failing when the
 * parameter is missing or unreadable.
 */
#include "ferrowind/job/rule_parameters.h"

#include <cstdlib>
#include <limits>
#include <string_view>

#include "ferrowind/job/job_text_case.h"
#include "formats/number_text.h"

std::optional<uint32_t> UnsignedRuleParameter(const CDownloadJob& job, const std::string& strName) {
  const std::optional<std::string> value = job.FindParameter(strName);
  uint32_t nValue = 0;
  // Blanks around the text are trimmed first, so " 0x10 " reads as 16.
  if (!value || !ParseUnsigned(TrimmedView(*value), nValue)) return std::nullopt;
  return nValue;
}

std::optional<int32_t> LeadingDecimalRuleParameter(const CDownloadJob& job, const std::string& strName) {
  const std::optional<std::string> value = job.FindParameter(strName);
  if (!value) return std::nullopt;
  const char* pszStart = value->c_str();
  char* pszEnd = nullptr;
  // strtoll stops at the first non-digit, so "115200 bps" gives 115200; values outside int32_t are
  // clamped below.
  const long long nValue = std::strtoll(pszStart, &pszEnd, 10);
  if (pszEnd == pszStart) return std::nullopt;
  if (nValue > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (nValue < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(nValue);
}
