/*
 * Sends an HCD firmware file to the chip. RunDownload opens the port and checks the whole file
 * with CheckHcdFile before anything is sent. It waits for a key press if asked, then sends HCI
 * Reset. DownloadHcdFile then reads records in order and passes each one to a CHcdRecordJoiner,
 * whose callback sends Write RAM commands through SendWriteRam. A launch record is followed by
 * Launch RAM for its address. Data still held in the joiner is flushed at the end, and any failure
 * stops the download.
 */
#include "rolkan/hcd_download.h"

#include "formats/binary_file_reader.h"
#include "formats/byte_fields.h"
#include "platform/console_key.h"
#include "rolkan/hcd_record_reader.h"
#include "rolkan/hci_exchange.h"
#include "rolkan/rolkan_output.h"

namespace {

constexpr int kSuccess = 1;
constexpr int kFailure = 0;
// -1 is distinct from the 0 that SendHcdRecord returns when the joiner accepts the record.
constexpr int kSendFailed = -1;

constexpr uint8_t kHciReset[] = {0x01, 0x03, 0x0C, 0x00};
constexpr uint8_t kHciResetComplete[] = {0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
constexpr uint8_t kWriteRamComplete[] = {0x04, 0x0E, 0x04, 0x01, 0x4C, 0xFC, 0x00};
// 4E FC 04, address (4): Launch RAM.
constexpr uint8_t kLaunchRamComplete[] = {0x04, 0x0E, 0x04, 0x01, 0x4E, 0xFC, 0x00};

// This is the joiner's callback. nStart and nCount only feed the printed line, while pCommand and
// nCommandBytes are the bytes sent. It returns false when the reply differs from
// kWriteRamComplete.
bool SendWriteRam(CHciExchange& hci, uint32_t nStart, size_t nCount, const uint8_t* pCommand, size_t nCommandBytes) {
  // nCount is cast to int to match %d.
  RolkanPrintf("sending record at:0x%x, %d bytes\n", nStart, static_cast<int>(nCount));
  if (!hci.SendCommandAndCheck(pCommand, nCommandBytes, kWriteRamComplete, sizeof kWriteRamComplete)) {
    RolkanPrint("Failed SendHcdRecord\n");
    return false;
  }
  return true;
}

// The operator presses a key once the chip is reset; end of input counts as pressed. A stop
// request ends the wait too: the download then finds the port closed to it.
void WaitForKeyPress() {
  // The prompt is flushed so it shows before the wait blocks.
  RolkanFlush();
  ReadConsoleKeyOrInterrupt();
}

}  // namespace

// The data may wait in the joiner until a later Add or FlushPending sends it; -1 means the joiner
// reported a failed send.
int SendHcdRecord(CHcdRecordJoiner& joiner, uint32_t nAddress, size_t nDataLength, const uint8_t* pData, bool bLaunch) {
  return joiner.Add(nAddress, pData, nDataLength, bLaunch) ? 0 : kSendFailed;
}

bool SendLaunchRam(CHciExchange& hci, uint32_t nAddress) {
  uint8_t arCommand[] = {0x4E, 0xFC, 0x04, 0, 0, 0, 0};
  // The address goes into bytes 3 to 6, little-endian, so 0x00200000 is written as 00 00 20 00.
  WriteUint32LE(arCommand + 3, nAddress);
  if (!hci.SendCommandAndCheck(arCommand, sizeof arCommand, kLaunchRamComplete, sizeof kLaunchRamComplete)) {
    RolkanPrint("Failed SendLaunchRam\n");
    return false;
  }
  return true;
}

bool DownloadHcdFile(CHciExchange& hci, const std::string& strPath) {
  CBinaryFileReader file;
  if (!file.Open(strPath)) {
    RolkanPrintf("Failed to open HCD file %s\n", strPath.c_str());
    return false;
  }
  // The lambda holds hci by reference; the joiner lives only inside this function, so it cannot
  // outlast hci.
  CHcdRecordJoiner joiner([&hci](uint32_t nStart, size_t nCount, const uint8_t* pCommand, size_t nCommandBytes) {
    return SendWriteRam(hci, nStart, nCount, pCommand, nCommandBytes);
  });
  HcdRecord record;
  for (;;) {
    const HcdReadResult eRead = ReadHcdRecord(file, record);
    if (eRead == HcdReadResult::kEnd) {
      break;
    }
    if (eRead == HcdReadResult::kMalformed) {
      return false;  // a broken file must not be reported as sent
    }
    // A launch record goes through the joiner with its flag first, and Launch RAM is sent only
    // after that.
    if (record.bLaunch) {
      RolkanPrint("LaunchRam\n");
    }
    if (SendHcdRecord(joiner, record.nAddress, record.nDataLength, record.arData, record.bLaunch) == kSendFailed) {
      RolkanPrintf("Failed to send hcd portion at %x\n", record.nAddress);
      return false;
    }
    if (record.bLaunch && !SendLaunchRam(hci, record.nAddress)) {
      RolkanPrintf("Failed to send launch ram cmd for %x\n", record.nAddress);
      return false;
    }
  }
  // The start is read before flushing, so the failure message names the data that was pending.
  const uint32_t nPendingStart = joiner.PendingStart();
  if (!joiner.FlushPending()) {
    RolkanPrintf("Failed to send hcd portion at %x\n", nPendingStart);
    return false;
  }
  return true;
}

int RunDownload(CHciExchange& hci, const RolkanArguments& args) {
  if (!OpenCommandPort(hci, args)) {
    return kFailure;
  }
  // The whole file is read before the chip is touched: a file that is empty or broken part way
  // must not leave its first records written.
  if (!CheckHcdFile(args.strFirmwarePath)) {
    RolkanPrint("Failed to send *.hcd file\n");
    return kFailure;
  }
  if (args.bWait) {
    RolkanPrint("Reset the chip to autobaud state and press any key! \n");
    WaitForKeyPress();
  }
  RolkanPrint("Sending reset Command:\n");
  hci.Transmit(kHciReset, sizeof kHciReset);
  // The reply is judged only when exactly seven bytes came back. In every case the download goes
  // on, whatever the reset returned.
  const size_t nRead = hci.ReadEvent();
  if (nRead == sizeof kHciResetComplete) {
    const bool bOk = ReplyEquals(hci.EventBuffer(), nRead, kHciResetComplete, sizeof kHciResetComplete);
    RolkanPrint(bOk ? "Success\n" : "reset Failed\n");
  }
  // The file is read again from its start, now that CheckHcdFile has passed it.
  if (!DownloadHcdFile(hci, args.strFirmwarePath)) {
    RolkanPrint("Failed to send *.hcd file\n");
    return kFailure;
  }
  RolkanPrint("Download .hcd file success\n");
  return kSuccess;
}
