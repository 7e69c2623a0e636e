/*
 * Sends the vendor download commands built from the command table and checks the chip's answers.
 * Most operations go through Exchange, which takes the device lock, runs one send-and-wait with
 * the exact expected reply, and records the exchange's failure cause on the context. Enter
 * Download Mode matches its reply against a pattern instead. Read RAM prefills the expected reply
 * header and reads the data behind it. Verify CRC drives a CReplyWaiter itself so it can pull the
 * chip's CRC out from behind the reply header. The context is passed as the log sink everywhere
 * except Write RAM and Read RAM, which pass none.
 */
#include "ferrowind/protocol/vendor_commands.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "ferrowind/engine/download_context.h"
#include "ferrowind/engine/downloader_tunables.h"
#include "ferrowind/engine/lock_scope.h"
#include "ferrowind/job/download_job.h"
#include "ferrowind/protocol/exchange_time_limit.h"
#include "ferrowind/protocol/exchanges.h"
#include "ferrowind/protocol/reply_waiter.h"
#include "ferrowind/protocol/vendor_command_table.h"
#include "formats/byte_fields.h"
#include "formats/number_text.h"
#include "transport/serial_connector.h"

namespace {

// Room for a Read RAM reply: the header with the UART event indicator and 255 data bytes.
constexpr uint32_t kReadRamReplyCapacity = 7 + 255;
// Room for one formatted message line of this file.
constexpr size_t kTextCapacity = 192;

// vsnprintf cuts a longer message to 191 characters plus the terminator, so an overlong line is
// truncated, never overrun.
std::string Format(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* pszFormat, ...) {
  char arText[kTextCapacity];
  va_list args;
  va_start(args, pszFormat);
  std::vsnprintf(arText, sizeof(arText), pszFormat, args);
  va_end(args);
  return arText;
}

// False when there is no connector. The result decides whether a reply is expected to start with
// the UART event indicator 04.
bool HasPrefix(CDownloadContext& context) {
  return context.Connector() != nullptr && HasTransmitPrefix(*context.Connector());
}

// One command and its exact reply under the device lock. Why it failed, beyond a timeout, is
// noted on the downloader for the error its caller reports.
bool Exchange(CDownloadContext& context, const Bytes& command, const Bytes& reply, uint32_t nTimeLimitMs,
              std::string& strError, CMessageLogSink* pSink, bool* pSilent = nullptr) {
  // The lock covers the send and the whole wait. NoteFailureCause runs on every outcome, with
  // whatever cause text the exchange left in strCause, which starts empty.
  CLockScope lock(context.DeviceLock());
  std::string strCause;
  const bool bDone = SendCommandAndWaitForCompletion(
      context.Connector(), command.data(), static_cast<uint32_t>(command.size()), reply.data(),
      static_cast<uint32_t>(reply.size()), nTimeLimitMs, strError, pSink, &strCause, pSilent);
  context.NoteFailureCause(strCause);
  return bDone;
}

// The exchange's error text is dropped here, so callers see only success or failure.
bool ExchangeLogged(CDownloadContext& context, VendorCommand eCommand, const Bytes& command, uint32_t nTimeLimitMs) {
  std::string strError;
  return Exchange(context, command, ExpectedReply(eCommand), nTimeLimitMs, strError, &context);
}

// The parameter is trimmed before parsing. " 1 " gives the NCI form with the lead byte, "3" gives
// plain NCI, and "0", "-2", "abc" or no parameter at all give HCI.
VendorCommand MinidriverCommandForm(const CDownloadJob& job) {
  int32_t nForm = 0;
  const auto value = job.FindParameter("CustomDLMinidriverNCI");
  if (!value || !ParseSigned(TrimmedView(*value), nForm) || nForm <= 0) return VendorCommand::kDownloadMinidriverHci;
  return nForm == 1 ? VendorCommand::kDownloadMinidriverNciPrefixed : VendorCommand::kDownloadMinidriverNciPlain;
}

// The chip's CRC from the Verify CRC reply among the held bytes, once all of it has arrived.
bool FindCrcInReply(const uint8_t* pHeld, uint32_t nHeld, uint32_t& nChipCrc) {
  // Example: with a header of h bytes, nothing is searched until at least h + 4 bytes are held.
  // The CRC is then read little-endian from the four bytes right after the first place the header
  // occurs, with the held count as the read's bound.
  const Bytes header = ExpectedReply(VendorCommand::kVerifyCrc);
  // The reply is not judged before header and CRC could both be there.
  if (nHeld < header.size() + kVerifyCrcValueBytes) return false;
  const auto nPosition = FindBytesInBuffer(pHeld, nHeld, header.data(), header.size());
  return nPosition && ReadUint32LE(pHeld, nHeld, *nPosition + header.size(), nChipCrc);
}

}  // namespace

// pChipSilent is passed straight through to the exchange, which is what fills it.
bool HciReset(CDownloadContext& context, uint32_t nTimeLimitMs, bool* pChipSilent) {
  std::string strError;
  return Exchange(context, BuildCommand(VendorCommand::kHciReset), ExpectedReply(VendorCommand::kHciReset),
                  nTimeLimitMs, strError, &context, pChipSilent);
}

// The command and the pattern are built before the lock is taken. Only the send-and-match runs
// under it, with the table's time limit for this command.
bool HciEnterDownloadMode(CDownloadContext& context) {
  const Bytes command = BuildEnterDownloadMode();
  const std::vector<PatternEntry> pattern = EnterDownloadModeReplyPattern();
  std::string strError;
  std::string strCause;
  CLockScope lock(context.DeviceLock());
  const bool bDone = SendCommandAndWaitForCompletionWithRxPatternMatch(
      context.Connector(), command.data(), static_cast<uint32_t>(command.size()), pattern.data(),
      static_cast<uint32_t>(pattern.size()), CommandForm(VendorCommand::kEnterDownloadMode).nTimeLimitMs, strError,
      &context, &strCause);
  context.NoteFailureCause(strCause);
  return bDone;
}

// The minidriver command carries no parameters. Its form and its time limit both come from the job
// parameter.
bool SendDownloadMinidriverCommand(CDownloadContext& context) {
  const VendorCommand eForm = MinidriverCommandForm(context.Job());
  return ExchangeLogged(context, eForm, BuildCommand(eForm), CommandForm(eForm).nTimeLimitMs);
}

bool WriteRam(CDownloadContext& context, uint32_t nAddress, const uint8_t* pData, uint32_t nCount,
              std::string& strError) {
  // Checked before anything is built. A null pointer with a zero count passes and sends an
  // address-only Write RAM.
  if (nCount > kMaxWriteRamDataBytes || (pData == nullptr && nCount > 0)) {
    strError = Format("Write RAM of %u bytes does not fit one command (at most %u)", nCount, kMaxWriteRamDataBytes);
    return false;
  }
  // Exchange takes the device lock. A null sink means no message log from the exchange.
  return Exchange(context, BuildWriteRam(nAddress, pData, nCount), ExpectedReply(VendorCommand::kWriteRam),
                  CommandForm(VendorCommand::kWriteRam).nTimeLimitMs, strError, nullptr);
}

// Example with the prefix and nCount 16: the 7-byte header 04 0E 14 01 4D FC 00 is copied into
// arReply, and the read is asked for 7 + 16 = 23 bytes. The data then sits at offset 7. The
// 262-byte buffer fits the largest count, 255.
bool ReadRam(CDownloadContext& context, uint32_t nAddress, uint8_t nCount, uint8_t* pDest, std::string& strError) {
  const Bytes command = BuildReadRam(nAddress, nCount);
  const Bytes header = ReadRamReplyHeader(nCount, HasPrefix(context));
  uint8_t arReply[kReadRamReplyCapacity] = {};
  std::memcpy(arReply, header.data(), header.size());
  const uint32_t nHeader = static_cast<uint32_t>(header.size());
  std::string strCause;
  CLockScope lock(context.DeviceLock());
  const bool bRead = SendCommandAndReadReply(
      context.Connector(), command.data(), static_cast<uint32_t>(command.size()), arReply, nHeader, nHeader + nCount,
      sizeof(arReply), CommandForm(VendorCommand::kReadRam).nTimeLimitMs, strError, nullptr, &strCause);
  context.NoteFailureCause(strCause);
  // pDest is written only after a successful read, and only when it is given.
  if (bRead && pDest != nullptr) std::memcpy(pDest, arReply + nHeader, nCount);
  return bRead;
}

bool LaunchRam(CDownloadContext& context, uint32_t nAddress, uint32_t nTimeLimitMs, std::string& strError) {
  return Exchange(context, BuildLaunchRam(nAddress), ExpectedReply(VendorCommand::kLaunchRam), nTimeLimitMs, strError,
                  &context);
}

bool LaunchRamWithoutReply(CDownloadContext& context, uint32_t nAddress, std::string& strError) {
  // With an empty expected reply and a limit of 0, the exchange has nothing to wait for.
  return Exchange(context, BuildLaunchRam(nAddress), Bytes(), 0, strError, &context);
}

bool LaunchMinidriver(CDownloadContext& context, uint32_t nAddress) {
  std::string strError;
  // The fixed 100 ms limit is used. LaunchRam's error text is not kept; only the wording below is
  // logged.
  if (!LaunchRam(context, nAddress, kLaunchMinidriverTimeLimitMs, strError)) {
    context.LogError(Format("Launch minidriver at 0x%08X failed", nAddress));
    return false;
  }
  context.LogMessage(Format("Launch minidriver at 0x%08X succeeded", nAddress));
  return true;
}

bool VerifyCRC(CDownloadContext& context, uint32_t nAddress, uint32_t nByteCount, uint32_t nExpectedCrc) {
  // The lock is held for the whole check, logging included. Without a connector, bAnswered stays
  // false, and that is reported below as a CRC timeout.
  CLockScope lock(context.DeviceLock());
  LogBytesToFile(Format("VerifyCRC  checking %u bytes starting at 0x%08X     Expecting CRC value %08X ", nByteCount,
                        nAddress, nExpectedCrc),
                 nullptr, 0);
  CSerialConnector* pConnector = context.Connector();
  bool bAnswered = false;
  uint32_t nChipCrc = 0;
  std::string strCause;
  if (pConnector != nullptr) {
    const Bytes command = BuildVerifyCrc(nAddress, nByteCount);
    const Bytes packet = PrefixedPacket(*pConnector, command.data(), static_cast<uint32_t>(command.size()));
    LogBytesToFile("VerifyCRC  sending bytes to HW: ", packet.data(), static_cast<uint32_t>(packet.size()));
    pConnector->Transmit(packet.data(), static_cast<uint32_t>(packet.size()));

    uint8_t arRxByteBuf[kExchangeRxBufferSize];
    // Keeping header length plus 4 bytes when the buffer fills means a full reply that has arrived
    // is never thrown out.
    const uint32_t nReplyBytes = CommandForm(VendorCommand::kVerifyCrc).nReplyLength + kVerifyCrcValueBytes;
    CReplyWaiter waiter(*pConnector, arRxByteBuf, kExchangeRxBufferSize, nReplyBytes, nullptr);
    // The CRC behind a header that has arrived is a value, whatever it looks like.
    waiter.AwaitReplyTo(command.data(), command.size(), [&] {
      const Bytes header = ExpectedReply(VendorCommand::kVerifyCrc);
      const auto nPosition = FindBytesInBuffer(waiter.Held(), waiter.HeldCount(), header.data(), header.size());
      // Returns where the header starts among the held bytes, or the held count when it has not
      // arrived yet.
      return nPosition ? *nPosition : waiter.HeldCount();
    });
    // The time limit is scaled by ExchangeTimeLimitMs from the byte count of both directions, the
    // sent packet plus the expected reply.
    const uint32_t nLimit =
        ExchangeTimeLimitMs(VerifyCrcTimeLimitMs(), pConnector, static_cast<uint32_t>(packet.size()) + nReplyBytes);
    // Each check first logs everything held, then tries to extract the CRC. Only kMatched counts
    // as answered, so a receive error is also reported as a timeout.
    bAnswered = waiter.Run(nLimit, [&] {
      LogBytesToFile("VerifyCRC  received bytes from HW: ", waiter.Held(), waiter.HeldCount());
      return FindCrcInReply(waiter.Held(), waiter.HeldCount(), nChipCrc);
    }) == ReplyWaitResult::kMatched;
    strCause = waiter.Cause();
  }
  context.NoteFailureCause(strCause);
  if (!bAnswered) {
    context.LogError(Format("CRC timeout while checking %u bytes starting at address 0x%08X", nByteCount, nAddress));
    return false;
  }
  if (nChipCrc != nExpectedCrc) {
    context.LogError(
        Format("CRC mismatch while checking %u bytes starting at address 0x%08X; host computed %08X, "
               "firmware computed %08X",
               nByteCount, nAddress, nExpectedCrc, nChipCrc));
    return false;
  }
  return true;
}

std::string SetWriteProtect(CDownloadContext& context) {
  const int32_t nValue = context.Job().nWpValue;
  // A negative WP value means no Write Protect command is sent at all.
  if (nValue < 0) return "";
  std::string strError;
  const bool bDone = Exchange(context, BuildWriteProtect(nValue), WriteProtectReply(HasPrefix(context)),
                              CommandForm(VendorCommand::kWriteProtect).nTimeLimitMs, strError, &context);
  // The result is empty only when the exchange succeeded and left no error text. A timeout with
  // empty error text still yields "Failed to disable WP " with nothing after it.
  return bDone && strError.empty() ? "" : "Failed to disable WP " + strError;
}

// Goes through Exchange with the table's reply and time limit for this command.
bool UpdateBaudRate(CDownloadContext& context, uint32_t nRate, std::string& strError) {
  return Exchange(context, BuildUpdateBaudRate(nRate), ExpectedReply(VendorCommand::kUpdateBaudRate),
                  CommandForm(VendorCommand::kUpdateBaudRate).nTimeLimitMs, strError, &context);
}
