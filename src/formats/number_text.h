// Numbers and byte strings written as text in options, rule parameters and connection settings:
// decimal, "0x" hexadecimal and "0b" binary forms, hexadecimal byte strings and byte lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/readable_file.h"

// Blank, tab, newline, carriage return, vertical tab and form feed; independent of the locale.
bool IsTextWhiteSpace(char c);
// Cuts white space from both ends.
void TrimInPlace(std::string& strText);
std::string_view TrimmedView(std::string_view text);

// Optional leading "-", then one or more decimal digits and nothing else.
bool IsDecimalText(std::string_view text);
// "0x" or "0X", then one or more hexadecimal digits (either case) and nothing else.
bool IsHexadecimalText(std::string_view text);
// "0b" or "0B", then one or more of "0" and "1" and nothing else.
bool IsBinaryText(std::string_view text);
// Value of a binary-form text, most significant digit first. False (nValue untouched) when the
// text is not in binary form or its value needs more than 32 bits.
bool BinaryTextValue(std::string_view text, uint32_t& nValue);

// Decimal (a leading minus wraps modulo 2^32), then hexadecimal form, then binary form.
// False, nValue untouched, for any other text and for a value whose magnitude needs more
// than 32 bits.
bool ParseUnsigned(std::string_view text, uint32_t& nValue);
// As ParseUnsigned, but a decimal text must lie in -2^31 .. 2^31-1; the hexadecimal and binary
// forms give the 32-bit pattern (0xFFFFFFFF is -1).
bool ParseSigned(std::string_view text, int32_t& nValue);

// Strict whole-text readers for values typed by a user, where a number that is only partly a
// number must be refused rather than guessed at.
// An optional "+" or "-", then one or more decimal digits and nothing else (no blanks), with a
// value from nMin to nMax (a range within +-10^18). False, nValue untouched, otherwise.
bool ParseDecimalInRange(std::string_view text, int64_t nMin, int64_t nMax, int64_t& nValue);
// Decimal digits (no sign), or the "0x" hexadecimal or "0b" binary form, and nothing else, with a
// value from nMin to nMax. False, nValue untouched, otherwise.
bool ParseUnsignedInRange(std::string_view text, uint32_t nMin, uint32_t nMax, uint32_t& nValue);

// A device address: exactly 12 hexadecimal digits, or six pairs of them joined by ":"
// (11:22:33:44:55:66 is the same address as 112233445566). Gives the 12 digits in the order
// written, their case kept; false, strDigits untouched, for any other text.
constexpr size_t kBdAddrDigitCount = 12;
bool BdAddrDigits(std::string_view text, std::string& strDigits);

// Pairs of hexadecimal digits (either case), first digit high, into pBuffer. cRandomLetter
// (either case; 0 for none; a letter that is itself a hexadecimal digit keeps its meaning)
// stands for a digit drawn from rand() at each occurrence. A trailing odd digit is dropped.
// False, with nCount 0, on any other character, more bytes than nCapacity, or no whole byte.
bool HexToBytes(std::string_view text, uint8_t* pBuffer, size_t nCapacity, size_t& nCount, char cRandomLetter = 0);

// White-space-separated byte values, each hexadecimal digits (either case, leading zeros allowed)
// after an optional "0x" or "x" prefix, at most 0xFF. False, with nCount 0, on a bad token, more
// tokens than nCapacity, or a text without any token.
bool ParseHexByteList(std::string_view text, uint8_t* pBuffer, size_t nCapacity, size_t& nCount);
