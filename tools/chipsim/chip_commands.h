// The commands the virtual chip understands: one table of keys, names and handlers, each entry
// beside its parameter layout. A handler works on the chip's core state and says what to answer;
// framing the answer and applying faults is the chip model's job (chip_model.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chipsim/chip_memory.h"
#include "chipsim/chip_patch_set.h"
#include "chipsim/chip_radio.h"

enum class ChipState { kReset, kDownloadMode, kMinidriverRunning, kLaunched };
const char* ChipStateName(ChipState eState);

// HCI status codes the chip answers with.
constexpr uint8_t kHciStatusSuccess = 0x00;
constexpr uint8_t kHciStatusUnknownCommand = 0x01;
constexpr uint8_t kHciStatusUnknownConnection = 0x02;
constexpr uint8_t kHciStatusMemoryCapacityExceeded = 0x07;
constexpr uint8_t kHciStatusCommandDisallowed = 0x0C;
constexpr uint8_t kHciStatusInvalidParameters = 0x12;

// Command keys: an HCI command's key is its opcode; an NCI command's key is kNciKeyFlag plus its
// two header bytes (the packet boundary flag cleared), e.g. 0x12F0F for 2F 0F.
constexpr uint32_t kNciKeyFlag = 0x10000;
uint32_t NciCommandKey(uint8_t nHeader0, uint8_t nHeader1);

// Keys of the vendor download commands, for callers that name them.
constexpr uint32_t kOpHciReset = 0x0C03;
constexpr uint32_t kOpEnterDownloadMode = 0xFFED;
constexpr uint32_t kOpDownloadMinidriver = 0xFC2E;
constexpr uint32_t kNciDownloadMinidriver = kNciKeyFlag | 0x2F0F;
// Keys of the secure patch download's NCI commands.
constexpr uint32_t kNciSetSecureMode = kNciKeyFlag | 0x2F23;
constexpr uint32_t kNciPatchRecord = kNciKeyFlag | 0x2F2E;
constexpr uint32_t kOpWriteRam = 0xFC4C;
constexpr uint32_t kOpReadRam = 0xFC4D;
constexpr uint32_t kOpLaunchRam = 0xFC4E;
constexpr uint32_t kOpVerifyCrc = 0xFCCC;
constexpr uint32_t kOpChipErase = 0xFFCE;
constexpr uint32_t kOpWriteProtect = 0xFCED;
constexpr uint32_t kOpUpdateBaudRate = 0xFC18;
// Keys of the commands of the test tool.
constexpr uint32_t kOpWriteLocalName = 0x0C13;
constexpr uint32_t kOpReadLocalName = 0x0C14;
constexpr uint32_t kOpReadBdAddr = 0x1009;
constexpr uint32_t kOpWriteBdAddr = 0xFC01;
constexpr uint32_t kOpCarrier = 0xFC14;
constexpr uint32_t kOpLeReadBufferSize = 0x2002;
constexpr uint32_t kOpLeSetAdvertisingEnable = 0x200A;
constexpr uint32_t kOpLeCreateConnection = 0x200D;
constexpr uint32_t kOpLeReceiverTest = 0x201D;
constexpr uint32_t kOpLeTransmitterTest = 0x201E;
constexpr uint32_t kOpLeTestEnd = 0x201F;
constexpr uint32_t kOpLeSetDataLength = 0x2022;
constexpr uint32_t kOpLeSetPhy = 0x2032;

// Launch address that means "start the stored code" rather than code in RAM.
constexpr uint32_t kLaunchStoredCode = 0xFFFFFFFF;

// What the commands act on.
struct ChipCore {
  CChipMemory memory;
  ChipState eState = ChipState::kReset;
  std::vector<uint32_t> arLaunches;  // every Launch RAM address, in order
  int nWriteProtect = -1;            // last Write Protect value; -1 before any
  ChipRadio radio;
  ChipPatchSet patches;
};

// Bytes the chip sends unasked after a command's reply or after host data (connection events,
// streamed data, completion reports), each nDelayMs after the one before has left.
struct ChipScheduledOutput {
  std::vector<uint8_t> arBytes;
  uint32_t nDelayMs = 0;
  // An NCI packet led by its indicator 0x10, which it loses when the command came in plain
  // framing; otherwise the bytes go out as they are.
  bool bCommandFraming = false;
};
using ChipScheduledOutputs = std::vector<ChipScheduledOutput>;

struct CommandOutcome {
  uint8_t nStatus = kHciStatusSuccess;
  std::vector<uint8_t> arReturn;  // return parameters behind the status; sent on success only
  uint32_t nNewLineRate = 0;      // not 0: the line runs at this rate once the reply has left
  bool bErase = false;            // a chip erase: progress events may come before the reply
  bool bWroteMemory = false;      // memory was written starting at nWriteAddress
  uint32_t nWriteAddress = 0;
  ChipScheduledOutputs arFollowUps;  // sent after the reply, also when the reply is dropped
};

// How a command is answered: Command Complete (0E, with return parameters), or Command Status
// (0F: status, num-packets, opcode) for commands whose outcome comes later in an event of its own.
enum class ChipReplyKind { kCommandComplete, kCommandStatus };

using CommandHandler = CommandOutcome (*)(ChipCore& core, const uint8_t* pParams, size_t nParams);

struct ChipCommand {
  uint32_t nKey;
  const char* szName;
  CommandHandler pHandler;
  ChipReplyKind eReply;
};

// The table entry for a key, or nullptr for a command the chip does not know.
const ChipCommand* FindChipCommand(uint32_t nKey);
