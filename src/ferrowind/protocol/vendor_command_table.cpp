#include "ferrowind/protocol/vendor_command_table.h"

#include <algorithm>
#include <iterator>

#include "formats/byte_fields.h"

namespace {

using VC = VendorCommand;

// Time limit of Verify CRC: THREAD_SLEEP_INTERVAL_MS x 1000 (before the multiplier), decided
// when it is sent.
constexpr uint32_t kLimitFromTunable = 0;

// In VendorCommand order. Columns: head bytes, expected reply, time limit (ms, before the
// multiplier unless the row says otherwise).
constexpr VendorCommandForm kCommands[] = {
    // HCI Reset (0x0C03): no parameters. Matched on the tail of its Command Complete. The rule
    // parameter CustomHCIResetTimeoutMS replaces the limit when above 0.
    {VC::kHciReset, "HCI Reset", {0x03, 0x0C}, 2, {0x03, 0x0C, 0x00}, 3, 100},
    // HCI Enter Download Mode (0xFFED): sixteen FF, then ED FF 01 00. The reply carries 22
    // bytes of unknown content behind these six (see EnterDownloadModeReplyPattern).
    {VC::kEnterDownloadMode, "HCI Enter Download Mode", {0xED, 0xFF}, 2, {0x0E, 0x1A, 0x01, 0xED, 0xFF, 0x00}, 6, 100},
    // Download Minidriver (0xFC2E): no parameters.
    {VC::kDownloadMinidriverHci, "Download Minidriver", {0x2E, 0xFC}, 2, {0x0E, 0x04, 0x01, 0x2E, 0xFC, 0x00}, 6, 100},
    // Download Minidriver over NCI (group 0x2F, 0x0F) with the 10 lead byte: no payload.
    {VC::kDownloadMinidriverNciPrefixed,
     "Download Minidriver (NCI, prefixed)",
     {0x10, 0x2F, 0x0F},
     3,
     {0x10, 0x4F, 0x0F, 0x01, 0x00},
     5,
     100},
    // Download Minidriver over NCI without the lead byte: no payload.
    {VC::kDownloadMinidriverNciPlain,
     "Download Minidriver (NCI, plain)",
     {0x2F, 0x0F},
     2,
     {0x4F, 0x0F, 0x01, 0x00},
     4,
     100},
    // Write RAM (0xFC4C): address, then n data bytes (n <= 251, the length byte being n + 4).
    {VC::kWriteRam, "Write RAM", {0x4C, 0xFC}, 2, {0x0E, 0x04, 0x01, 0x4C, 0xFC, 0x00}, 6, 500},
    // Read RAM (0xFC4D): address, n (one byte). Reply 0E (n+4) 01 4D FC 00 and the n bytes;
    // the length byte here is a placeholder (see ReadRamReplyHeader).
    {VC::kReadRam, "Read RAM", {0x4D, 0xFC}, 2, {0x0E, 0x00, 0x01, 0x4D, 0xFC, 0x00}, 6, 100},
    // Launch RAM (0xFC4E): address. 100 ms for the minidriver, 500 ms for the final launch, no
    // reply at all for the reset after a fast download.
    {VC::kLaunchRam,
     "Launch RAM",
     {0x4E, 0xFC},
     2,
     {0x0E, 0x04, 0x01, 0x4E, 0xFC, 0x00},
     6,
     kLaunchMinidriverTimeLimitMs},
    // Verify CRC (0xFCCC): address, byte count. The chip's CRC-32 (4 bytes) follows the reply.
    {VC::kVerifyCrc, "Verify CRC", {0xCC, 0xFC}, 2, {0x0E, 0x08, 0x01, 0xCC, 0xFC, 0x00}, 6, kLimitFromTunable},
    // Chip Erase (0xFFCE): the erase code. Progress events FF 01 CE come meanwhile; the limit
    // is overall.
    {VC::kChipErase, "Chip Erase", {0xCE, 0xFF}, 2, {0x0E, 0x04, 0x01, 0xCE, 0xFF, 0x00}, 6, kChipEraseTimeLimitMs},
    // Write Protect (0xFCED): the value's low byte.
    {VC::kWriteProtect, "Write Protect", {0xED, 0xFC}, 2, {0x0E, 0x04, 0x01, 0xED, 0xFC, 0x00}, 6, 200},
    // Update Baud Rate (0xFC18): 00 00, then the rate in bits per second.
    {VC::kUpdateBaudRate, "Update Baud Rate", {0x18, 0xFC}, 2, {0x0E, 0x04, 0x01, 0x18, 0xFC, 0x00}, 6, 200},
};
static_assert(std::size(kCommands) == static_cast<size_t>(VC::kUpdateBaudRate) + 1, "one row per command");

// Parameter layouts.
constexpr size_t kAddressBytes = 4;
constexpr size_t kEnterDownloadModeFillBytes = 16;
constexpr uint8_t kEnterDownloadModeTail[] = {0xED, 0xFF, 0x01, 0x00};
constexpr size_t kEnterDownloadModeAnyBytes = 22;
constexpr uint8_t kUartEventIndicator = 0x04;
// Index of the parameter length byte in the Read RAM reply.
constexpr size_t kReadRamReplyLengthIndex = 1;
// The reply's parameter length counts the packet count, opcode and status (4) before the data.
constexpr uint8_t kReadRamReplyOverhead = 4;
constexpr size_t kMaxParameterBytes = 255;

// The erase code for flash. The value is commonly quoted as 0xCFDACABE, but the chip expects the
// bytes EF EE BE FC on the wire, so those are what is sent.
constexpr uint8_t kEraseCodeFlash[] = {0xEF, 0xEE, 0xBE, 0xFC};
// The erase code for EEPROM: 0xFF000000 little-endian.
constexpr uint8_t kEraseCodeEeprom[] = {0x00, 0x00, 0x00, 0xFF};

Bytes WithAddress(uint32_t nAddress) {
  Bytes parameters(kAddressBytes);
  WriteUint32LE(parameters.data(), nAddress);
  return parameters;
}

void AppendUint32(Bytes& bytes, uint32_t nValue) {
  uint8_t arValue[4];
  WriteUint32LE(arValue, nValue);
  bytes.insert(bytes.end(), std::begin(arValue), std::end(arValue));
}

Bytes Build(VC eCommand, const Bytes& parameters) {
  return BuildCommand(eCommand, parameters.data(), parameters.size());
}

Bytes BehindIndicator(Bytes reply, bool bUartEventIndicator) {
  if (bUartEventIndicator) reply.insert(reply.begin(), kUartEventIndicator);
  return reply;
}

}  // namespace

const uint8_t kChipEraseProgressEvent[3] = {0xFF, 0x01, 0xCE};

const VendorCommandForm& CommandForm(VendorCommand eCommand) { return kCommands[static_cast<size_t>(eCommand)]; }

Bytes BuildCommand(VendorCommand eCommand, const uint8_t* pParameters, size_t nParameters) {
  const VendorCommandForm& form = CommandForm(eCommand);
  if (pParameters == nullptr) nParameters = 0;
  nParameters = std::min(nParameters, kMaxParameterBytes);
  Bytes command(form.arHead, form.arHead + form.nHeadLength);
  command.push_back(static_cast<uint8_t>(nParameters));
  if (nParameters > 0) command.insert(command.end(), pParameters, pParameters + nParameters);
  return command;
}

Bytes ExpectedReply(VendorCommand eCommand) {
  const VendorCommandForm& form = CommandForm(eCommand);
  return Bytes(form.arReply, form.arReply + form.nReplyLength);
}

uint32_t ClampWriteChunkSize(uint32_t nRequested) {
  if (nRequested == 0) return kDefaultWriteChunkSize;
  return std::min(nRequested, kMaxWriteRamDataBytes);
}

Bytes BuildWriteRam(uint32_t nAddress, const uint8_t* pData, uint32_t nCount) {
  Bytes parameters = WithAddress(nAddress);
  if (pData != nullptr) parameters.insert(parameters.end(), pData, pData + std::min(nCount, kMaxWriteRamDataBytes));
  return Build(VC::kWriteRam, parameters);
}

Bytes BuildReadRam(uint32_t nAddress, uint8_t nCount) {
  Bytes parameters = WithAddress(nAddress);
  parameters.push_back(nCount);
  return Build(VC::kReadRam, parameters);
}

Bytes ReadRamReplyHeader(uint8_t nCount, bool bUartEventIndicator) {
  Bytes reply = ExpectedReply(VC::kReadRam);
  reply[kReadRamReplyLengthIndex] = static_cast<uint8_t>(nCount + kReadRamReplyOverhead);
  return BehindIndicator(reply, bUartEventIndicator);
}

Bytes BuildLaunchRam(uint32_t nAddress) { return Build(VC::kLaunchRam, WithAddress(nAddress)); }

Bytes BuildVerifyCrc(uint32_t nAddress, uint32_t nByteCount) {
  Bytes parameters = WithAddress(nAddress);
  AppendUint32(parameters, nByteCount);
  return Build(VC::kVerifyCrc, parameters);
}

Bytes BuildChipErase(const std::string& strTargetMemory) {
  const uint8_t* pCode = strTargetMemory == "EEPROM" ? kEraseCodeEeprom : kEraseCodeFlash;
  return BuildCommand(VC::kChipErase, pCode, sizeof(kEraseCodeFlash));
}

Bytes BuildWriteProtect(int32_t nValue) {
  const uint8_t nByte = static_cast<uint8_t>(nValue & 0xFF);
  return BuildCommand(VC::kWriteProtect, &nByte, 1);
}

Bytes WriteProtectReply(bool bUartEventIndicator) {
  return BehindIndicator(ExpectedReply(VC::kWriteProtect), bUartEventIndicator);
}

Bytes BuildUpdateBaudRate(uint32_t nRate) {
  Bytes parameters = {0x00, 0x00};
  AppendUint32(parameters, nRate);
  return Build(VC::kUpdateBaudRate, parameters);
}

std::vector<PatternEntry> EnterDownloadModeReplyPattern() {
  const Bytes head = ExpectedReply(VC::kEnterDownloadMode);
  std::vector<PatternEntry> pattern(head.begin(), head.end());
  pattern.insert(pattern.end(), kEnterDownloadModeAnyBytes, kAnyByte);
  return pattern;
}

// Enter Download Mode's parameters are fixed; kept beside the other layouts.
Bytes BuildEnterDownloadMode() {
  Bytes parameters(kEnterDownloadModeFillBytes, 0xFF);
  parameters.insert(parameters.end(), std::begin(kEnterDownloadModeTail), std::end(kEnterDownloadModeTail));
  return Build(VC::kEnterDownloadMode, parameters);
}
