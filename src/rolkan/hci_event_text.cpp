#include "rolkan/hci_event_text.h"

#include <algorithm>
#include <cstdio>

#include "formats/byte_fields.h"
#include "formats/hci_status.h"

namespace {

constexpr uint8_t kPacketTypeEvent = 0x04;
constexpr uint8_t kEventCommandComplete = 0x0E;
constexpr uint8_t kEventCommandStatus = 0x0F;
// 04, event code, parameter length: the event header.
constexpr size_t kEventHeaderBytes = 3;
// Command Complete: header, packet count, opcode (2), status, then the return values.
constexpr size_t kCompleteOpcodeAt = 4;
constexpr size_t kCompleteStatusAt = 6;
constexpr size_t kCompleteReturnAt = 7;
// Command Status: header (length 4), status, packet count, opcode (2).
constexpr size_t kStatusStatusAt = 3;
constexpr size_t kStatusOpcodeAt = 5;
constexpr size_t kCommandStatusBytes = 7;
constexpr uint8_t kStatusSuccess = 0x00;

constexpr uint16_t kOpReadLocalName = 0x0C14;
constexpr uint16_t kOpReadBdAddr = 0x1009;
constexpr uint16_t kOpLeTestEnd = 0x201F;
constexpr size_t kLocalNameBytes = 248;
constexpr size_t kBdAddrBytes = 6;
constexpr char kCutShort[] = "reply cut short\n";

bool Printable(uint8_t nByte) { return nByte >= 0x20 && nByte <= 0x7E && nByte != '"' && nByte != '\\'; }

// The name up to its NUL, in quotes, every byte that is not plain printable text as \xNN.
std::string NameLine(const uint8_t* pName, size_t nAvailable) {
  const size_t nName = std::min(nAvailable, kLocalNameBytes);
  const uint8_t* pEnd = std::find(pName, pName + nName, 0);
  std::string strLine = "Local name: \"";
  for (const uint8_t* p = pName; p != pEnd; ++p) {
    if (Printable(*p)) {
      strLine += static_cast<char>(*p);
    } else {
      char szEscape[8];
      std::snprintf(szEscape, sizeof szEscape, "\\x%02X", static_cast<unsigned>(*p));
      strLine += szEscape;
    }
  }
  strLine += "\"";
  if (pEnd == pName + nName) {
    // No NUL: either the chip filled all 248 bytes, or the reply stopped inside the name.
    strLine += nName == kLocalNameBytes ? " (no terminating NUL)" : " (reply cut short)";
  }
  return strLine + "\n";
}

std::string BdAddrLine(const uint8_t* pAddress, size_t nAvailable) {
  if (nAvailable < kBdAddrBytes) {
    return std::string("BD_ADDR: ") + kCutShort;
  }
  // Least significant byte first on the wire; people write it the other way round.
  char szLine[40];
  std::snprintf(szLine, sizeof szLine, "BD_ADDR: %02X:%02X:%02X:%02X:%02X:%02X\n", pAddress[5], pAddress[4],
                pAddress[3], pAddress[2], pAddress[1], pAddress[0]);
  return szLine;
}

std::string TestPacketsLine(const uint8_t* pReturn, size_t nAvailable) {
  uint16_t nPackets = 0;
  if (!ReadUint16LE(pReturn, nAvailable, 0, nPackets)) {
    return std::string("LE test packets received: ") + kCutShort;
  }
  return "LE test packets received: " + std::to_string(nPackets) + "\n";
}

std::string CommandCompleteLine(const uint8_t* pEvent, size_t nCount) {
  if (nCount <= kCompleteStatusAt || pEvent[2] < kCompleteReturnAt - kEventHeaderBytes) {
    return "";
  }
  const uint16_t nOpcode = ReadUint16LE(pEvent + kCompleteOpcodeAt);
  const uint8_t nStatus = pEvent[kCompleteStatusAt];
  if (nStatus != kStatusSuccess) {
    return RefusalText(nOpcode, nStatus) + "\n";
  }
  // Only the bytes the event announces belong to it, and only those that came are there.
  const size_t nEnd = std::min(nCount, kEventHeaderBytes + pEvent[2]);
  const uint8_t* pReturn = pEvent + kCompleteReturnAt;
  const size_t nReturn = nEnd - kCompleteReturnAt;
  switch (nOpcode) {
    case kOpReadLocalName:
      return NameLine(pReturn, nReturn);
    case kOpReadBdAddr:
      return BdAddrLine(pReturn, nReturn);
    case kOpLeTestEnd:
      return TestPacketsLine(pReturn, nReturn);
    default:
      return "";
  }
}

std::string CommandStatusLine(const uint8_t* pEvent, size_t nCount) {
  if (nCount < kCommandStatusBytes || pEvent[2] != kCommandStatusBytes - kEventHeaderBytes ||
      pEvent[kStatusStatusAt] == kStatusSuccess) {
    return "";
  }
  return RefusalText(ReadUint16LE(pEvent + kStatusOpcodeAt), pEvent[kStatusStatusAt]) + "\n";
}

}  // namespace

std::string ReadableEventLine(const uint8_t* pEvent, size_t nCount) {
  if (pEvent == nullptr || nCount < kEventHeaderBytes || pEvent[0] != kPacketTypeEvent) {
    return "";
  }
  switch (pEvent[1]) {
    case kEventCommandComplete:
      return CommandCompleteLine(pEvent, nCount);
    case kEventCommandStatus:
      return CommandStatusLine(pEvent, nCount);
    default:
      return "";
  }
}
