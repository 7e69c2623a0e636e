// The wire form of every command the loader sends during a download and of the reply it waits
// for: one table, each row beside its parameter layout. A command is its head bytes (the HCI
// opcode little-endian, or the NCI header), one length byte (the number of parameter bytes) and
// the parameters; multi-byte parameters are little-endian 32-bit values. The connector's
// transmit prefix (01 on the UART) goes in front when the exchange sends it; it is not shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ferrowind/protocol/buffer_search.h"

enum class VendorCommand {
  kHciReset,
  kEnterDownloadMode,
  kDownloadMinidriverHci,
  kDownloadMinidriverNciPrefixed,
  kDownloadMinidriverNciPlain,
  kWriteRam,
  kReadRam,
  kLaunchRam,
  kVerifyCrc,
  kChipErase,
  kWriteProtect,
  kUpdateBaudRate,
};

struct VendorCommandForm {
  VendorCommand eCommand;
  const char* pszName;
  uint8_t arHead[3];
  uint8_t nHeadLength;
  uint8_t arReply[6];  // expected bytes (Read RAM: the length byte is filled in per request)
  uint8_t nReplyLength;
  uint32_t nTimeLimitMs;  // before DL_TIMEOUT_MULTIPLIER; see the row for the exceptions
};

const VendorCommandForm& CommandForm(VendorCommand eCommand);

using Bytes = std::vector<uint8_t>;

// Head, length byte and parameters (at most 255 parameter bytes; more are cut off).
Bytes BuildCommand(VendorCommand eCommand, const uint8_t* pParameters = nullptr, size_t nParameters = 0);
Bytes ExpectedReply(VendorCommand eCommand);

// Write RAM carries at most this many data bytes: its length byte also counts the address.
constexpr uint32_t kMaxWriteRamDataBytes = 251;
// Chunk size when none (or 0) is given.
constexpr uint32_t kDefaultWriteChunkSize = 32;
// The chunk size to use for a requested one: 0 gives the default 32, above 251 gives 251.
uint32_t ClampWriteChunkSize(uint32_t nRequested);

// Parameters: sixteen FF, then ED FF 01 00.
Bytes BuildEnterDownloadMode();
// Parameters: address, then n data bytes (n at most 251; the caller checks).
Bytes BuildWriteRam(uint32_t nAddress, const uint8_t* pData, uint32_t nCount);
// Parameters: address, then n as one byte.
Bytes BuildReadRam(uint32_t nAddress, uint8_t nCount);
// The reply header of Read RAM: 0E (n+4) 01 4D FC 00, behind the UART event indicator 04 when
// the connector sends with a prefix. The n bytes read follow it.
Bytes ReadRamReplyHeader(uint8_t nCount, bool bUartEventIndicator);
// Parameters: address.
Bytes BuildLaunchRam(uint32_t nAddress);
// Parameters: address, byte count.
Bytes BuildVerifyCrc(uint32_t nAddress, uint32_t nByteCount);
// Header of the Verify CRC reply; the chip's CRC (4 bytes, little-endian) follows it.
constexpr uint32_t kVerifyCrcValueBytes = 4;
// Parameters: the erase code, by the target memory ("EEPROM" exactly, else flash).
Bytes BuildChipErase(const std::string& strTargetMemory);
// The event the chip sends while an erase is in progress.
extern const uint8_t kChipEraseProgressEvent[3];
// Chip Erase waits this long overall (before the multiplier), progress events or not.
constexpr uint32_t kChipEraseTimeLimitMs = 10000;
// Parameters: the value's low byte.
Bytes BuildWriteProtect(int32_t nValue);
// The Write Protect reply, behind the UART event indicator when the connector sends with a prefix.
Bytes WriteProtectReply(bool bUartEventIndicator);
// Parameters: two zero bytes, then the rate.
Bytes BuildUpdateBaudRate(uint32_t nRate);

// Enter Download Mode's reply: the six bytes of the table, then 22 bytes of any value.
std::vector<PatternEntry> EnterDownloadModeReplyPattern();

// Launch RAM time limits: the minidriver's launch, and the final launch of the firmware.
constexpr uint32_t kLaunchMinidriverTimeLimitMs = 100;
constexpr uint32_t kFinalLaunchTimeLimitMs = 500;
