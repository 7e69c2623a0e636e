/*
 * Turns HCI opcodes and status bytes into message text. A fixed table names some statuses, and
 * RefusalText joins the opcode, the status in hex and, when the table knows it, the status name.
 */
#include "formats/hci_status.h"

#include <cstdio>

namespace {

struct StatusName {
  uint8_t nStatus;
  const char* pszName;
};

// The statuses a download or test command meets in practice.
constexpr StatusName kStatusNames[] = {
    {0x01, "Unknown HCI Command"},
    {0x02, "Unknown Connection Identifier"},
    {0x03, "Hardware Failure"},
    {0x04, "Page Timeout"},
    {0x05, "Authentication Failure"},
    {0x06, "PIN or Key Missing"},
    {0x07, "Memory Capacity Exceeded"},
    {0x08, "Connection Timeout"},
    {0x09, "Connection Limit Exceeded"},
    {0x0C, "Command Disallowed"},
    {0x0D, "Connection Rejected due to Limited Resources"},
    {0x11, "Unsupported Feature or Parameter Value"},
    {0x12, "Invalid HCI Command Parameters"},
    {0x1F, "Unspecified Error"},
    {0x3A, "Controller Busy"},
};

}  // namespace

// Linear search over the table; a status that is not listed gives nullptr, and RefusalText then
// leaves the name out.
const char* HciStatusName(uint8_t nStatus) {
  for (const StatusName& entry : kStatusNames) {
    if (entry.nStatus == nStatus) return entry.pszName;
  }
  return nullptr;
}

std::string HciOpcodeText(uint16_t nOpcode) {
  char arText[8];
  // Eight bytes hold "0x", four hex digits and the terminator: opcode 0xFC4C prints as "0xFC4C".
  std::snprintf(arText, sizeof(arText), "0x%04X", static_cast<unsigned>(nOpcode));
  return arText;
}

std::string RefusalText(uint16_t nOpcode, uint8_t nStatus) {
  char arStatus[8];
  std::snprintf(arStatus, sizeof(arStatus), "0x%02X", static_cast<unsigned>(nStatus));
  std::string strText = "The chip refused command " + HciOpcodeText(nOpcode) + " with status " + arStatus;
  // Opcode 0xFC4C with status 0x12 gives "The chip refused command 0xFC4C with status 0x12
  // (Invalid HCI Command Parameters)"; status 0x20 gets no name.
  if (const char* pszName = HciStatusName(nStatus)) strText += std::string(" (") + pszName + ")";
  return strText;
}
