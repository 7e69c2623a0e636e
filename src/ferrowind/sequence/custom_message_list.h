// The custom message lists of a rule file: raw exchanges scripted around a download. A list is a
// run of groups, each three fields in braces: {bytes to send}{bytes expected back}{time limit}.
// This reads the list text into groups and the fields into bytes, a reply pattern and a limit;
// sending them is the caller's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ferrowind/protocol/buffer_search.h"

// The most bytes one message sends, and the most entries (bytes and wildcards) of its reply
// pattern: the room the exchange's receive buffer gives a reply.
constexpr size_t kMaxCustomMessageEntries = 128;

// One group as written: the texts between the braces, untouched.
struct CustomMessageGroup {
  std::string strSend;
  std::string strExpected;
  std::string strTimeLimit;
};

// The fields of a group, in the order they are written.
enum class CustomMessageField { kSend, kExpected, kTimeLimit };

// How a list text fails to be a run of whole groups.
enum class CustomListFault {
  kNone,
  kTextOutsideGroups,  // something other than white space before, between or after the groups
  kUnclosedField,      // a "{" without its "}"
  kMissingField,       // a group that stops after one or two fields
};

// A list text read as groups. Only white space may stand outside the braces, and every group
// has its three fields; the first place where that fails is the fault, and the groups before it
// are kept (nothing after it is read).
struct CustomMessageListSplit {
  std::vector<CustomMessageGroup> groups;
  CustomListFault eFault = CustomListFault::kNone;
  CustomMessageField eFaultField = CustomMessageField::kSend;  // the field at fault (kSend for stray text)
  // The text at the fault: the stray text up to the next "{"; an unclosed field's text after its
  // "{"; for a missing field, whatever stands where its "{" should be (may be empty).
  std::string strFaultText;
};

CustomMessageListSplit SplitCustomMessageList(std::string_view listText);

// True for a field holding nothing but white space: it stands for "no bytes".
bool IsBlankCustomField(std::string_view field);

// White-space-separated hexadecimal byte tokens (optional "0x" or "x", value at most 0xFF), at
// least one and at most kMaxCustomMessageEntries. Nothing for any other text.
std::optional<std::vector<uint8_t>> ParseCustomSendBytes(std::string_view field);

// The same tokens, plus "*" for any byte (kAnyByte); a "*" needs no blank around it, so "**" is
// two wildcards. At least one entry and at most kMaxCustomMessageEntries; nothing otherwise.
std::optional<std::vector<PatternEntry>> ParseCustomReplyPattern(std::string_view field);

// The decimal number at the start of the field (blanks before it and a sign allowed, anything
// after it ignored), in milliseconds. Nothing when there is no number, or it is 0, negative or
// beyond a 32-bit signed value.
std::optional<uint32_t> ParseCustomTimeLimit(std::string_view field);
