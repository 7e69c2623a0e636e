/*
 * Runs the device commands, each as the same short sequence. A command opens the port through
 * OpenCommandPort from the checked arguments, then sends a fixed or assembled HCI packet through
 * CHciExchange. It reads the reply into the exchange's event buffer and prints or compares it.
 * Fixed packets and expected replies live in constant byte arrays. Packets with a variable field
 * copy a header and then write the address or rate bytes after it.
 */
#include "rolkan/device_commands.h"

#include <algorithm>
#include <iterator>

#include "formats/byte_fields.h"
#include "rolkan/hci_exchange.h"
#include "rolkan/rolkan_output.h"

namespace {

// These are the process exit statuses that RunRolkan returns.
constexpr int kSuccess = 1;
constexpr int kFailure = 0;

// 01 03 0C 00: HCI Reset, answered by Command Complete with status 00.
constexpr uint8_t kHciReset[] = {0x01, 0x03, 0x0C, 0x00};
// The reply must match these seven bytes exactly; ReplyEquals is given the count actually read.
constexpr uint8_t kHciResetComplete[] = {0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
// 01 14 0C 00: Read Local Name.
constexpr uint8_t kReadLocalName[] = {0x01, 0x14, 0x0C, 0x00};
// 01 09 10 00: Read BD_ADDR.
constexpr uint8_t kReadBdAddr[] = {0x01, 0x09, 0x10, 0x00};
// 01 FC 06, the six address bytes (vendor Write BD_ADDR); without the packet type.
constexpr uint8_t kWriteBdAddrHeader[] = {0x01, 0xFC, 0x06};
constexpr uint8_t kWriteBdAddrComplete[] = {0x04, 0x0E, 0x04, 0x01, 0x01, 0xFC, 0x00};
// 01 18 FC 06 00 00, the rate (4, little-endian): vendor Update Baud Rate.
constexpr uint8_t kUpdateBaudRateHeader[] = {0x01, 0x18, 0xFC, 0x06, 0x00, 0x00};
// Six header bytes plus four rate bytes make ten.
constexpr size_t kUpdateBaudRateBytes = sizeof(kUpdateBaudRateHeader) + 4;
// 01 ED FF 14, sixteen FF, ED FF 01 00: vendor Enter Download Mode.
constexpr uint8_t kEnterDownloadMode[] = {0x01, 0xED, 0xFF, 0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xED, 0xFF, 0x01, 0x00};

}  // namespace

int RunReset(CHciExchange& hci, const RolkanArguments& args) {
  if (!OpenCommandPort(hci, args)) {
    return kFailure;
  }
  RolkanPrint("Sending HCI Command :\n");
  PrintHex(kHciReset, sizeof kHciReset);
  hci.Transmit(kHciReset, sizeof kHciReset);
  const size_t nRead = hci.ReadEvent();
  // A reply that differs returns 0 without printing anything.
  if (!ReplyEquals(hci.EventBuffer(), nRead, kHciResetComplete, sizeof kHciResetComplete)) {
    return kFailure;
  }
  RolkanPrint("Success\n");
  return kSuccess;
}

int RunReadName(CHciExchange& hci, const RolkanArguments& args) {
  if (!OpenCommandPort(hci, args)) {
    return kFailure;
  }
  RolkanPrint("Sending read name Command :\n");
  hci.Transmit(kReadLocalName, sizeof kReadLocalName);
  hci.ReadEvent();
  return kFailure;
}

int RunReadBdAddr(CHciExchange& hci, const RolkanArguments& args) {
  if (!OpenCommandPort(hci, args)) {
    return kFailure;
  }
  RolkanPrint("Sending read bdaddr Command :\n");
  PrintHex(kReadBdAddr, sizeof kReadBdAddr);
  hci.Transmit(kReadBdAddr, sizeof kReadBdAddr);
  hci.ReadEvent();
  return kFailure;
}

int RunWriteBdAddr(CHciExchange& hci, const RolkanArguments& args) {
  if (!OpenCommandPort(hci, args)) {
    return kFailure;
  }
  // The three header bytes plus the six address bytes make nine.
  uint8_t arCommand[sizeof kWriteBdAddrHeader + kBdAddrBytes];
  std::copy(std::begin(kWriteBdAddrHeader), std::end(kWriteBdAddrHeader), arCommand);
  // The first pair typed is the first address byte on the wire.
  ReadBdAddrText(args.strBdAddr, arCommand + sizeof kWriteBdAddrHeader);
  // SendCommandAndCheck sends the packet and compares the reply with kWriteBdAddrComplete; a
  // mismatch is only printed, and the status is 0 either way.
  if (!hci.SendCommandAndCheck(arCommand, sizeof arCommand, kWriteBdAddrComplete, sizeof kWriteBdAddrComplete)) {
    RolkanPrint("Write BDA Command failed \n");
  }
  return kFailure;
}

int RunUpdateBaudRate(CHciExchange& hci, const RolkanArguments& args) {
  // The port stays at the current rate: the chip is only told the new one.
  if (!OpenCommandPort(hci, args)) {
    return kFailure;
  }
  uint8_t arPacket[kUpdateBaudRateBytes];
  std::copy(std::begin(kUpdateBaudRateHeader), std::end(kUpdateBaudRateHeader), arPacket);
  // nNewBaudRate is from 1 to INT_MAX, so the cast keeps it. For example, 115200 (0x1C200) is
  // written as 00 C2 01 00.
  WriteUint32LE(arPacket + sizeof kUpdateBaudRateHeader, static_cast<uint32_t>(args.nNewBaudRate));
  RolkanPrint("Sending update baudrate Command :\n");
  PrintHex(arPacket, sizeof arPacket);
  hci.Transmit(arPacket, sizeof arPacket);
  // The reply is read with ReadPacket and printed as nRead bytes, whatever they hold.
  const size_t nRead = hci.ReadPacket();
  RolkanPrint("HCI Event\n");
  PrintHex(hci.EventBuffer(), nRead);
  return kFailure;
}

int RunDownloadMode(CHciExchange& hci, const RolkanArguments& args) {
  if (!OpenCommandPort(hci, args)) {
    return kFailure;
  }
  // strBaudRate is present here because CheckBaudRateOnly required it.
  RolkanPrintf(" Enter Download Mode baudrate %s \n", args.strBaudRate.c_str());
  hci.Transmit(kEnterDownloadMode, sizeof kEnterDownloadMode);
  const size_t nRead = hci.ReadEvent();
  // With nothing read there is no print, yet the status is still 1.
  if (nRead > 0) {
    RolkanPrint("HCI Event\n");
    PrintHex(hci.EventBuffer(), nRead);
  }
  return kSuccess;
}
