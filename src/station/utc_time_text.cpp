#include "station/utc_time_text.h"

#include <cstdio>

#include "platform/wall_clock.h"

namespace {

constexpr uint64_t kMicrosecondsPerSecond = 1000000;
constexpr int64_t kSecondsPerDay = 86400;

struct CivilTime {
  int64_t nYear = 1970;
  unsigned nMonth = 1, nDay = 1, nHour = 0, nMinute = 0, nSecond = 0;
};

// Year, month and day of a day count since 1970-01-01 (the proleptic Gregorian calendar, by
// eras of 400 years, as in Howard Hinnant's public-domain date algorithms).
void CivilFromDays(int64_t nDays, CivilTime& t) {
  nDays += 719468;
  const int64_t nEra = (nDays >= 0 ? nDays : nDays - 146096) / 146097;
  const int64_t nDayOfEra = nDays - nEra * 146097;
  const int64_t nYearOfEra = (nDayOfEra - nDayOfEra / 1460 + nDayOfEra / 36524 - nDayOfEra / 146096) / 365;
  const int64_t nDayOfYear = nDayOfEra - (365 * nYearOfEra + nYearOfEra / 4 - nYearOfEra / 100);
  const int64_t nMonthIndex = (5 * nDayOfYear + 2) / 153;
  t.nDay = static_cast<unsigned>(nDayOfYear - (153 * nMonthIndex + 2) / 5 + 1);
  t.nMonth = static_cast<unsigned>(nMonthIndex < 10 ? nMonthIndex + 3 : nMonthIndex - 9);
  t.nYear = nYearOfEra + nEra * 400 + (t.nMonth <= 2 ? 1 : 0);
}

bool IsLeapYear(unsigned nYear) { return (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0; }

unsigned DaysInMonth(unsigned nYear, unsigned nMonth) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return nMonth == 2 && IsLeapYear(nYear) ? 29 : kDays[nMonth - 1];
}

// Reads exactly nDigits decimal digits at nPos.
bool ReadDigits(std::string_view text, size_t nPos, size_t nDigits, unsigned& nValue) {
  if (text.size() < nPos + nDigits) return false;
  nValue = 0;
  for (size_t i = nPos; i < nPos + nDigits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    nValue = nValue * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

std::string Format(const CivilTime& t, unsigned nMicroseconds) {
  char arText[40];
  std::snprintf(arText, sizeof arText, "%04lld-%02u-%02uT%02u:%02u:%02u.%06uZ", static_cast<long long>(t.nYear),
                t.nMonth, t.nDay, t.nHour, t.nMinute, t.nSecond, nMicroseconds);
  return arText;
}

}  // namespace

std::string UtcTimeText(uint64_t nMicroseconds) {
  const uint64_t nSeconds = nMicroseconds / kMicrosecondsPerSecond;
  CivilTime t;
  CivilFromDays(static_cast<int64_t>(nSeconds / kSecondsPerDay), t);
  const uint64_t nSecondOfDay = nSeconds % kSecondsPerDay;
  t.nHour = static_cast<unsigned>(nSecondOfDay / 3600);
  t.nMinute = static_cast<unsigned>(nSecondOfDay / 60 % 60);
  t.nSecond = static_cast<unsigned>(nSecondOfDay % 60);
  return Format(t, static_cast<unsigned>(nMicroseconds % kMicrosecondsPerSecond));
}

std::string UtcTimeNow() { return UtcTimeText(GetWallClockMicroseconds()); }

bool ParseUtcTime(std::string_view text, std::string& strStoredForm) {
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.remove_suffix(1);
  unsigned nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nSecond = 0;
  if (!ReadDigits(text, 0, 4, nYear) || text.size() < 10 || text[4] != '-' || !ReadDigits(text, 5, 2, nMonth) ||
      text[7] != '-' || !ReadDigits(text, 8, 2, nDay)) {
    return false;
  }
  if (text.size() > 10) {
    const bool bTimePart = (text[10] == 'T' || text[10] == 't' || text[10] == ' ') && text.size() >= 16 &&
                           ReadDigits(text, 11, 2, nHour) && text[13] == ':' && ReadDigits(text, 14, 2, nMinute);
    if (!bTimePart) return false;
    if (text.size() > 16 && (text.size() != 19 || text[16] != ':' || !ReadDigits(text, 17, 2, nSecond))) return false;
  }
  if (nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > DaysInMonth(nYear, nMonth) || nHour > 23 || nMinute > 59 ||
      nSecond > 59) {
    return false;
  }
  CivilTime t;
  t.nYear = nYear;
  t.nMonth = nMonth;
  t.nDay = nDay;
  t.nHour = nHour;
  t.nMinute = nMinute;
  t.nSecond = nSecond;
  strStoredForm = Format(t, 0);
  return true;
}
