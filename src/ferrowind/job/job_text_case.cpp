/*
 * Upper-cases ASCII letters only and copies every other byte unchanged, so results never depend on
 * the locale; EqualsIgnoringCase compares byte by byte after that same folding.
 */
#include "ferrowind/job/job_text_case.h"

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string ToUpperAscii(std::string_view text) {
  std::string strResult(text);
  for (char& c : strResult) {
    c = UpperAscii(c);
  }
  return strResult;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) {
      return false;
    }
  }
  return true;
}
