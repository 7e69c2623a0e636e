// Error texts travel up as strings (empty = success) and are printed at the top. A cause found
// below the fixed text goes on a line of its own before it, so the fixed text that scripts match
// stays the last line printed.
#pragma once

#include <string>

inline std::string WithDetailLine(const std::string& strDetail, const std::string& strFixedText) {
  if (strDetail.empty()) return strFixedText;
  return strDetail + "\n" + strFixedText;
}

// The parts of such a text: the detail lines, each ended by "\n" (empty when there are none),
// and the fixed text, its last line.
inline std::string DetailLinesOf(const std::string& strText) {
  const size_t nLastBreak = strText.rfind('\n');
  return nLastBreak == std::string::npos ? std::string() : strText.substr(0, nLastBreak + 1);
}

inline std::string FixedTextOf(const std::string& strText) {
  const size_t nLastBreak = strText.rfind('\n');
  return nLastBreak == std::string::npos ? strText : strText.substr(nLastBreak + 1);
}
