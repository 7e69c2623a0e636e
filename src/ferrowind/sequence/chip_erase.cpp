/*
 * Sends the chip erase vendor command and waits for its reply, taking progress events as signs the
 * chip is still working. The command goes out under the device lock. A CReplyWaiter then collects
 * bytes without the lock until the reply appears, a receive error occurs or the time limit ends.
 * Each progress event at the end of the held bytes is logged and dropped. On a timeout, the error
 * text tells whether progress came within the last 5 s.
 */
#include "ferrowind/sequence/chip_erase.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ferrowind/engine/download_context.h"
#include "ferrowind/engine/lock_scope.h"
#include "ferrowind/job/download_job.h"
#include "ferrowind/protocol/exchange_time_limit.h"
#include "ferrowind/protocol/exchanges.h"
#include "ferrowind/protocol/reply_waiter.h"
#include "ferrowind/protocol/vendor_command_table.h"
#include "platform/clock.h"
#include "transport/serial_connector.h"

namespace {

// Room for the reply among progress events and unrelated bytes.
constexpr uint32_t kEraseRxBufferSize = 128;
// Bytes of the command shown in the log line.
constexpr size_t kMaxShownCommandBytes = 16;
// A chip that has reported progress within this long is still erasing when the time runs out.
constexpr uint32_t kProgressRecentMs = 5000;

constexpr char kInProgressText[] = "Chip erase in progress";
constexpr char kStalledText[] = "Chip erase timeout (nLastProgressReportTime)";
constexpr char kOutOfTimeText[] = "Chip erase timeout (nMaxLoopTries)";
constexpr char kNoConnectorText[] = "Chip erase failed: no connection to the chip";

// At most 16 bytes are shown; a 20-byte packet logs its first 16 bytes, then " ...".
std::string TransmittingText(const std::vector<uint8_t>& packet) {
  const size_t nShown = std::min(packet.size(), kMaxShownCommandBytes);
  std::string strText = "Transmitting \"Chip erase\" command" + HexDumpText(packet.data(), nShown);
  if (nShown < packet.size()) strText += " ...";
  return strText;
}

// True only when the held bytes end with the whole event; an event followed by other bytes is not
// seen here.
bool EndsWithProgressEvent(const uint8_t* pHeld, uint32_t nHeld) {
  const uint32_t nEvent = sizeof(kChipEraseProgressEvent);
  return nHeld >= nEvent && std::memcmp(pHeld + nHeld - nEvent, kChipEraseProgressEvent, nEvent) == 0;
}

}  // namespace

bool ChipErase(CDownloadContext& context) {
  CSerialConnector* pConnector = context.Connector();
  if (pConnector == nullptr) {
    context.LogError(kNoConnectorText);
    return false;
  }
  // The command is built for the job's config targeting, then framed for the connector.
  const Bytes command = BuildChipErase(context.Job().GetConfigTargeting());
  const Bytes packet = PrefixedPacket(*pConnector, command.data(), static_cast<uint32_t>(command.size()));
  {
    CLockScope lock(context.DeviceLock());
    context.LogMessage(TransmittingText(packet));
    pConnector->Transmit(packet.data(), static_cast<uint32_t>(packet.size()));
  }

  // The wait runs without the device lock: only this thread uses the connector during the
  // sequence, and holding the lock for up to 10 s would stop the runner's progress lines.
  const Bytes reply = ExpectedReply(VendorCommand::kChipErase);
  uint8_t arRxByteBuf[kEraseRxBufferSize];
  CReplyWaiter waiter(*pConnector, arRxByteBuf, kEraseRxBufferSize, static_cast<uint32_t>(reply.size()), &context);
  waiter.AwaitReplyTo(command.data(), command.size());
  bool bProgressSeen = false;
  uint32_t nLastProgressReportTime = 0;
  // The limit comes from kChipEraseTimeLimitMs, the connector and the packet and reply byte counts
  // together.
  const uint32_t nLimit =
      ExchangeTimeLimitMs(kChipEraseTimeLimitMs, pConnector, static_cast<uint32_t>(packet.size() + reply.size()));
  // Returning true ends the wait. A trailing progress event is discarded so repeated events do not
  // fill the 128-byte buffer, and its time is kept for the timeout text.
  const ReplyWaitResult eResult = waiter.Run(nLimit, [&] {
    const uint32_t nHeld = waiter.HeldCount();
    if (nHeld >= reply.size() && FindBytesInBuffer(waiter.Held(), nHeld, reply.data(), reply.size())) return true;
    if (EndsWithProgressEvent(waiter.Held(), nHeld)) {
      context.LogMessage(kInProgressText);
      waiter.DiscardHeld();
      bProgressSeen = true;
      nLastProgressReportTime = GetMillisecondTimer();
    }
    return false;
  });

  // The cause is passed on for every result, a match included.
  context.NoteFailureCause(waiter.Cause());
  switch (eResult) {
    case ReplyWaitResult::kMatched:
      return true;
    case ReplyWaitResult::kReceiveError:
      // A receive error logs the waiter's own text instead of a timeout text.
      context.LogError(waiter.Error());
      return false;
    case ReplyWaitResult::kTimedOut:
    case ReplyWaitResult::kRefused:
    case ReplyWaitResult::kDisconnected:
      break;
  }
  // The unsigned difference stays right across a timer wrap. Progress 3000 ms before the end gives
  // the nMaxLoopTries text; 6000 ms, or no progress at all, gives the stalled text.
  const bool bRecentProgress = bProgressSeen && GetMillisecondTimer() - nLastProgressReportTime <= kProgressRecentMs;
  context.LogError(bRecentProgress ? kOutOfTimeText : kStalledText);
  return false;
}
