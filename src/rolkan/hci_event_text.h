// The readable line printed under an event's dump: what the bytes say, for the replies an
// engineer otherwise decodes by hand. Every byte is the chip's and untrusted: the line is built
// only from bytes that are there, and never carries a control character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// For an event as read (packet type 04 first; nCount bytes, perhaps fewer than it announces):
// - a refusal, Command Complete or Command Status with a status other than 0:
//   "The chip refused command 0x201F with status 0x0C (Command Disallowed)";
// - Read Local Name:  Local name: "chipsim" (bytes outside printable ASCII, '"' and '\' as \xNN),
//   with " (no terminating NUL)" when the name fills what came without one;
// - Read BD_ADDR:     BD_ADDR: 11:22:33:44:55:66 (most significant byte first, the usual order);
// - LE Test End:      LE test packets received: 4660.
// A field that did not come whole says "reply cut short" instead. Each line ends with "\n";
// "" for any other event.
std::string ReadableEventLine(const uint8_t* pEvent, size_t nCount);
