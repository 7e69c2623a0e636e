#include "ferrowind/protocol/chip_refusal.h"

namespace {

constexpr uint8_t kEventCommandComplete = 0x0E;
constexpr uint8_t kEventCommandStatus = 0x0F;
// Event code, length, packet count, opcode (2), status: the part of a Command Complete that a
// refusal needs; return parameters may follow.
constexpr size_t kCommandCompleteFixedBytes = 6;
constexpr uint8_t kCommandCompleteMinLength = 4;
// Event code, length 4, status, packet count, opcode (2): a Command Status is always whole.
constexpr size_t kCommandStatusBytes = 6;
constexpr uint8_t kCommandStatusLength = 4;
constexpr uint8_t kStatusSuccess = 0x00;
constexpr size_t kCommandHeaderBytes = 3;  // opcode (2), parameter length

uint16_t OpcodeAt(const uint8_t* pBytes) { return static_cast<uint16_t>(pBytes[0] | (pBytes[1] << 8)); }

std::optional<uint8_t> RefusalAt(const uint8_t* pAt, size_t nLeft, uint16_t nOpcode) {
  if (pAt[0] == kEventCommandComplete && nLeft >= kCommandCompleteFixedBytes && pAt[1] >= kCommandCompleteMinLength &&
      OpcodeAt(pAt + 3) == nOpcode && pAt[5] != kStatusSuccess) {
    return pAt[5];
  }
  if (pAt[0] == kEventCommandStatus && nLeft >= kCommandStatusBytes && pAt[1] == kCommandStatusLength &&
      OpcodeAt(pAt + 4) == nOpcode && pAt[2] != kStatusSuccess) {
    return pAt[2];
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint16_t> HciCommandOpcode(const uint8_t* pCommand, size_t nCount) {
  if (pCommand == nullptr || nCount < kCommandHeaderBytes || pCommand[2] != nCount - kCommandHeaderBytes) {
    return std::nullopt;
  }
  return OpcodeAt(pCommand);
}

std::optional<uint8_t> FindRefusalStatus(const uint8_t* pHeld, size_t nCount, uint16_t nOpcode) {
  if (pHeld == nullptr) return std::nullopt;
  for (size_t i = 0; i < nCount; ++i) {
    if (const auto nStatus = RefusalAt(pHeld + i, nCount - i, nOpcode)) return nStatus;
  }
  return std::nullopt;
}

std::string DisconnectedText(std::optional<uint16_t> nOpcode) {
  std::string strText = "The device disconnected before it answered";
  if (nOpcode) strText += " command " + HciOpcodeText(*nOpcode);
  return strText;
}
