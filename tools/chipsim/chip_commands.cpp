#include "chipsim/chip_commands.h"

#include <array>

#include "chipsim/chip_le_link.h"
#include "chipsim/chip_patch_commands.h"
#include "chipsim/chip_radio_commands.h"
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

constexpr ChipReplyKind kComplete = ChipReplyKind::kCommandComplete;
constexpr ChipReplyKind kStatus = ChipReplyKind::kCommandStatus;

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
  if (nParams != 8 || !ReadUint32LE(pParams, nParams, 0, nAddress) || !ReadUint32LE(pParams, nParams, 4, nCount) ||
      nCount > kMaxCrcSpan || !core.memory.Crc(nAddress, nCount, nCrc)) {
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
// success, and return parameters follow only on success. ACL data from the host is taken by
// ReceiveHostAclData (chip_le_link.h).
const std::array<ChipCommand, 26> kCommands = {{
    // 03 0C 00                              -> 0E 04 01 03 0C st
    {kOpHciReset, "HCI Reset", HandleReset, kComplete},
    // ED FF 14, sixteen FF, ED FF 01 00     -> 0E 1A 01 ED FF st, 22 bytes of chip information
    {kOpEnterDownloadMode, "Enter Download Mode", HandleEnterDownloadMode, kComplete},
    // 2E FC 00                              -> 0E 04 01 2E FC st
    {kOpDownloadMinidriver, "Download Minidriver", HandleDownloadMinidriver, kComplete},
    // [10] 2F 0F 00                         -> [10] 4F 0F 01 st (10 when the command had it)
    {kNciDownloadMinidriver, "Download Minidriver (NCI)", HandleDownloadMinidriver, kComplete},
    // [10] 2F 23 01, mode                   -> [10] 4F 23 01 st
    {kNciSetSecureMode, "Set Secure Mode (NCI)", HandleSetSecureMode, kComplete},
    // [10] 2F 2E L, type, L-1 bytes, or segments [10] 3F 2E n, n bytes ... ending in
    // [10] 2F 2E n, n bytes                 -> [10] 4F 2E 01 st; after a signature record (type
    //                                          06) then 10 6F 2E 01 00, and in B4 100 ms later
    //                                          [10] 60 00 02 00 01
    {kNciPatchRecord, "Patch Record (NCI)", HandlePatchRecord, kComplete},
    // 4C FC n+4, address (4), n bytes       -> 0E 04 01 4C FC st
    {kOpWriteRam, "Write RAM", HandleWriteRam, kComplete},
    // 4D FC 05, address (4), n (1)          -> 0E n+4 01 4D FC st, n bytes
    {kOpReadRam, "Read RAM", HandleReadRam, kComplete},
    // 4E FC 04, address (4)                 -> 0E 04 01 4E FC st
    {kOpLaunchRam, "Launch RAM", HandleLaunchRam, kComplete},
    // CC FC 08, address (4), count (4)      -> 0E 08 01 CC FC st, CRC-32 (4)
    {kOpVerifyCrc, "Verify CRC", HandleVerifyCrc, kComplete},
    // CE FF 04, erase code (4)              -> [FF 01 CE progress events], 0E 04 01 CE FF st
    {kOpChipErase, "Chip Erase", HandleChipErase, kComplete},
    // ED FC 01, value (1)                   -> 0E 04 01 ED FC st
    {kOpWriteProtect, "Write Protect", HandleWriteProtect, kComplete},
    // 18 FC 06, 00 00, rate (4)             -> 0E 04 01 18 FC st, then the line runs at rate
    {kOpUpdateBaudRate, "Update Baud Rate", HandleUpdateBaudRate, kComplete},
    // 13 0C F8, name (248)                  -> 0E 04 01 13 0C st
    {kOpWriteLocalName, "Write Local Name", HandleWriteLocalName, kComplete},
    // 14 0C 00                              -> 0E FC 01 14 0C st, name (248)
    {kOpReadLocalName, "Read Local Name", HandleReadLocalName, kComplete},
    // 09 10 00                              -> 0E 0A 01 09 10 st, BD_ADDR (6, LSB first)
    {kOpReadBdAddr, "Read BD_ADDR", HandleReadBdAddr, kComplete},
    // 01 FC 06, BD_ADDR (6, as sent)        -> 0E 04 01 01 FC st
    {kOpWriteBdAddr, "Write BD_ADDR", HandleWriteBdAddr, kComplete},
    // 14 FC 07, 00 channel mode 03 08 power 00 (on) or 01 02 00 00 00 00 00 (off)
    //                                       -> 0E 04 01 14 FC st
    {kOpCarrier, "Carrier", HandleCarrier, kComplete},
    // 1D 20 01, channel                     -> 0E 04 01 1D 20 st
    {kOpLeReceiverTest, "LE Receiver Test", HandleLeReceiverTest, kComplete},
    // 1E 20 03, channel, length, pattern    -> 0E 04 01 1E 20 st
    {kOpLeTransmitterTest, "LE Transmitter Test", HandleLeTransmitterTest, kComplete},
    // 1F 20 00                              -> 0E 06 01 1F 20 st, packets (2)
    {kOpLeTestEnd, "LE Test End", HandleLeTestEnd, kComplete},
    // 02 20 00                              -> 0E 07 01 02 20 st, ACL length (2), ACL count (1)
    {kOpLeReadBufferSize, "LE Read Buffer Size", HandleLeReadBufferSize, kComplete},
    // 0A 20 01, enable                      -> 0E 04 01 0A 20 st, then FF 05 55 00 00 handle,
    //                                          3E 0B 07 ..., the peer's ACL data
    {kOpLeSetAdvertisingEnable, "LE Set Advertising Enable", HandleLeSetAdvertisingEnable, kComplete},
    // 0D 20 19, 25 parameters               -> 0F 04 st 01 0D 20, then 3E 13 01 ..., 3E 0B 07 ...
    {kOpLeCreateConnection, "LE Create Connection", HandleLeCreateConnection, kStatus},
    // 22 20 06, handle, octets, time        -> 0E 06 01 22 20 st, handle
    {kOpLeSetDataLength, "LE Set Data Length", HandleLeSetDataLength, kComplete},
    // 32 20 07, handle, all, tx, rx, opts(2) -> 0F 04 st 01 32 20, then 3E 06 0C st handle tx rx
    {kOpLeSetPhy, "LE Set PHY", HandleLeSetPhy, kStatus},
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
      (uint32_t{static_cast<uint8_t>(nHeader0 & ~kNciPacketBoundaryFlag)} << 8) | (nHeader1 & kNciOidMask);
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
