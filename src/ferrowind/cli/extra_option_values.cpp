#include "ferrowind/cli/extra_option_values.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "formats/number_text.h"

namespace {

// How the setting's reader takes its value.
enum class ValueForm {
  kInteger,   // a connection setting: "-"? decimal, "0x" hexadecimal or "0b" binary
  kDecimal,   // a tunable read as a decimal number
  kFraction,  // a tunable read as a decimal fraction ("2.5")
};

struct NumericSetting {
  const char* pszName;
  ValueForm eForm;
  int64_t nMin;
  int64_t nMax;
};

constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();
// A timeout multiplier beyond this stretches a 100 ms limit past a day: surely a typing slip.
constexpr int64_t kMaxTimeoutMultiplier = 1000000;

// The ranges the serial line and the downloader can use; codes as the line settings define them.
constexpr NumericSetting kNumericSettings[] = {
    {"BYTESIZE", ValueForm::kInteger, 5, 8},
    {"PARITY", ValueForm::kInteger, 0, 4},    // none, odd, even, mark, space
    {"STOPBITS", ValueForm::kInteger, 0, 2},  // one, one and a half, two
    {"DTR", ValueForm::kInteger, 0, 2},       // disable, enable, handshake
    {"RTS", ValueForm::kInteger, 0, 3},       // disable, enable, handshake, toggle
    {"CTS", ValueForm::kInteger, 0, 1},
    {"DSR", ValueForm::kInteger, 0, 1},
    {"DSRSENSITIVITY", ValueForm::kInteger, 0, 1},
    {"FLOWOUTX", ValueForm::kInteger, 0, 1},
    {"FLOWINX", ValueForm::kInteger, 0, 1},
    {"FLOWTXCONTINUEXOFF", ValueForm::kInteger, 0, 1},
    {"XONCHAR", ValueForm::kInteger, 0, 0xFF},
    {"XOFFCHAR", ValueForm::kInteger, 0, 0xFF},
    {"XONLIM", ValueForm::kInteger, 0, 0xFFFF},
    {"XOFFLIM", ValueForm::kInteger, 0, 0xFFFF},
    {"READBUFSIZE", ValueForm::kInteger, 1, kMaxInt32},
    {"WRITEBUFSIZE", ValueForm::kInteger, 1, kMaxInt32},
    {"RX_THREAD_SIZE", ValueForm::kInteger, 1, 1024},
    {"THREAD_SLEEP_INTERVAL_MS", ValueForm::kDecimal, 1, kMaxInt32},
    {"FAST_RESET", ValueForm::kDecimal, 0, 1},
    {"AUTOBAUD", ValueForm::kDecimal, 0, 1},
    {"MAX_DLOP_RETRIES", ValueForm::kDecimal, 0, kMaxInt32},
    {"DL_TIMEOUT_MULTIPLIER", ValueForm::kFraction, 0, kMaxTimeoutMultiplier},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits with at most one "." among them (at least one digit), above nMin and at most nMax.
bool IsFractionInRange(const std::string& strValue, int64_t nMin, int64_t nMax) {
  size_t nDigits = 0;
  size_t nDots = 0;
  for (char c : strValue) {
    if (IsDigit(c)) {
      ++nDigits;
    } else if (c == '.') {
      ++nDots;
    } else {
      return false;
    }
  }
  if (nDigits == 0 || nDots > 1) return false;
  const double dValue = std::strtod(strValue.c_str(), nullptr);
  return dValue > static_cast<double>(nMin) && dValue <= static_cast<double>(nMax);
}

bool IsIntegerInRange(const std::string& strValue, int64_t nMin, int64_t nMax) {
  int64_t nValue = 0;
  if (!strValue.empty() && strValue.front() == '-') {
    return ParseDecimalInRange(strValue, nMin, nMax, nValue);
  }
  uint32_t nUnsigned = 0;
  return ParseUnsignedInRange(strValue, 0, std::numeric_limits<uint32_t>::max(), nUnsigned) && nUnsigned >= nMin &&
         nUnsigned <= nMax;
}

bool Suits(const NumericSetting& setting, const std::string& strValue) {
  int64_t nValue = 0;
  switch (setting.eForm) {
    case ValueForm::kInteger:
      return IsIntegerInRange(strValue, setting.nMin, setting.nMax);
    case ValueForm::kDecimal:
      return ParseDecimalInRange(strValue, setting.nMin, setting.nMax, nValue);
    case ValueForm::kFraction:
      return IsFractionInRange(strValue, setting.nMin, setting.nMax);
  }
  return false;
}

}  // namespace

std::string CheckExtraOptionValue(const std::string& strUpperName, const std::string& strValue) {
  for (const NumericSetting& setting : kNumericSettings) {
    if (strUpperName == setting.pszName) {
      return Suits(setting, strValue) ? "" : "Invalid " + strUpperName + " value " + strValue;
    }
  }
  return "";
}
