/*
 * Checks the parameters of each device and radio test command and carries it out on core.radio,
 * answering through a CommandOutcome. A default outcome means success with no return bytes, Status
 * sets only the status, and read commands fill arReturn. The LE test handlers share eLeTest, so a
 * running test must be ended by LE Test End before another can start.
 */
#include "chipsim/chip_radio_commands.h"

#include <algorithm>

#include "formats/byte_fields.h"

namespace {

// LE test channels are (F - 2402) / 2; the carrier channel is F - 2400.
constexpr uint8_t kMaxLeTestChannel = 39;
constexpr uint8_t kMaxLeTestPattern = 7;
constexpr uint8_t kMinCarrierChannel = 2;
constexpr uint8_t kMaxCarrierChannel = 80;
constexpr uint8_t kMaxCarrierMode = 5;
constexpr int8_t kMinCarrierPower = -25;
constexpr int8_t kMaxCarrierPower = 3;
// Carrier parameters: flag (00 on, 01 off), channel, mode, 03, 08, power, 00.
constexpr size_t kCarrierParams = 7;
constexpr uint8_t kCarrierOn = 0x00;
constexpr uint8_t kCarrierOff = 0x01;

CommandOutcome Status(uint8_t nStatus) {
  CommandOutcome outcome;
  outcome.nStatus = nStatus;
  return outcome;
}

// Every wrong length or out-of-range field gets this one status, and each handler checks before it
// changes any state.
CommandOutcome Invalid() { return Status(kHciStatusInvalidParameters); }

}  // namespace

CommandOutcome HandleWriteLocalName(ChipCore& core, const uint8_t* pParams, size_t nParams) {
  // Any length other than exactly 248 is refused, so each accepted write replaces the whole stored
  // name.
  if (nParams != ChipRadio::kLocalNameBytes) {
    return Invalid();
  }
  std::copy(pParams, pParams + nParams, core.radio.arLocalName.begin());
  return {};
}

CommandOutcome HandleReadLocalName(ChipCore& core, const uint8_t*, size_t nParams) {
  if (nParams != 0) {
    return Invalid();
  }
  CommandOutcome outcome;
  // Returns all 248 bytes, including the zero bytes that follow the default name.
  outcome.arReturn.assign(core.radio.arLocalName.begin(), core.radio.arLocalName.end());
  return outcome;
}

CommandOutcome HandleReadBdAddr(ChipCore& core, const uint8_t*, size_t nParams) {
  if (nParams != 0) {
    return Invalid();
  }
  CommandOutcome outcome;
  outcome.arReturn.assign(core.radio.arBdAddr.begin(), core.radio.arBdAddr.end());
  return outcome;
}

CommandOutcome HandleWriteBdAddr(ChipCore& core, const uint8_t* pParams, size_t nParams) {
  if (nParams != ChipRadio::kBdAddrBytes) {
    return Invalid();
  }
  std::copy(pParams, pParams + nParams, core.radio.arBdAddr.begin());
  return {};
}

CommandOutcome HandleLeReceiverTest(ChipCore& core, const uint8_t* pParams, size_t nParams) {
  if (nParams != 1 || pParams[0] > kMaxLeTestChannel) {
    return Invalid();
  }
  // A second test started without LE Test End in between is disallowed instead of replacing the
  // running one.
  if (core.radio.eLeTest != LeTestMode::kNone) {
    return Status(kHciStatusCommandDisallowed);
  }
  core.radio.eLeTest = LeTestMode::kReceiver;
  return {};
}

CommandOutcome HandleLeTransmitterTest(ChipCore& core, const uint8_t* pParams, size_t nParams) {
  if (nParams != 3 || pParams[0] > kMaxLeTestChannel || pParams[2] > kMaxLeTestPattern) {
    return Invalid();
  }
  if (core.radio.eLeTest != LeTestMode::kNone) {
    return Status(kHciStatusCommandDisallowed);
  }
  core.radio.eLeTest = LeTestMode::kTransmitter;
  return {};
}

CommandOutcome HandleLeTestEnd(ChipCore& core, const uint8_t*, size_t nParams) {
  if (nParams != 0) {
    return Invalid();
  }
  if (core.radio.eLeTest == LeTestMode::kNone) {
    return Status(kHciStatusCommandDisallowed);
  }
  // Example: after a receiver test with the default settings the return bytes are E8 03 (1000,
  // little-endian); after a transmitter test they are 00 00.
  const uint16_t nPackets = core.radio.eLeTest == LeTestMode::kReceiver ? core.radio.settings.nLeTestPackets : 0;
  core.radio.eLeTest = LeTestMode::kNone;
  CommandOutcome outcome;
  outcome.arReturn.resize(2);
  WriteUint16LE(outcome.arReturn.data(), nPackets);
  return outcome;
}

CommandOutcome HandleCarrier(ChipCore& core, const uint8_t* pParams, size_t nParams) {
  if (nParams != kCarrierParams) {
    return Invalid();
  }
  // Off is checked first, so an off command is accepted whatever its other six bytes hold, and it
  // keeps the last channel, mode and power.
  if (pParams[0] == kCarrierOff) {
    core.radio.bCarrierOn = false;
    return {};
  }
  // The power byte is a signed dBm value: 0xE7 reads as -25, the lowest accepted, and 0x04 or
  // above is refused, as is any flag other than 00 or 01.
  const int8_t nPower = static_cast<int8_t>(pParams[5]);
  if (pParams[0] != kCarrierOn || pParams[1] < kMinCarrierChannel || pParams[1] > kMaxCarrierChannel ||
      pParams[2] > kMaxCarrierMode || nPower < kMinCarrierPower || nPower > kMaxCarrierPower) {
    return Invalid();
  }
  core.radio.bCarrierOn = true;
  core.radio.nCarrierChannel = pParams[1];
  core.radio.nCarrierMode = pParams[2];
  core.radio.nCarrierPower = nPower;
  return {};
}
