#include "ferrowind/cli/progress_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// The lines are short; a fixed buffer with snprintf's cut keeps a long state name harmless.
constexpr size_t kLineBufferSize = 512;

std::string Format(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* pszFormat, ...) {
  char arBuffer[kLineBufferSize];
  va_list args;
  va_start(args, pszFormat);
  const int nLength = std::vsnprintf(arBuffer, sizeof(arBuffer), pszFormat, args);
  va_end(args);
  if (nLength < 0) {
    return std::string();
  }
  std::string strLine(arBuffer, std::min(static_cast<size_t>(nLength), sizeof(arBuffer) - 1));
  // A cut line still ends its line, so the next report starts on a line of its own.
  if (strLine.empty() || strLine.back() != '\n') {
    strLine += '\n';
  }
  return strLine;
}

}  // namespace

// Counts are printed unsigned: the same text as a signed print for every count below 2 GiB,
// and no negative byte counts above it.
std::string FormatProgressLine(const ProgressSnapshot& s) {
  const char* pszState = s.strStateName.c_str();
  switch (s.eState) {
    case kStateLoadingCode:
    case kStateLoadingData:
      return Format("Downloaded %u code bytes (%4.1f%%) and %u data bytes (%4.1f%%).  Current state: %s\n",
                    s.nFirmwareWritten, s.fFirmwareWrittenPercent, s.nConfigWritten, s.fConfigWrittenPercent, pszState);
    case kStateVerifyingCode:
    case kStateVerifyingData:
      return Format("Verified %u code bytes (%4.1f%%) and %u data bytes (%4.1f%%).   Current state: %s\n",
                    s.nFirmwareVerified, s.fFirmwareVerifiedPercent, s.nConfigVerified, s.fConfigVerifiedPercent, pszState);
    default:
      return Format(
          "Downloaded %u code bytes (%4.1f%%) and %u data bytes (%4.1f%%). Verified %u code bytes (%4.1f%%) and %u "
          "data bytes (%4.1f%%).   Current state: %s\n",
          s.nFirmwareWritten, s.fFirmwareWrittenPercent, s.nConfigWritten, s.fConfigWrittenPercent, s.nFirmwareVerified,
          s.fFirmwareVerifiedPercent, s.nConfigVerified, s.fConfigVerifiedPercent, pszState);
  }
}

std::string FormatAreaListHeader(size_t nAreaCount) {
  return Format("\n\nA total of %zu contiguous memory areas were filled:\n", nAreaCount);
}

std::string FormatAreaLine(uint32_t nStartAddress, uint32_t nSize, bool bCode) {
  // An empty area would show its last address one below its first; show it as ending where it starts.
  const uint32_t nLastAddress = nSize == 0 ? nStartAddress : nStartAddress + (nSize - 1);
  return Format("[%08X..%08X] %s (%u bytes)\n", nStartAddress, nLastAddress, bCode ? "CODE" : "DATA", nSize);
}
