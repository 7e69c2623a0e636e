/*
 * Turns a Win32 error code into a one-line system message without trailing line breaks, spaces or
 * full stops, or into "system error <n>" when the system has no text.
 */
#include "platform/win32/windows_api.h"

#include <cstdio>

namespace {

// Room for the longest system message; longer ones are cut.
constexpr DWORD kMessageRoom = 512;

}  // namespace

std::string SystemErrorText(DWORD nError) {
  char arText[kMessageRoom] = {};
  const DWORD nLength = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, nError, 0,
                                       arText, kMessageRoom, nullptr);
  // FormatMessageA returns 0 on failure, which leaves the string empty and leads to the fallback
  // below.
  std::string strText(arText, nLength);
  while (!strText.empty() &&
         (strText.back() == '\n' || strText.back() == '\r' || strText.back() == ' ' || strText.back() == '.')) {
    strText.pop_back();
  }
  if (strText.empty()) {
    char arCode[32];
    std::snprintf(arCode, sizeof arCode, "system error %lu", static_cast<unsigned long>(nError));
    strText = arCode;
  }
  return strText;
}
