#include "ferrowind/engine/downloader_tunables.h"

#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>

#include "formats/name_value_store.h"
#include "formats/number_text.h"

namespace {

constexpr uint32_t kMillisecondsPerSecond = 1000;

std::mutex g_tunablesMutex;
DownloaderTunables g_tunables;

// The decimal number at the start of the text (after white space, with an optional sign), as
// "%d" reads it; saturates instead of overflowing. Nothing when no digit follows.
std::optional<int32_t> LeadingDecimal(const std::string& strValue) {
  size_t i = 0;
  while (i < strValue.size() && IsTextWhiteSpace(strValue[i])) ++i;
  bool bNegative = false;
  if (i < strValue.size() && (strValue[i] == '-' || strValue[i] == '+')) bNegative = strValue[i++] == '-';
  const size_t nFirstDigit = i;
  int64_t nValue = 0;
  constexpr int64_t kCeiling = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < strValue.size() && strValue[i] >= '0' && strValue[i] <= '9'; ++i) {
    if (nValue < kCeiling) nValue = nValue * 10 + (strValue[i] - '0');
  }
  if (i == nFirstDigit) return std::nullopt;
  if (bNegative) nValue = -nValue;
  if (nValue > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (nValue < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(nValue);
}

// The number at the start of the text as "%f" reads it, or nothing.
std::optional<float> LeadingFloat(const std::string& strValue) {
  const char* pszStart = strValue.c_str();
  char* pszEnd = nullptr;
  const float fValue = std::strtof(pszStart, &pszEnd);
  if (pszEnd == pszStart) return std::nullopt;
  return fValue;
}

// A flag is switched on by a leading number of 1 or more; anything else leaves it as it was.
void ApplyFlag(const CNameValueStore& store, const char* pszName, bool& bFlag) {
  const auto value = store.Find(pszName);
  if (value && LeadingDecimal(*value).value_or(0) >= 1) bFlag = true;
}

}  // namespace

std::string LoadTunables(const std::string& strParameterText) {
  if (strParameterText.empty()) return "";
  CNameValueStore store;
  const std::string strError = store.ParseText(strParameterText);
  if (!strError.empty()) return strError;

  std::lock_guard<std::mutex> lock(g_tunablesMutex);
  DownloaderTunables tunables = g_tunables;
  if (const auto value = store.Find("THREAD_SLEEP_INTERVAL_MS")) {
    const int32_t nInterval = LeadingDecimal(*value).value_or(0);
    if (nInterval > 0) tunables.nThreadSleepIntervalMs = nInterval;
  }
  ApplyFlag(store, "FAST_RESET", tunables.bFastReset);
  if (const auto value = store.Find("MAX_DLOP_RETRIES")) {
    if (const auto nRetries = LeadingDecimal(*value)) tunables.nMaxDlopRetries = *nRetries;
  }
  if (const auto value = store.Find("DL_TIMEOUT_MULTIPLIER")) {
    const auto fMultiplier = LeadingFloat(*value);
    if (fMultiplier && *fMultiplier > 0.0f) tunables.fTimeoutMultiplier = *fMultiplier;
  }
  ApplyFlag(store, "AUTOBAUD", tunables.bAutobaud);
  g_tunables = tunables;
  return "";
}

DownloaderTunables GetTunables() {
  std::lock_guard<std::mutex> lock(g_tunablesMutex);
  return g_tunables;
}

void ResetTunables() {
  std::lock_guard<std::mutex> lock(g_tunablesMutex);
  g_tunables = DownloaderTunables();
}

uint32_t ScaleTimeLimit(uint32_t nMilliseconds) {
  // A single-precision product, as the multiplier is a float (1000 x 0.7 gives 700, not 699);
  // converting a float beyond 32 bits is undefined, so saturate first. 0 x infinity (NaN) is 0.
  const float fScaled = static_cast<float>(nMilliseconds) * GetTunables().fTimeoutMultiplier;
  constexpr float kBeyond32Bits = 4294967296.0f;
  if (!(fScaled > 0.0f)) return 0;
  if (fScaled >= kBeyond32Bits) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(fScaled);
}

uint32_t VerifyCrcTimeLimitMs() {
  const uint64_t nLimit = uint64_t(uint32_t(GetTunables().nThreadSleepIntervalMs)) * kMillisecondsPerSecond;
  return nLimit > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                       : static_cast<uint32_t>(nLimit);
}
