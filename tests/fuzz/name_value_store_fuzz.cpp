// Any text parsed by the name/value store, in line notation (with a newline) and in single-line
// notation (newlines turned into blanks): no crash, and whatever is stored must be a consistent
// store that reads back the same from its own text.
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/name_value_store.h"
#include "formats/number_text.h"

namespace {

bool IsNormalisedName(const std::string& strName) {
  if (strName.empty() || TrimmedView(strName).size() != strName.size()) return false;
  for (char c : strName) {
    if ((c >= 'a' && c <= 'z') || c == '=' || c == '\n') return false;
  }
  return true;
}

void CheckStore(const CNameValueStore& store) {
  std::vector<std::string> names;
  std::vector<std::string> values;
  store.ListAll(names, values);
  if (names.size() != store.Count() || values.size() != names.size()) std::abort();
  bool bReadsBack = !names.empty();
  for (size_t i = 0; i < names.size(); ++i) {
    if (!IsNormalisedName(names[i])) std::abort();
    if (i > 0 && !(names[i - 1] < names[i])) std::abort();
    if (store.Find(names[i]) != values[i]) std::abort();
    if (TrimmedView(values[i]).size() != values[i].size() || values[i].find('\n') != std::string::npos) std::abort();
    // A stored name that starts with a comment mark would read back as a comment.
    if (names[i][0] == '#' || names[i][0] == '!') bReadsBack = false;
  }
  if (bReadsBack) {
    CNameValueStore reread;
    if (!reread.ParseText(store.ToText()).empty() || reread.ToText() != store.ToText()) std::abort();
  }
}

void ParseAndCheck(const std::string& strText) {
  CNameValueStore store;
  store.ParseText(strText);
  CheckStore(store);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  const std::string strText(reinterpret_cast<const char*>(pData), nSize);
  ParseAndCheck(strText);
  ParseAndCheck(strText + "\n");
  std::string strSingleLine = strText;
  for (char& c : strSingleLine) {
    if (c == '\n') c = ' ';
  }
  ParseAndCheck(strSingleLine);
  CNameValueStore store;
  store.ParseText(strText.c_str());  // the C-string form stops at the first NUL
  CheckStore(store);
  return 0;
}
