/*
 * Formats in two passes, first measuring the length and then writing into a string of that size.
 */
#include "formats/format_text.h"

#include <cstdarg>
#include <cstdio>

std::string FormatText(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  va_list argsForSize;
  // The sizing pass consumes a va_list, so it uses a copy and keeps the original for the real
  // write.
  va_copy(argsForSize, args);
  const int nLength = std::vsnprintf(nullptr, 0, pszFormat, argsForSize);
  va_end(argsForSize);
  std::string strText;
  // A format error (negative length) or an empty result returns an empty string.
  if (nLength > 0) {
    strText.resize(static_cast<size_t>(nLength) + 1);
    std::vsnprintf(strText.data(), strText.size(), pszFormat, args);
    strText.resize(static_cast<size_t>(nLength));
  }
  va_end(args);
  return strText;
}
