#include "chipsim/chip_commands.h"

#include <array>

#include "formats/byte_fields.h"

namespace {

// The header byte of an NCI packet carries the packet boundary flag in bit 4; it is not part
// of the command's identity.
constexpr uint8_t kNciPacketBoundaryFlag = 0x10;
constexpr uint8_t kNciOidMask = 0x3F;

// A Command Complete's parameter length byte also counts num-packets, opcode and status.
constexpr size_t kMaxReadRamBytes = 251;
// Verify CRC over more than this is refused: no chip has more memory, and it bounds the work.
constexpr uint32_t kMaxCrcSpan = 64u * 1024u * 1024u;
// Chip Erase codes: the bytes EF EE BE FC that the loader sends for flash, the value 0xCFDACABE
// that its description names for the same purpose, and 0xFF000000 for EEPROM.
constexpr uint32_t kEraseCodeFlash = 0xFCBEEEEF;
constexpr uint32_t kEraseCodeFlashValue = 0xCFDACABE;
constexpr uint32_t kEraseCodeEeprom = 0xFF000000;
// Enter Download Mode answers 22 bytes of chip information, which the host does not examine.
constexpr size_t kDownloadModeInfoBytes = 22;

CommandOutcome Status(uint8_t nStatus) {
  CommandOutcome outcome;
  outcome.nStatus = nStatus;
  return outcome;
}

CommandOutcome Invalid() { return Status(kHciStatusInvalidParameters); }

// Parameters: none.
CommandOutcome HandleReset(ChipCore& core, const uint8_t*, size_t nParams) {
  if (nParams != 0) {
    return Invalid();
  }
  core.eState = ChipState::kReset;
  return {};
}

// Parameters: anything (the host sends sixteen FF, then ED FF 01 00); not examined.
// Return: 22 bytes of chip information.
CommandOutcome HandleEnterDownloadMode(ChipCore& core, const uint8_t*, size_t) {
  core.eState = ChipState::kDownloadMode;
  CommandOutcome outcome;
  outcome.arReturn.assign(kDownloadModeInfoBytes, 0x00);
  return outcome;
}

// Parameters: none. Same in the HCI and the NCI form.
CommandOutcome HandleDownloadMinidriver(ChipCore& core, const uint8_t*, size_t nParams) {
  if (nParams != 0) {
    return Invalid();
  }
  core.eState = ChipState::kDownloadMode;
  return {};
}

// Parameters: address (4), then n data bytes (n = length - 4, up to 251).
CommandOutcome HandleWriteRam(ChipCore& core, const uint8_t* pParams, size_t nParams) {
  uint32_t nAddress = 0;
  if (!ReadUint32LE(pParams, nParams, 0, nAddress)) {
    return Invalid();
  }
  const size_t nCount = nParams - 4;
  if (uint64_t{nAddress} + nCount > (uint64_t{1} << 32)) {
    return Invalid();
  }
  if (!core.memory.Write(nAddress, pParams + 4, nCount)) {
    return Status(kHciStatusMemoryCapacityExceeded);
  }
  CommandOutcome outcome;
  outcome.bWroteMemory = nCount > 0;
  outcome.nWriteAddress = nAddress;
  return outcome;
}

// Parameters: address (4), n (1). Return: the n bytes.
CommandOutcome HandleReadRam(ChipCore& core, const uint8_t* pParams, size_t nParams) {
  uint32_t nAddress = 0;
  if (nParams != 5 || !ReadUint32LE(pParams, nParams, 0, nAddress)) {
    return Invalid();
  }
  const size_t nCount = pParams[4];
  CommandOutcome outcome;
  outcome.arReturn.resize(nCount);
  if (nCount > kMaxReadRamBytes || !core.memory.Read(nAddress, outcome.arReturn.data(), nCount)) {
    return Invalid();
  }
  return outcome;
}

// Parameters: address (4). The first launch after entering download mode starts the minidriver.
CommandOutcome HandleLaunchRam(ChipCore& core, const uint8_t* pParams, size_t nParams) {
  uint32_t nAddress = 0;
  if (nParams != 4 || !ReadUint32LE(pParams, nParams, 0, nAddress)) {
    return Invalid();
  }
  core.arLaunches.push_back(nAddress);
  const bool bMinidriver = core.eState == ChipState::kDownloadMode && nAddress != kLaunchStoredCode;
  core.eState = bMinidriver ? ChipState::kMinidriverRunning : ChipState::kLaunched;
  return {};
}

// Parameters: address (4), byte count (4). Return: CRC-32 (4) over that memory.
CommandOutcome HandleVerifyCrc(ChipCore& core, const uint8_t* pParams, size_t nParams) {
  uint32_t nAddress = 0;
  uint32_t nCount = 0;
  uint32_t nCrc = 0;
  if (nParams != 8 || !ReadUint32LE(pParams, nParams, 0, nAddress) ||
      !ReadUint32LE(pParams, nParams, 4, nCount) || nCount > kMaxCrcSpan ||
      !core.memory.Crc(nAddress, nCount, nCrc)) {
    return Invalid();
  }
  CommandOutcome outcome;
  outcome.arReturn.resize(4);
  WriteUint32LE(outcome.arReturn.data(), nCrc);
  return outcome;
}

// Parameters: erase code (4). Erases everything but the running minidriver's region, which
// lives in RAM and must survive to go on answering.
CommandOutcome HandleChipErase(ChipCore& core, const uint8_t* pParams, size_t nParams) {
  uint32_t nCode = 0;
  if (nParams != 4 || !ReadUint32LE(pParams, nParams, 0, nCode)) {
    return Invalid();
  }
  if (nCode != kEraseCodeFlash && nCode != kEraseCodeFlashValue && nCode != kEraseCodeEeprom) {
    return Invalid();
  }
  const bool bKeepMinidriver = core.eState == ChipState::kMinidriverRunning;
  core.memory.EraseAllExcept(bKeepMinidriver, bKeepMinidriver ? core.arLaunches.back() : 0);
  CommandOutcome outcome;
  outcome.bErase = true;
  return outcome;
}

// Parameters: value (1).
CommandOutcome HandleWriteProtect(ChipCore& core, const uint8_t* pParams, size_t nParams) {
  if (nParams != 1) {
    return Invalid();
  }
  core.nWriteProtect = pParams[0];
  return {};
}

// Parameters: 00 00, rate in bits per second (4). The new rate applies once the reply has left.
CommandOutcome HandleUpdateBaudRate(ChipCore&, const uint8_t* pParams, size_t nParams) {
  uint32_t nRate = 0;
  if (nParams != 6 || !ReadUint32LE(pParams, nParams, 2, nRate) || nRate == 0) {
    return Invalid();
  }
  CommandOutcome outcome;
  outcome.nNewLineRate = nRate;
  return outcome;
}

// The command set. Above each entry: the bytes the host sends (behind the UART indicator 01 or
// the NCI framing) and the reply (behind the event indicator 04); "st" is the status, 00 on
// success, and return parameters follow only on success.
const std::array<ChipCommand, 11> kCommands = {{
    // 03 0C 00                              -> 0E 04 01 03 0C st
    {kOpHciReset, "HCI Reset", HandleReset},
    // ED FF 14, sixteen FF, ED FF 01 00     -> 0E 1A 01 ED FF st, 22 bytes of chip information
    {kOpEnterDownloadMode, "Enter Download Mode", HandleEnterDownloadMode},
    // 2E FC 00                              -> 0E 04 01 2E FC st
    {kOpDownloadMinidriver, "Download Minidriver", HandleDownloadMinidriver},
    // [10] 2F 0F 00                         -> [10] 4F 0F 01 st (10 when the command had it)
    {kNciDownloadMinidriver, "Download Minidriver (NCI)", HandleDownloadMinidriver},
    // 4C FC n+4, address (4), n bytes       -> 0E 04 01 4C FC st
    {kOpWriteRam, "Write RAM", HandleWriteRam},
    // 4D FC 05, address (4), n (1)          -> 0E n+4 01 4D FC st, n bytes
    {kOpReadRam, "Read RAM", HandleReadRam},
    // 4E FC 04, address (4)                 -> 0E 04 01 4E FC st
    {kOpLaunchRam, "Launch RAM", HandleLaunchRam},
    // CC FC 08, address (4), count (4)      -> 0E 08 01 CC FC st, CRC-32 (4)
    {kOpVerifyCrc, "Verify CRC", HandleVerifyCrc},
    // CE FF 04, erase code (4)              -> [FF 01 CE progress events], 0E 04 01 CE FF st
    {kOpChipErase, "Chip Erase", HandleChipErase},
    // ED FC 01, value (1)                   -> 0E 04 01 ED FC st
    {kOpWriteProtect, "Write Protect", HandleWriteProtect},
    // 18 FC 06, 00 00, rate (4)             -> 0E 04 01 18 FC st, then the line runs at rate
    {kOpUpdateBaudRate, "Update Baud Rate", HandleUpdateBaudRate},
}};

}  // namespace

const char* ChipStateName(ChipState eState) {
  switch (eState) {
    case ChipState::kReset:
      return "reset";
    case ChipState::kDownloadMode:
      return "download mode";
    case ChipState::kMinidriverRunning:
      return "minidriver running";
    case ChipState::kLaunched:
      return "launched";
  }
  return "unknown";
}

uint32_t NciCommandKey(uint8_t nHeader0, uint8_t nHeader1) {
  const uint32_t nHeader =
      (uint32_t{static_cast<uint8_t>(nHeader0 & ~kNciPacketBoundaryFlag)} << 8) |
      (nHeader1 & kNciOidMask);
  return kNciKeyFlag | nHeader;
}

const ChipCommand* FindChipCommand(uint32_t nKey) {
  for (const ChipCommand& command : kCommands) {
    if (command.nKey == nKey) {
      return &command;
    }
  }
  return nullptr;
}
