#include "ferrowind/sequence/sequence_settings.h"

#include <cstdlib>
#include <limits>
#include <vector>

#include "ferrowind/job/download_job.h"
#include "ferrowind/job/job_text_case.h"
#include "ferrowind/protocol/vendor_command_table.h"
#include "formats/number_text.h"

namespace {

constexpr char kWriteVerifyModeParameter[] = "DLWriteVerifyMode";
constexpr char kSectorEraseModeParameter[] = "DLSectorEraseMode";
constexpr char kSkipInitialResetParameter[] = "CustomSkipInitialHCIReset";
constexpr char kResetTimeoutParameter[] = "CustomHCIResetTimeoutMS";
constexpr char kMaxWriteSizeParameter[] = "DLMaxWriteSize";
constexpr char kChipEraseMode[] = "Chip erase";

// Only these target memories can be erased as a whole; RAM and unknown targets never are.
bool IsErasableTarget(const std::string& strTarget) { return strTarget == "EEPROM" || strTarget == "FLASH"; }

// A tri-state override: not given keeps the rule's choice, 1 is on, any other value off.
bool Overridden(int nOverride, bool bRuleChoice) {
  return nOverride == kTriStateNotGiven ? bRuleChoice : nOverride == kTriStateOn;
}

bool IsOn(int nOverride) { return nOverride == kTriStateOn; }

// The words a write/verify mode is made of. None is the start of another, so taking the first
// that fits at each place reads "WRITEVERIFY" one way only.
enum class ModeWord { kWrite, kVerify, kJoining };
struct ModeWordForm {
  const char* pszWord;
  ModeWord eWord;
};
constexpr ModeWordForm kModeWords[] = {
    {"WRITE", ModeWord::kWrite},  {"VERIFY", ModeWord::kVerify}, {"AND", ModeWord::kJoining},
    {"THEN", ModeWord::kJoining}, {"ONLY", ModeWord::kJoining},
};

bool IsLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The known word at the start of the upper-cased text, if any.
const ModeWordForm* ModeWordAt(std::string_view text) {
  for (const ModeWordForm& form : kModeWords) {
    if (text.substr(0, std::char_traits<char>::length(form.pszWord)) == form.pszWord) return &form;
  }
  return nullptr;
}

// Reads the upper-cased value word by word into mode. Returns where the first word that is none
// of the known ones begins (a run of letters and digits, "WRITER" as a whole), or npos when
// every word is known.
size_t ReadModeWords(std::string_view upper, WriteVerifyMode& mode) {
  size_t nRunStart = 0;
  for (size_t nAt = 0; nAt < upper.size();) {
    if (!IsLetterOrDigit(upper[nAt])) {
      nRunStart = ++nAt;
      continue;
    }
    const ModeWordForm* pForm = ModeWordAt(upper.substr(nAt));
    if (pForm == nullptr) return nRunStart;
    if (pForm->eWord == ModeWord::kWrite) mode.bWrite = true;
    if (pForm->eWord == ModeWord::kVerify) mode.bVerify = true;
    nAt += std::char_traits<char>::length(pForm->pszWord);
  }
  return std::string_view::npos;
}

// The run of letters and digits of the text at nStart, as written.
std::string WordAt(const std::string& strText, size_t nStart) {
  const std::string strUpper = ToUpperAscii(strText);
  size_t nEnd = nStart;
  while (nEnd < strUpper.size() && IsLetterOrDigit(strUpper[nEnd])) ++nEnd;
  return strText.substr(nStart, nEnd - nStart);
}

// Where the job's DLWriteVerifyMode came from, for the refusal.
std::string WriteVerifyModeOrigin(const CDownloadJob& job) {
  // Overrides reach the rule parameters only when there is exactly one set.
  if (job.ParameterSetCount() == 1 && job.parameterOverrides.Find(kWriteVerifyModeParameter)) {
    return "given with PARAMOVERRIDE";
  }
  if (!job.sources.ruleFiles.empty()) return "in rule file " + job.sources.ruleFiles.front();
  return "in the rule parameters";
}

}  // namespace

uint32_t WriteChunkSize(const CDownloadJob& job) {
  return ClampWriteChunkSize(UnsignedRuleParameter(job, kMaxWriteSizeParameter).value_or(kDefaultWriteChunkSize));
}

uint32_t MinidriverChunkSize(const CDownloadJob& job) {
  return job.nMinidriverChunkSize != 0 ? ClampWriteChunkSize(job.nMinidriverChunkSize) : WriteChunkSize(job);
}

std::optional<WriteVerifyMode> ReadWriteVerifyMode(std::string_view value) {
  const std::string strUpper = ToUpperAscii(value);
  WriteVerifyMode mode;
  if (ReadModeWords(strUpper, mode) != std::string_view::npos || (!mode.bWrite && !mode.bVerify)) return std::nullopt;
  return mode;
}

std::string CheckWriteVerifyMode(const CDownloadJob& job) {
  // With both decided on the command line the rule's value steers nothing.
  if (job.nWrite != kTriStateNotGiven && job.nVerify != kTriStateNotGiven) return "";
  const std::optional<std::string> value = job.FindParameter(kWriteVerifyModeParameter);
  if (!value || ReadWriteVerifyMode(*value)) return "";
  WriteVerifyMode mode;
  const size_t nUnknownWord = ReadModeWords(ToUpperAscii(*value), mode);
  const std::string strCause = nUnknownWord == std::string_view::npos
                                   ? "it asks neither to write nor to verify"
                                   : "the word \"" + WordAt(*value, nUnknownWord) + "\" is neither WRITE nor VERIFY";
  return std::string("Invalid ") + kWriteVerifyModeParameter + " \"" + *value + "\" " + WriteVerifyModeOrigin(job) +
         ": " + strCause + " (expected Write, Verify or Write and Verify)";
}

SequenceSettings ComputeSequenceSettings(const CDownloadJob& job) {
  SequenceSettings settings;
  if (const auto value = job.FindParameter(kWriteVerifyModeParameter)) {
    const WriteVerifyMode mode = ReadWriteVerifyMode(*value).value_or(WriteVerifyMode{});
    settings.bWrite = mode.bWrite;
    settings.bVerify = mode.bVerify;
  }
  settings.bWrite = Overridden(job.nWrite, settings.bWrite);
  settings.bVerify = Overridden(job.nVerify, settings.bVerify);

  if (IsErasableTarget(job.GetConfigTargeting())) {
    const auto eraseMode = job.FindParameter(kSectorEraseModeParameter);
    settings.bErase = Overridden(job.nErase, eraseMode && EqualsIgnoringCase(*eraseMode, kChipEraseMode));
  }

  // The CRC-32 table is built in at compile time, so turning the check on needs no preparation.
  settings.bCheckCrc = IsOn(job.nCheckCrc);
  settings.bReprogramOnError = IsOn(job.nReprogramOnError);
  settings.bEnterDownloadMode = IsOn(job.nEnterDownloadMode);

  if (LeadingDecimalRuleParameter(job, kSkipInitialResetParameter).value_or(0) != 0) settings.bInitialHciReset = false;
  const int32_t nResetTimeout = LeadingDecimalRuleParameter(job, kResetTimeoutParameter).value_or(0);
  if (nResetTimeout > 0) settings.nHciResetTimeLimitMs = static_cast<uint32_t>(nResetTimeout);

  settings.nWriteChunkSize = WriteChunkSize(job);
  settings.nMinidriverChunkSize = MinidriverChunkSize(job);
  return settings;
}
