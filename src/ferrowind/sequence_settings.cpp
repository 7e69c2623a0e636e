/*
 * Derives the download sequence settings from a job. Named rule parameters give the defaults, and
 * the job's tri-state fields then override write, verify and erase. CRC check, reprogram on error
 * and download mode come from the job fields alone. Both chunk sizes go through
 * ClampWriteChunkSize, and the minidriver size falls back to the write chunk size when the job
 * gives 0.
 */
#include "ferrowind/sequence_settings.h"

#include <cstdlib>
#include <limits>

#include "ferrowind/download_job.h"
#include "ferrowind/job_text_case.h"
#include "ferrowind/vendor_command_table.h"
#include "formats/number_text.h"

namespace {

constexpr char kWriteVerifyModeParameter[] = "DLWriteVerifyMode";
constexpr char kSectorEraseModeParameter[] = "DLSectorEraseMode";
constexpr char kSkipInitialResetParameter[] = "CustomSkipInitialHCIReset";
constexpr char kResetTimeoutParameter[] = "CustomHCIResetTimeoutMS";
constexpr char kMaxWriteSizeParameter[] = "DLMaxWriteSize";
// Compared, ignoring case, with the whole erase-mode value; any other value means no chip erase.
constexpr char kChipEraseMode[] = "Chip erase";

// Only these target memories can be erased as a whole; RAM and unknown targets never are.
bool IsErasableTarget(const std::string& strTarget) { return strTarget == "EEPROM" || strTarget == "FLASH"; }

// A tri-state override: not given keeps the rule's choice, 1 is on, any other value off.
bool Overridden(int nOverride, bool bRuleChoice) {
  // Overridden(kTriStateNotGiven, true) is true and Overridden(kTriStateOn, false) is true; every
  // other override value gives false.
  return nOverride == kTriStateNotGiven ? bRuleChoice : nOverride == kTriStateOn;
}

bool IsOn(int nOverride) { return nOverride == kTriStateOn; }

}  // namespace

std::optional<uint32_t> UnsignedRuleParameter(const CDownloadJob& job, const std::string& strName) {
  const std::optional<std::string> value = job.FindParameter(strName);
  uint32_t nValue = 0;
  // A missing parameter and text that ParseUnsigned rejects both give nullopt, so callers fall
  // back to their own default.
  if (!value || !ParseUnsigned(TrimmedView(*value), nValue)) return std::nullopt;
  return nValue;
}

std::optional<int32_t> LeadingDecimalRuleParameter(const CDownloadJob& job, const std::string& strName) {
  const std::optional<std::string> value = job.FindParameter(strName);
  if (!value) return std::nullopt;
  const char* pszStart = value->c_str();
  char* pszEnd = nullptr;
  // Reads only the leading decimal number: "250ms" gives 250, while "ms" gives nullopt because
  // strtoll consumes nothing.
  const long long nValue = std::strtoll(pszStart, &pszEnd, 10);
  if (pszEnd == pszStart) return std::nullopt;
  // Values outside int32 are clamped, not wrapped: "5000000000" gives 2147483647.
  if (nValue > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (nValue < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(nValue);
}

uint32_t WriteChunkSize(const CDownloadJob& job) {
  return ClampWriteChunkSize(UnsignedRuleParameter(job, kMaxWriteSizeParameter).value_or(kDefaultWriteChunkSize));
}

uint32_t MinidriverChunkSize(const CDownloadJob& job) {
  // A job value of 0 means not given; a nonzero value is clamped the same way as the rule
  // parameter.
  return job.nMinidriverChunkSize != 0 ? ClampWriteChunkSize(job.nMinidriverChunkSize) : WriteChunkSize(job);
}

SequenceSettings ComputeSequenceSettings(const CDownloadJob& job) {
  SequenceSettings settings;
  if (const auto mode = job.FindParameter(kWriteVerifyModeParameter)) {
    const std::string strMode = ToUpperAscii(*mode);
    // These are substring tests on the uppercased mode: "write+verify" turns on both and "Write"
    // turns on writing only. A missing parameter keeps the SequenceSettings defaults.
    settings.bWrite = strMode.find("WRITE") != std::string::npos;
    settings.bVerify = strMode.find("VERIFY") != std::string::npos;
  }
  settings.bWrite = Overridden(job.nWrite, settings.bWrite);
  settings.bVerify = Overridden(job.nVerify, settings.bVerify);

  // For other targets bErase keeps its default and job.nErase is not consulted.
  if (IsErasableTarget(job.GetConfigTargeting())) {
    const auto eraseMode = job.FindParameter(kSectorEraseModeParameter);
    settings.bErase = Overridden(job.nErase, eraseMode && EqualsIgnoringCase(*eraseMode, kChipEraseMode));
  }

  // The CRC-32 table is built in at compile time, so turning the check on needs no preparation.
  settings.bCheckCrc = IsOn(job.nCheckCrc);
  settings.bReprogramOnError = IsOn(job.nReprogramOnError);
  settings.bEnterDownloadMode = IsOn(job.nEnterDownloadMode);

  // Any nonzero leading number, including a negative one, skips the initial reset; a missing or
  // non-numeric value keeps the default.
  if (LeadingDecimalRuleParameter(job, kSkipInitialResetParameter).value_or(0) != 0) settings.bInitialHciReset = false;
  const int32_t nResetTimeout = LeadingDecimalRuleParameter(job, kResetTimeoutParameter).value_or(0);
  // Only a positive timeout replaces the default; 0 or a negative value is ignored.
  if (nResetTimeout > 0) settings.nHciResetTimeLimitMs = static_cast<uint32_t>(nResetTimeout);

  settings.nWriteChunkSize = WriteChunkSize(job);
  settings.nMinidriverChunkSize = MinidriverChunkSize(job);
  return settings;
}
