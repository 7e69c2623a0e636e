// Any text read as a custom message list, and every field of every group read as bytes to
// send, a reply pattern and a time limit: nothing may read or write out of bounds, and whatever
// is taken stays within the limits the exchange relies on.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "ferrowind/sequence/custom_message_list.h"

namespace {

void Check(bool bHolds) {
  if (!bHolds) std::abort();
}

// A field lies between braces, so it never holds a closing one.
void CheckField(const std::string& strField) { Check(strField.find('}') == std::string::npos); }

void ReadEveryWay(const std::string& strField) {
  CheckField(strField);
  if (const auto bytes = ParseCustomSendBytes(strField)) {
    Check(!bytes->empty() && bytes->size() <= kMaxCustomMessageEntries);
    Check(!IsBlankCustomField(strField));
  }
  if (const auto pattern = ParseCustomReplyPattern(strField)) {
    Check(!pattern->empty() && pattern->size() <= kMaxCustomMessageEntries);
    for (PatternEntry nEntry : *pattern) Check(nEntry == kAnyByte || (nEntry >= 0 && nEntry <= 0xFF));
  }
  if (const auto nLimit = ParseCustomTimeLimit(strField)) {
    Check(*nLimit > 0 && *nLimit <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  const std::string_view text(reinterpret_cast<const char*>(pData), nSize);
  const CustomMessageListSplit split = SplitCustomMessageList(text);
  // Every group needs three pairs of braces: six characters each at least.
  Check(split.groups.size() * 6 <= nSize);
  for (const CustomMessageGroup& group : split.groups) {
    ReadEveryWay(group.strSend);
    ReadEveryWay(group.strExpected);
    ReadEveryWay(group.strTimeLimit);
  }
  // A fault's text is a piece of the list; a list without one has braces in it or is blank.
  Check(split.strFaultText.size() <= nSize);
  if (split.eFault == CustomListFault::kNone) {
    Check(!split.groups.empty() || text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos);
    Check(split.strFaultText.empty());
  } else {
    Check(text.find(split.strFaultText) != std::string_view::npos);
  }
  return 0;
}
