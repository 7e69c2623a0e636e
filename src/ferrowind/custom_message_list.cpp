#include "ferrowind/custom_message_list.h"

#include <limits>

#include "formats/number_text.h"

namespace {

constexpr char kOpenBrace = '{';
constexpr char kCloseBrace = '}';
constexpr char kWildcard = '*';

// The text between the next "{" at or after nPosition and the "}" behind it; nPosition moves
// past that "}". Nothing (nPosition untouched) when either brace is missing.
std::optional<std::string_view> NextBracedField(std::string_view text, size_t& nPosition) {
  const size_t nOpen = text.find(kOpenBrace, nPosition);
  if (nOpen == std::string_view::npos) return std::nullopt;
  const size_t nClose = text.find(kCloseBrace, nOpen + 1);
  if (nClose == std::string_view::npos) return std::nullopt;
  nPosition = nClose + 1;
  return text.substr(nOpen + 1, nClose - nOpen - 1);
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

std::vector<CustomMessageGroup> SplitCustomMessageList(std::string_view listText) {
  std::vector<CustomMessageGroup> groups;
  size_t nPosition = 0;
  for (;;) {
    const auto send = NextBracedField(listText, nPosition);
    const auto expected = send ? NextBracedField(listText, nPosition) : std::nullopt;
    const auto limit = expected ? NextBracedField(listText, nPosition) : std::nullopt;
    if (!limit) return groups;
    groups.push_back({std::string(*send), std::string(*expected), std::string(*limit)});
  }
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
