#include "ferrowind/sequence/custom_message_list.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "formats/number_text.h"

namespace {

constexpr char kOpenBrace = '{';
constexpr char kCloseBrace = '}';
constexpr char kWildcard = '*';

size_t SkipWhiteSpace(std::string_view text, size_t nPosition) {
  while (nPosition < text.size() && IsTextWhiteSpace(text[nPosition])) ++nPosition;
  return nPosition;
}

// The stray text at nPosition: up to the next "{" (or the end), without white space at its end.
std::string StrayText(std::string_view text, size_t nPosition) {
  const size_t nEnd = std::min(text.find(kOpenBrace, nPosition), text.size());
  return std::string(TrimmedView(text.substr(nPosition, nEnd - nPosition)));
}

bool NoteFault(CustomMessageListSplit& split, CustomListFault eFault, CustomMessageField eField, std::string strText) {
  split.eFault = eFault;
  split.eFaultField = eField;
  split.strFaultText = std::move(strText);
  return false;
}

// Reads one braced field at nPosition (white space before it skipped) and moves past its "}".
// False with the fault noted in split when the field is missing or unclosed.
bool ReadField(std::string_view text, size_t& nPosition, CustomMessageField eField, std::string& strField,
               CustomMessageListSplit& split) {
  nPosition = SkipWhiteSpace(text, nPosition);
  if (nPosition >= text.size() || text[nPosition] != kOpenBrace) {
    // Where a group would begin, this is stray text; inside a group, a field is missing.
    if (eField == CustomMessageField::kSend) {
      return NoteFault(split, CustomListFault::kTextOutsideGroups, eField, StrayText(text, nPosition));
    }
    return NoteFault(split, CustomListFault::kMissingField, eField, std::string(text.substr(nPosition)));
  }
  const size_t nClose = text.find(kCloseBrace, nPosition + 1);
  if (nClose == std::string_view::npos) {
    return NoteFault(split, CustomListFault::kUnclosedField, eField, std::string(text.substr(nPosition + 1)));
  }
  strField = std::string(text.substr(nPosition + 1, nClose - nPosition - 1));
  nPosition = nClose + 1;
  return true;
}

// One byte token, as the hex byte lists accept it.
std::optional<uint8_t> ParseByteToken(std::string_view token) {
  uint8_t nByte = 0;
  size_t nCount = 0;
  if (!ParseHexByteList(token, &nByte, 1, nCount) || nCount != 1) return std::nullopt;
  return nByte;
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

CustomMessageListSplit SplitCustomMessageList(std::string_view listText) {
  CustomMessageListSplit split;
  size_t nPosition = 0;
  while (SkipWhiteSpace(listText, nPosition) < listText.size()) {
    CustomMessageGroup group;
    if (!ReadField(listText, nPosition, CustomMessageField::kSend, group.strSend, split) ||
        !ReadField(listText, nPosition, CustomMessageField::kExpected, group.strExpected, split) ||
        !ReadField(listText, nPosition, CustomMessageField::kTimeLimit, group.strTimeLimit, split)) {
      return split;
    }
    split.groups.push_back(std::move(group));
  }
  return split;
}

bool IsBlankCustomField(std::string_view field) { return TrimmedView(field).empty(); }

std::optional<std::vector<uint8_t>> ParseCustomSendBytes(std::string_view field) {
  std::vector<uint8_t> bytes(kMaxCustomMessageEntries);
  size_t nCount = 0;
  if (!ParseHexByteList(field, bytes.data(), bytes.size(), nCount) || nCount == 0) return std::nullopt;
  bytes.resize(nCount);
  return bytes;
}

std::optional<std::vector<PatternEntry>> ParseCustomReplyPattern(std::string_view field) {
  std::vector<PatternEntry> pattern;
  size_t nAt = 0;
  while (nAt < field.size()) {
    if (IsTextWhiteSpace(field[nAt])) {
      ++nAt;
      continue;
    }
    // Checked before adding, so a long text never grows the pattern past its room.
    if (pattern.size() == kMaxCustomMessageEntries) return std::nullopt;
    if (field[nAt] == kWildcard) {
      pattern.push_back(kAnyByte);
      ++nAt;
      continue;
    }
    // A token ends at white space or at a wildcard, which needs no blank before it.
    const size_t nStart = nAt;
    while (nAt < field.size() && !IsTextWhiteSpace(field[nAt]) && field[nAt] != kWildcard) ++nAt;
    const std::optional<uint8_t> byte = ParseByteToken(field.substr(nStart, nAt - nStart));
    if (!byte) return std::nullopt;
    pattern.push_back(*byte);
  }
  if (pattern.empty()) return std::nullopt;
  return pattern;
}

std::optional<uint32_t> ParseCustomTimeLimit(std::string_view field) {
  constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
  size_t nAt = 0;
  while (nAt < field.size() && IsTextWhiteSpace(field[nAt])) ++nAt;
  bool bNegative = false;
  if (nAt < field.size() && (field[nAt] == '+' || field[nAt] == '-')) bNegative = field[nAt++] == '-';
  if (nAt >= field.size() || !IsDecimalDigit(field[nAt])) return std::nullopt;
  int64_t nValue = 0;
  for (; nAt < field.size() && IsDecimalDigit(field[nAt]); ++nAt) {
    nValue = nValue * 10 + (field[nAt] - '0');
    if (nValue > kLargest) return std::nullopt;
  }
  // A negative limit would become a wait of weeks once taken as unsigned; 0 means no wait at all.
  if (bNegative || nValue == 0) return std::nullopt;
  return static_cast<uint32_t>(nValue);
}
