// The readable line under an event's dump: names, addresses, counts and refusals decoded from
// whatever bytes came, however few or odd.
#include "rolkan/hci_event_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A Read Local Name Command Complete carrying the name bytes, padded with zeros to 248.
Bytes NameReply(const Bytes& arName, size_t nPadTo = 248) {
  // Packet type 0x04, then event 0x0E (Command Complete) with parameter length 0xFC = 252. That
  // holds one allowed command, opcode 0x0C14 written 14 0C, status 0, and room for the 248 name
  // bytes.
  const Bytes arHead = {0x04, 0x0E, 0xFC, 0x01, 0x14, 0x0C, 0x00};
  // A name longer than nPadTo is kept whole; otherwise the remaining bytes are zero-filled.
  Bytes arEvent(arHead.size() + std::max(nPadTo, arName.size()), 0x00);
  std::copy(arHead.begin(), arHead.end(), arEvent.begin());
  std::copy(arName.begin(), arName.end(), arEvent.begin() + static_cast<std::ptrdiff_t>(arHead.size()));
  return arEvent;
}

Bytes Letters(const std::string& strText) { return Bytes(strText.begin(), strText.end()); }

struct Case {
  const char* szWhat;
  Bytes arEvent;
  std::string strLine;
};

TEST(HciEventText, DecodesNamesAddressesCountsAndRefusals) {
  // The name is quoted, with control bytes, the quote, the backslash and non-ASCII bytes written
  // as \xHH; a name with no NUL in its 248 bytes is marked. The address arrives least significant
  // byte first and prints reversed. The count 34 12 reads as 0x1234 = 4660. A nonzero status gives
  // the refusal sentence, naming the status only where a name is known. Command Status (0x0F) puts
  // its status before the opcode.
  const std::vector<Case> kCases = {
      {"name", NameReply(Letters("chipsim")), "Local name: \"chipsim\"\n"},
      {"empty name", NameReply({}), "Local name: \"\"\n"},
      {"name with controls, quote, backslash and UTF-8",
       NameReply({'a', 0x1B, '[', '2', 'J', '"', '\\', 0xC3, 0xA9, '\n', 'z'}),
       "Local name: \"a\\x1B[2J\\x22\\x5C\\xC3\\xA9\\x0Az\"\n"},
      {"name filling all 248 bytes", NameReply(Bytes(248, 'x')),
       "Local name: \"" + std::string(248, 'x') + "\" (no terminating NUL)\n"},
      {"address, most significant first",
       {0x04, 0x0E, 0x0A, 0x01, 0x09, 0x10, 0x00, 0x66, 0x55, 0x44, 0x33, 0x22, 0xA1},
       "BD_ADDR: A1:22:33:44:55:66\n"},
      {"test packet count", {0x04, 0x0E, 0x06, 0x01, 0x1F, 0x20, 0x00, 0x34, 0x12}, "LE test packets received: 4660\n"},
      {"Command Complete refusal",
       {0x04, 0x0E, 0x04, 0x01, 0x1F, 0x20, 0x0C},
       "The chip refused command 0x201F with status 0x0C (Command Disallowed)\n"},
      {"refusal of a name read carries no name",
       {0x04, 0x0E, 0x04, 0x01, 0x14, 0x0C, 0x01},
       "The chip refused command 0x0C14 with status 0x01 (Unknown HCI Command)\n"},
      {"Command Status refusal, status without a name",
       {0x04, 0x0F, 0x04, 0x42, 0x01, 0x0D, 0x20},
       "The chip refused command 0x200D with status 0x42\n"},
      {"Command Status under way", {0x04, 0x0F, 0x04, 0x00, 0x01, 0x0D, 0x20}, ""},
      {"success of another command", {0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}, ""},
      {"another event", {0x04, 0x3E, 0x0B, 0x07, 0x40, 0x00, 0xFB, 0x00, 0x48, 0x08, 0xFB}, ""},
      {"vendor connection event", {0x04, 0xFF, 0x05, 0x55, 0x00, 0x00, 0x40, 0x00}, ""},
      {"not an event", {0x02, 0x0E, 0x04, 0x01, 0x1F, 0x20, 0x0C}, ""},
      {"nothing", {}, ""},
  };
  // An expected empty string means the event gets no readable line at all.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szWhat);
    EXPECT_EQ(ReadableEventLine(c.arEvent.data(), c.arEvent.size()), c.strLine);
  }
}

TEST(HciEventText, ShortOrOverlongRepliesUseOnlyTheBytesThatBelongToTheEvent) {
  // The event's own length byte bounds what is decoded. A length of 3 cannot reach the status, a
  // Command Status whose length is not 4 is ignored, and a length of 9 covers only 5 of the six
  // address bytes received.
  const std::vector<Case> kCases = {
      // The status never came: nothing can be said.
      {"header and opcode only", {0x04, 0x0E, 0x04, 0x01, 0x1F, 0x20}, ""},
      {"length too small for a status", {0x04, 0x0E, 0x03, 0x01, 0x1F, 0x20, 0x0C}, ""},
      {"Command Status of the wrong length", {0x04, 0x0F, 0x05, 0x0C, 0x01, 0x0D, 0x20, 0x00}, ""},
      {"name stops in the middle",
       {0x04, 0x0E, 0xFC, 0x01, 0x14, 0x0C, 0x00, 'c', 'h', 'i'},
       "Local name: \"chi\" (reply cut short)\n"},
      {"name reply without a name", {0x04, 0x0E, 0xFC, 0x01, 0x14, 0x0C, 0x00}, "Local name: \"\" (reply cut short)\n"},
      {"address cut short", {0x04, 0x0E, 0x0A, 0x01, 0x09, 0x10, 0x00, 0x66, 0x55, 0x44}, "BD_ADDR: reply cut short\n"},
      // The event says 5 address bytes follow; the sixth byte received belongs to something else.
      {"address the event itself cuts",
       {0x04, 0x0E, 0x09, 0x01, 0x09, 0x10, 0x00, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11},
       "BD_ADDR: reply cut short\n"},
      {"count cut short",
       {0x04, 0x0E, 0x06, 0x01, 0x1F, 0x20, 0x00, 0x34},
       "LE test packets received: reply cut short\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szWhat);
    EXPECT_EQ(ReadableEventLine(c.arEvent.data(), c.arEvent.size()), c.strLine);
  }
  // A null buffer gives no line, whatever size is passed.
  EXPECT_EQ(ReadableEventLine(nullptr, 7), "");
}

}  // namespace
