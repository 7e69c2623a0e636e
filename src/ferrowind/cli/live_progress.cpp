#include "ferrowind/cli/live_progress.h"

#include <cstdio>

namespace {

// A rate measured over less than this would jump about; until then none is shown.
constexpr uint32_t kMinRateSpanMs = 500;
constexpr uint32_t kMsPerSecond = 1000;
constexpr double kBytesPerKilobyte = 1000.0;
constexpr uint32_t kSecondsPerMinute = 60;

bool IsLoading(DownloaderState eState) { return eState == kStateLoadingCode || eState == kStateLoadingData; }
bool IsVerifying(DownloaderState eState) { return eState == kStateVerifyingCode || eState == kStateVerifyingData; }

// The bytes done and the bytes to do of the phase the state counts; a sum of two 32-bit counts.
void PhaseCounts(const ProgressSnapshot& s, uint64_t& nDone, uint64_t& nTotal) {
  nTotal = static_cast<uint64_t>(s.nFirmwareTotal) + s.nConfigTotal;
  nDone = IsVerifying(s.eState) ? static_cast<uint64_t>(s.nFirmwareVerified) + s.nConfigVerified
                                : static_cast<uint64_t>(s.nFirmwareWritten) + s.nConfigWritten;
}

std::string Printed(const char* pszFormat, double dValue) {
  char arText[32];
  std::snprintf(arText, sizeof(arText), pszFormat, dValue);
  return arText;
}

}  // namespace

std::string FormatMinutesSeconds(uint32_t nSeconds) {
  char arText[32];
  std::snprintf(arText, sizeof(arText), "%u:%02u", nSeconds / kSecondsPerMinute, nSeconds % kSecondsPerMinute);
  return arText;
}

void CLiveProgress::NoteState(const ProgressSnapshot& s, uint32_t nDone, uint32_t nNowMs) {
  if (!m_bStateSeen || s.eState != m_eState) {
    m_bStateSeen = true;
    m_eState = s.eState;
    m_nStateStartMs = nNowMs;
  }
  const bool bCounting = IsLoading(s.eState) || IsVerifying(s.eState);
  const bool bVerifying = IsVerifying(s.eState);
  // Code then data is one phase for the rate; loading and verifying are two. A count that went
  // back (a write repeated after an error) starts the measurement again.
  if (bCounting && (!m_bCounting || bVerifying != m_bVerifying || nDone < m_nCountStartBytes)) {
    m_nCountStartMs = nNowMs;
    m_nCountStartBytes = nDone;
  }
  m_bCounting = bCounting;
  if (bCounting) m_bVerifying = bVerifying;
}

std::string CLiveProgress::LineFor(const ProgressSnapshot& s, uint32_t nNowMs) {
  uint64_t nDone = 0;
  uint64_t nTotal = 0;
  PhaseCounts(s, nDone, nTotal);
  NoteState(s, static_cast<uint32_t>(nDone > UINT32_MAX ? UINT32_MAX : nDone), nNowMs);
  std::string strLine = s.strStateName;
  if (!m_bCounting) {
    return strLine + "  " + FormatMinutesSeconds((nNowMs - m_nStateStartMs) / kMsPerSecond) + " elapsed";
  }
  const double dPercent = nTotal == 0 ? 0.0 : static_cast<double>(nDone) * 100.0 / static_cast<double>(nTotal);
  strLine +=
      "  " + Printed("%.1f%%", dPercent) + "  " + std::to_string(nDone) + "/" + std::to_string(nTotal) + " bytes";
  const uint32_t nSpanMs = nNowMs - m_nCountStartMs;
  const uint64_t nMoved = nDone - m_nCountStartBytes;
  if (nSpanMs < kMinRateSpanMs || nMoved == 0) return strLine;
  const double dBytesPerSecond = static_cast<double>(nMoved) * kMsPerSecond / nSpanMs;
  strLine += "  " + Printed("%.1f kB/s", dBytesPerSecond / kBytesPerKilobyte);
  const uint64_t nLeft = nTotal > nDone ? nTotal - nDone : 0;
  const double dSecondsLeft = static_cast<double>(nLeft) / dBytesPerSecond;
  strLine += "  " + FormatMinutesSeconds(static_cast<uint32_t>(dSecondsLeft + 0.5)) + " left";
  return strLine;
}

std::string CLiveProgress::Draw(const ProgressSnapshot& s, uint32_t nNowMs) {
  std::string strLine = LineFor(s, nNowMs);
  if (strLine.size() > kLiveLineWidth) strLine.resize(kLiveLineWidth);
  // Blanks over what is left of a longer line drawn before: no terminal escape sequences, so any
  // console shows it.
  const size_t nWidth = strLine.size();
  if (m_nDrawnWidth > nWidth) strLine.append(m_nDrawnWidth - nWidth, ' ');
  m_nDrawnWidth = nWidth;
  return "\r" + strLine;
}

std::string CLiveProgress::EndLine() {
  if (m_nDrawnWidth == 0) return "";
  const std::string strBlank = "\r" + std::string(m_nDrawnWidth, ' ') + "\r";
  m_nDrawnWidth = 0;
  return strBlank;
}

std::string CLiveProgress::Report(const std::string& strMessages, const ProgressSnapshot& snapshot, bool bFinal,
                                  uint32_t nNowMs) {
  if (bFinal) return EndLine() + strMessages + FormatProgressLine(snapshot);
  std::string strText = strMessages.empty() ? std::string() : EndLine() + strMessages;
  return strText + Draw(snapshot, nNowMs);
}
