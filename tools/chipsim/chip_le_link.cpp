#include "chipsim/chip_le_link.h"

#include <iterator>

#include "formats/byte_fields.h"

namespace {

constexpr uint8_t kPacketTypeEvent = 0x04;
constexpr uint8_t kPacketTypeAcl = 0x02;
constexpr uint8_t kEventLeMeta = 0x3E;
constexpr uint8_t kEventVendor = 0xFF;
constexpr uint8_t kEventCompletedPackets = 0x13;
constexpr uint8_t kSubeventConnectionComplete = 0x01;
constexpr uint8_t kSubeventEnhancedConnectionComplete = 0x0A;
constexpr uint8_t kSubeventDataLengthChange = 0x07;
constexpr uint8_t kSubeventPhyUpdateComplete = 0x0C;
// The vendor event that tells the host of a connection to its advertising: FF 05 55 00 00, handle.
constexpr uint8_t kVendorConnectionCode = 0x55;
// The peer of an advertising chip, as its standard connection events describe it: role
// peripheral, a public address, and the link timing le_tx_test asks for.
constexpr uint8_t kRolePeripheral = 0x01;
constexpr uint8_t kPeerAddressType = 0x00;
constexpr uint8_t kAdvertisingPeerAddress[] = {0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
constexpr uint8_t kAdvertisingLinkTiming[] = {0x10, 0x00, 0x00, 0x00, 0x0A, 0x00};
// Local and peer resolvable private addresses of LE Enhanced Connection Complete: none in use.
constexpr size_t kPrivateAddressBytes = 12;
// The peer connects this long after advertising starts, or after LE Create Connection.
constexpr uint32_t kPeerConnectDelayMs = 50;
// The peer starts its stream this long after connecting: a host that pauses a second after the
// connection event still sees the stream arrive while it counts.
constexpr uint32_t kStreamStartDelayMs = 1500;
// ACL packet header: handle with the packet-boundary flag "first automatically flushable".
constexpr uint16_t kAclFirstFlushable = 0x2000;
constexpr uint16_t kHandleMask = 0x0FFF;
// Another connection's handle with the same low byte, and how often its packets come.
constexpr uint16_t kOtherHandleOffset = 0x0100;
constexpr uint32_t kOtherHandleEvery = 4;
// Data length the link settles on, reported in LE Data Length Change.
constexpr uint16_t kMaxOctets = 251;
constexpr uint16_t kMaxTimeUs = 2120;
// LE Create Connection parameters: the peer address type and address stand at 5 to 11; the
// interval maximum, latency and supervision timeout at 15 to 20.
constexpr size_t kCreateConnectionParams = 25;
constexpr size_t kPeerAddressFrom = 5;
constexpr size_t kPeerAddressEnd = 12;
constexpr size_t kLinkTimingFrom = 15;
constexpr size_t kLinkTimingEnd = 21;
// PHY numbers, and their bits in the TX_PHYS and RX_PHYS masks.
constexpr uint8_t kLePhy1M = 1;
constexpr uint8_t kLePhy2M = 2;
constexpr uint8_t kLePhyCoded = 3;
constexpr uint8_t kPhyBit1M = 0x01;
constexpr uint8_t kPhyBit2M = 0x02;
constexpr uint8_t kPhyBitCoded = 0x04;
constexpr uint8_t kPhyMaskAll = 0x07;
// ALL_PHYS bits: the host has no preference for TX, for RX.
constexpr uint8_t kAllPhysAnyTx = 0x01;
constexpr uint8_t kAllPhysAnyRx = 0x02;
constexpr size_t kAclHeaderBytes = 5;

using Bytes = std::vector<uint8_t>;

CommandOutcome Status(uint8_t nStatus) {
  CommandOutcome outcome;
  outcome.nStatus = nStatus;
  return outcome;
}

CommandOutcome Invalid() { return Status(kHciStatusInvalidParameters); }

void AppendUint16(Bytes& arBytes, uint16_t nValue) {
  arBytes.push_back(static_cast<uint8_t>(nValue & 0xFF));
  arBytes.push_back(static_cast<uint8_t>(nValue >> 8));
}

// 04 3E 0B 07, handle, max TX octets and time, max RX octets and time.
Bytes DataLengthChangeEvent() {
  Bytes arEvent = {kPacketTypeEvent, kEventLeMeta, 0x0B, kSubeventDataLengthChange};
  AppendUint16(arEvent, ChipRadio::kConnectionHandle);
  for (int i = 0; i < 2; ++i) {
    AppendUint16(arEvent, kMaxOctets);
    AppendUint16(arEvent, kMaxTimeUs);
  }
  return arEvent;
}

// 04 3E 13 01, status 00, handle, role 00 (central), peer address type and address, interval,
// latency, supervision timeout (from the command), clock accuracy 00.
Bytes ConnectionCompleteEvent(const uint8_t* pParams) {
  Bytes arEvent = {kPacketTypeEvent, kEventLeMeta, 0x13, kSubeventConnectionComplete, 0x00};
  AppendUint16(arEvent, ChipRadio::kConnectionHandle);
  arEvent.push_back(0x00);
  arEvent.insert(arEvent.end(), pParams + kPeerAddressFrom, pParams + kPeerAddressEnd);
  arEvent.insert(arEvent.end(), pParams + kLinkTimingFrom, pParams + kLinkTimingEnd);
  arEvent.push_back(0x00);
  return arEvent;
}

// How the advertising chip announces the peer's connection, as its settings say.
Bytes AdvertisingConnectionEvent(ConnectionAnnouncement eAnnouncement) {
  if (eAnnouncement == ConnectionAnnouncement::kVendor) {
    Bytes arEvent = {kPacketTypeEvent, kEventVendor, 0x05, kVendorConnectionCode, 0x00, 0x00};
    AppendUint16(arEvent, ChipRadio::kConnectionHandle);
    return arEvent;
  }
  const bool bEnhanced = eAnnouncement == ConnectionAnnouncement::kLeEnhancedConnectionComplete;
  // 04 3E, length, subevent, status 00, handle, role, peer address type and address, [local and
  // peer private addresses,] interval, latency, supervision timeout, clock accuracy 00.
  Bytes arEvent = {kPacketTypeEvent, kEventLeMeta, 0x00,
                   bEnhanced ? kSubeventEnhancedConnectionComplete : kSubeventConnectionComplete, 0x00};
  AppendUint16(arEvent, ChipRadio::kConnectionHandle);
  arEvent.push_back(kRolePeripheral);
  arEvent.push_back(kPeerAddressType);
  arEvent.insert(arEvent.end(), std::begin(kAdvertisingPeerAddress), std::end(kAdvertisingPeerAddress));
  if (bEnhanced) {
    arEvent.insert(arEvent.end(), kPrivateAddressBytes, 0x00);
  }
  arEvent.insert(arEvent.end(), std::begin(kAdvertisingLinkTiming), std::end(kAdvertisingLinkTiming));
  arEvent.push_back(0x00);
  arEvent[2] = static_cast<uint8_t>(arEvent.size() - 3);
  return arEvent;
}

// The fastest PHY a preference mask allows; the current one when it allows none.
uint8_t ChoosePhy(uint8_t nMask, uint8_t nCurrent) {
  if ((nMask & kPhyBit2M) != 0) {
    return kLePhy2M;
  }
  if ((nMask & kPhyBit1M) != 0) {
    return kLePhy1M;
  }
  return (nMask & kPhyBitCoded) != 0 ? kLePhyCoded : nCurrent;
}

Bytes AclPacket(uint16_t nHandle, uint32_t nBytes, uint32_t nSeed) {
  Bytes arPacket = {kPacketTypeAcl};
  AppendUint16(arPacket, static_cast<uint16_t>(nHandle | kAclFirstFlushable));
  AppendUint16(arPacket, static_cast<uint16_t>(nBytes));
  for (uint32_t i = 0; i < nBytes; ++i) {
    arPacket.push_back(static_cast<uint8_t>(nSeed + i));
  }
  return arPacket;
}

}  // namespace

// Parameters: none. Return: LE ACL data length (2), LE ACL packet count (1).
CommandOutcome HandleLeReadBufferSize(ChipCore& core, const uint8_t*, size_t nParams) {
  if (nParams != 0) {
    return Invalid();
  }
  CommandOutcome outcome;
  AppendUint16(outcome.arReturn, core.radio.settings.nLeAclLength);
  outcome.arReturn.push_back(core.radio.settings.nLeAclCount);
  return outcome;
}

// Parameters: enable (1). Enabling brings the peer: connection event (vendor or standard, as
// the settings say), data length change, then the peer's data stream.
CommandOutcome HandleLeSetAdvertisingEnable(ChipCore& core, const uint8_t* pParams, size_t nParams) {
  if (nParams != 1 || pParams[0] > 1) {
    return Invalid();
  }
  ChipRadio& radio = core.radio;
  const bool bStart = pParams[0] == 1 && !radio.bAdvertising && !radio.bConnected;
  radio.bAdvertising = pParams[0] == 1;
  CommandOutcome outcome;
  if (!bStart || !radio.settings.bPeer) {
    return outcome;
  }
  radio.bAdvertising = false;  // a connection ends advertising
  radio.bConnected = true;
  outcome.arFollowUps.push_back({AdvertisingConnectionEvent(radio.settings.eAnnouncement), kPeerConnectDelayMs});
  outcome.arFollowUps.push_back({DataLengthChangeEvent(), 0});
  ChipScheduledOutputs arStream = PeerDataStream(radio.settings);
  if (!arStream.empty()) {
    arStream.front().nDelayMs = kStreamStartDelayMs;
  }
  outcome.arFollowUps.insert(outcome.arFollowUps.end(), arStream.begin(), arStream.end());
  return outcome;
}

// Parameters (25): scan interval (2), scan window (2), filter policy, peer address type, peer
// address (6), own address type, interval min and max (2 each), latency (2), timeout (2), CE
// length min and max (2 each). Answered by Command Status; the peer's LE Connection Complete and
// a data length change follow when there is a peer.
CommandOutcome HandleLeCreateConnection(ChipCore& core, const uint8_t* pParams, size_t nParams) {
  if (nParams != kCreateConnectionParams) {
    return Invalid();
  }
  if (core.radio.bConnected) {
    return Status(kHciStatusCommandDisallowed);
  }
  CommandOutcome outcome;
  if (!core.radio.settings.bPeer) {
    return outcome;  // the chip goes on trying; no peer ever answers
  }
  core.radio.bConnected = true;
  outcome.arFollowUps.push_back({ConnectionCompleteEvent(pParams), kPeerConnectDelayMs});
  outcome.arFollowUps.push_back({DataLengthChangeEvent(), 0});
  return outcome;
}

// Parameters: handle (2), TX octets (2), TX time (2). Return: the handle.
CommandOutcome HandleLeSetDataLength(ChipCore& core, const uint8_t* pParams, size_t nParams) {
  uint16_t nHandle = 0;
  if (nParams != 6 || !ReadUint16LE(pParams, nParams, 0, nHandle)) {
    return Invalid();
  }
  if (!core.radio.bConnected || nHandle != ChipRadio::kConnectionHandle) {
    return Status(kHciStatusUnknownConnection);
  }
  CommandOutcome outcome;
  AppendUint16(outcome.arReturn, nHandle);
  return outcome;
}

// Parameters (7): handle (2), ALL_PHYS, TX_PHYS, RX_PHYS, PHY options (2). Answered by Command
// Status; LE PHY Update Complete (04 3E 06 0C, status, handle, TX PHY, RX PHY) follows.
CommandOutcome HandleLeSetPhy(ChipCore& core, const uint8_t* pParams, size_t nParams) {
  uint16_t nHandle = 0;
  if (nParams != 7 || !ReadUint16LE(pParams, nParams, 0, nHandle) || (pParams[3] & ~kPhyMaskAll) != 0 ||
      (pParams[4] & ~kPhyMaskAll) != 0) {
    return Invalid();
  }
  if (!core.radio.bConnected || nHandle != ChipRadio::kConnectionHandle) {
    return Status(kHciStatusUnknownConnection);
  }
  const bool bAnyTx = (pParams[2] & kAllPhysAnyTx) != 0;
  const bool bAnyRx = (pParams[2] & kAllPhysAnyRx) != 0;
  core.radio.nTxPhy = bAnyTx ? core.radio.nTxPhy : ChoosePhy(pParams[3], core.radio.nTxPhy);
  core.radio.nRxPhy = bAnyRx ? core.radio.nRxPhy : ChoosePhy(pParams[4], core.radio.nRxPhy);
  CommandOutcome outcome;
  Bytes arEvent = {kPacketTypeEvent, kEventLeMeta, 0x06, kSubeventPhyUpdateComplete, 0x00};
  AppendUint16(arEvent, nHandle);
  arEvent.push_back(core.radio.nTxPhy);
  arEvent.push_back(core.radio.nRxPhy);
  outcome.arFollowUps.push_back({arEvent, 0});
  return outcome;
}

ChipScheduledOutputs ReceiveHostAclData(ChipCore& core, const std::vector<uint8_t>& arPacket) {
  ChipRadio& radio = core.radio;
  if (arPacket.size() < kAclHeaderBytes || !radio.bConnected) {
    return {};
  }
  const uint16_t nHandle = ReadUint16LE(arPacket.data() + 1) & kHandleMask;
  const size_t nLength = arPacket.size() - kAclHeaderBytes;
  if (nHandle != ChipRadio::kConnectionHandle || nLength > radio.settings.nLeAclLength) {
    return {};
  }
  ++radio.nHostAclPackets;
  if (radio.nCompletedReported >= radio.settings.nCompletedLimit) {
    return {};
  }
  ++radio.nCompletedReported;
  // 04 13 05 01, handle, 1 packet: one report per packet, as soon as it has gone out.
  Bytes arEvent = {kPacketTypeEvent, kEventCompletedPackets, 0x05, 0x01};
  AppendUint16(arEvent, nHandle);
  AppendUint16(arEvent, 1);
  return {{arEvent, 0}};
}

ChipScheduledOutputs PeerDataStream(const ChipRadioSettings& settings) {
  ChipScheduledOutputs arStream;
  for (uint32_t i = 0; i < settings.nStreamPackets; ++i) {
    arStream.push_back({AclPacket(ChipRadio::kConnectionHandle, settings.nStreamBytes, i), settings.nStreamIntervalMs});
    if ((i + 1) % kOtherHandleEvery == 0) {
      const uint16_t nOther = ChipRadio::kConnectionHandle + kOtherHandleOffset;
      arStream.push_back({AclPacket(nOther, settings.nStreamBytes, i), 0});
    }
  }
  return arStream;
}
