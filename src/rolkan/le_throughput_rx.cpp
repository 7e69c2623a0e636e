#include "rolkan/le_throughput_rx.h"

#include <optional>

#include "platform/clock.h"
#include "rolkan/acl_stream_counter.h"
#include "rolkan/hci_exchange.h"
#include "rolkan/le_connection_event.h"
#include "rolkan/rolkan_output.h"

namespace {

constexpr int kResult = 0;

// 0A 20 01 01: LE Set Advertising Enable, enable.
constexpr uint8_t kAdvertisingEnable[] = {0x0A, 0x20, 0x01, 0x01};
constexpr uint8_t kAdvertisingEnableComplete[] = {0x04, 0x0E, 0x04, 0x01, 0x0A, 0x20, 0x00};
// The length of the chip's own connection event; another event of that length is passed over
// without a pause.
constexpr size_t kVendorConnectionEventBytes = 8;
// Waiting for the connection: a budget spent 500 at a time by replies of another length, with a
// pause of 100 ms after each, so about ten seconds when the chip stays silent.
constexpr int kConnectionBudget = 10000;
constexpr int kConnectionBudgetPerMiss = 500;
constexpr uint32_t kConnectionRetryPauseMs = 100;
// After the connection event the chip sends one more event; give it time to come.
constexpr uint32_t kAfterConnectionPauseMs = 1000;
// Counting ends after 100 quiet spells of 100 ms in a row.
constexpr int kIdleSpells = 100;
constexpr uint32_t kIdleSpellMs = 100;
constexpr double kBitsPerByte = 8.0;

// Waits for an event that announces the connection (le_connection_event.h); its handle, or
// false when none came within the budget.
bool AwaitConnection(CHciExchange& hci, uint16_t& nHandle) {
  int nBudget = kConnectionBudget;
  for (;;) {
    const size_t nRead = hci.ReadEvent();
    if (const std::optional<uint16_t> nAnnounced = AnnouncedConnectionHandle(hci.EventBuffer(), nRead)) {
      nHandle = *nAnnounced;
      return true;
    }
    if (nRead == kVendorConnectionEventBytes) {
      continue;  // another 8-byte event: look again at once
    }
    nBudget -= kConnectionBudgetPerMiss;
    // A port that has gone away will never announce a connection.
    if (nBudget <= 0 || hci.PortGone()) {
      return false;
    }
    hci.Pause(kConnectionRetryPauseMs);
  }
}

}  // namespace

int RunLeRxTest(CHciExchange& hci, const RolkanArguments& args) {
  if (!OpenCommandPort(hci, args)) {
    return kResult;
  }
  if (!hci.SendCommandAndCheck(kAdvertisingEnable, sizeof kAdvertisingEnable, kAdvertisingEnableComplete,
                               sizeof kAdvertisingEnableComplete)) {
    RolkanPrint("Start Adv command failed \n");
    return kResult;
  }
  uint16_t nHandle = 0;
  if (!AwaitConnection(hci, nHandle)) {
    return kResult;
  }
  RolkanPrintf("Connection handle 0x%x \n", nHandle);
  hci.Pause(kAfterConnectionPauseMs);
  hci.ReadEvent();

  CAclStreamCounter counter(nHandle);
  uint32_t nFirstDataMs = 0;
  uint32_t nLatestDataMs = 0;
  bool bDataSeen = false;
  for (int nIdle = kIdleSpells; nIdle > 0;) {
    const size_t nRead = hci.ReceiveWaiting();
    if (nRead == 0) {
      const CHciExchange::WaitResult eWait = hci.WaitForBytes(kIdleSpellMs);
      if (eWait == CHciExchange::WaitResult::kPortGone) {
        break;  // nothing more can come: the quiet spells would only wait
      }
      if (eWait == CHciExchange::WaitResult::kTimedOut) {
        --nIdle;
      }
      continue;
    }
    RolkanPrint(".");
    nLatestDataMs = GetMillisecondTimer();
    if (!bDataSeen) {
      nFirstDataMs = nLatestDataMs;
      bDataSeen = true;
    }
    nIdle = kIdleSpells;
    counter.Feed(hci.EventBuffer(), nRead);
  }
  const uint32_t nElapsedMs = nLatestDataMs - nFirstDataMs;
  const uint64_t nTotal = counter.DataTotal();
  if (nTotal != 0 && nElapsedMs != 0) {
    RolkanPrintf("\n %02lf kbps time %ld data %d \n", static_cast<double>(nTotal) * kBitsPerByte / nElapsedMs,
                 static_cast<long>(nElapsedMs), static_cast<int>(nTotal));
  }
  return kResult;
}
