// Error texts travel up as strings (empty = success) and are printed at the top. A cause found
// below the fixed text goes on a line of its own before it, so the fixed text that scripts match
// stays the last line printed.
#pragma once

#include <string>

inline std::string WithDetailLine(const std::string& strDetail, const std::string& strFixedText) {
  if (strDetail.empty()) return strFixedText;
  return strDetail + "\n" + strFixedText;
}
