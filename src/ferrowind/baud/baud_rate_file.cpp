#include "ferrowind/baud/baud_rate_file.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <utility>

#include "formats/readable_file.h"

namespace {

// A chip answers at this rate after reset; the other default is the fastest common UART rate.
constexpr uint32_t kDefaultRates[] = {115200, 3000000};
// Long enough for a chip that is still starting up to answer an HCI Reset.
constexpr uint32_t kDefaultHciResetTimeLimitMs = 750;

// Reads one line into strLine, keeping its first kBaudRateFileLineLength characters and
// consuming the rest up to and including the line feed. False at the end of the file.
bool ReadLine(std::FILE* pFile, std::string& strLine) {
  strLine.clear();
  int c = std::getc(pFile);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::getc(pFile)) {
    if (strLine.size() < kBaudRateFileLineLength) strLine += static_cast<char>(c);
  }
  return true;
}

// The line's leading decimal number (white space and a sign allowed before it) when it lies
// between 1 and 2^31 - 1; 0 for anything else, which the callers skip.
uint32_t PositiveLeadingNumber(const std::string& strLine) {
  const char* pszStart = strLine.c_str();
  char* pszEnd = nullptr;
  const long long nValue = std::strtoll(pszStart, &pszEnd, 10);
  if (pszEnd == pszStart || nValue <= 0 || nValue > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<uint32_t>(nValue);
}

}  // namespace

AutobaudCandidates DefaultAutobaudCandidates() {
  AutobaudCandidates candidates;
  candidates.nHciResetTimeLimitMs = kDefaultHciResetTimeLimitMs;
  candidates.arRates.assign(std::begin(kDefaultRates), std::end(kDefaultRates));
  return candidates;
}

std::string ReadBaudRateFile(const std::string& strPath, AutobaudCandidates& candidates) {
  const FilePtr pFile = OpenReadableFile(strPath, false);
  if (!pFile) return "cannot be opened for reading";
  std::string strLine;
  AutobaudCandidates fromFile;
  if (ReadLine(pFile.get(), strLine)) fromFile.nHciResetTimeLimitMs = PositiveLeadingNumber(strLine);
  if (fromFile.nHciResetTimeLimitMs == 0) return "its first line holds no HCI Reset time limit above 0";
  while (fromFile.arRates.size() < kMaxBaudRateFileRates && ReadLine(pFile.get(), strLine)) {
    const uint32_t nRate = PositiveLeadingNumber(strLine);
    if (nRate != 0) fromFile.arRates.push_back(nRate);
  }
  if (fromFile.arRates.empty()) return "it lists no rate above 0";
  candidates = std::move(fromFile);
  return "";
}
