#include "rolkan/le_throughput_tx.h"

#include <algorithm>
#include <iterator>

#include "formats/byte_fields.h"
#include "platform/clock.h"
#include "rolkan/hci_exchange.h"
#include "rolkan/rolkan_output.h"

namespace {

constexpr int kResult = 0;

// LE Create Connection (0D 20 19): scan interval and window 0x0010, filter policy 00, peer
// address type 00, the peer address, own address type 00, connection interval 0x0010 to 0x0010,
// latency 0, supervision timeout 0x000A, CE length 0 to 0.
constexpr uint8_t kCreateConnectionHead[] = {0x0D, 0x20, 0x19, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00};
constexpr uint8_t kCreateConnectionTail[] = {0x00, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00,
                                             0x0A, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr size_t kCreateConnectionBytes = sizeof kCreateConnectionHead + kBdAddrBytes + sizeof kCreateConnectionTail;
constexpr uint8_t kCreateConnectionStatus[] = {0x04, 0x0F, 0x04, 0x00, 0x01, 0x0D, 0x20};
// The connection needs time before its LE Connection Complete is worth reading.
constexpr uint32_t kConnectionPauseMs = 3000;
// LE Connection Complete: 04 3E 13 01, status, handle (2), ...; 22 bytes.
constexpr uint8_t kConnectionCompletePrefix[] = {0x04, 0x3E, 0x13, 0x01};
constexpr size_t kConnectionCompleteBytes = 22;
constexpr size_t kConnectionStatusAt = 4;
constexpr size_t kConnectionHandleAt = 5;
// LE Set Data Length (22 20 06): handle, TxOctets 0x00FB, TxTime 0x4290.
constexpr uint16_t kTxOctets = 0x00FB;
constexpr uint16_t kTxTime = 0x4290;
constexpr uint8_t kSetDataLengthCompletePrefix[] = {0x04, 0x0E, 0x06, 0x01, 0x22, 0x20, 0x00};
// LE Set PHY (32 20 07): handle, ALL_PHYS 0, TX_PHYS and RX_PHYS 2 (LE 2M), PHY_options 0.
constexpr uint8_t kAllPhys = 0x00;
constexpr uint8_t kPhyLe2M = 0x02;
constexpr uint8_t kSetPhyStatus[] = {0x04, 0x0F, 0x04, 0x00, 0x01, 0x32, 0x20};
constexpr uint32_t kAfterSetPhyPauseMs = 500;
// 01 02 20 00: LE Read Buffer Size, answered 04 0E 07 01 02 20 00, length (2), count (1).
constexpr uint8_t kReadBufferSize[] = {0x01, 0x02, 0x20, 0x00};
constexpr uint8_t kReadBufferSizeCompletePrefix[] = {0x04, 0x0E, 0x07, 0x01, 0x02, 0x20, 0x00};
constexpr size_t kReadBufferSizeCompleteBytes = 10;
constexpr size_t kAclLengthAt = 7;
constexpr size_t kAclCountAt = 9;
// Number Of Completed Packets for one handle: 04 13 05 01, handle (2), count (2).
constexpr uint8_t kCompletedPacketsPrefix[] = {0x04, 0x13, 0x05, 0x01};
constexpr size_t kCompletedPacketsBytes = 8;
constexpr size_t kCompletedHandleAt = 4;
constexpr size_t kCompletedCountAt = 6;
// How long to wait for credits once they are used up: the chip frees a buffer within a few
// connection events, and sending without one would overrun its buffers.
constexpr uint32_t kCreditWaitMs = 2000;
// The last packets must have left the port before the clock stops.
constexpr uint32_t kDrainWaitMs = 2000;
constexpr uint8_t kPacketTypeAcl = 0x02;
constexpr int kAlphabetLetters = 26;
constexpr double kBitsPerByte = 8.0;

// Steps 1 and 2: the connection handle, or 0 when no connection was made. bCommandAccepted
// tells whether the chip took the Create Connection command at all.
uint16_t Connect(CHciExchange& hci, const RolkanArguments& args, bool& bCommandAccepted) {
  uint8_t arCommand[kCreateConnectionBytes];
  uint8_t* pAt = std::copy(std::begin(kCreateConnectionHead), std::end(kCreateConnectionHead), arCommand);
  ReadBdAddrText(args.strBdAddr, pAt);
  std::copy(std::begin(kCreateConnectionTail), std::end(kCreateConnectionTail), pAt + kBdAddrBytes);
  bCommandAccepted =
      hci.SendCommandAndCheck(arCommand, sizeof arCommand, kCreateConnectionStatus, sizeof kCreateConnectionStatus);
  if (!bCommandAccepted) {
    RolkanPrint("Create LE Connection command failed \n");
    return 0;
  }
  hci.Pause(kConnectionPauseMs);
  const size_t nRead = hci.ReadEvent();
  const uint8_t* pReply = hci.EventBuffer();
  uint16_t nHandle = 0;
  if (nRead == kConnectionCompleteBytes &&
      ReplyStartsWith(pReply, nRead, kConnectionCompletePrefix, sizeof kConnectionCompletePrefix) &&
      pReply[kConnectionStatusAt] == 0x00) {
    nHandle = ReadUint16LE(pReply + kConnectionHandleAt);
  }
  hci.ReadEvent();
  return nHandle;
}

// Steps 3 and 4: data length and PHY for the connection.
void SetDataLengthAndPhy(CHciExchange& hci, uint16_t nHandle) {
  uint8_t arDataLength[] = {0x22, 0x20, 0x06, 0, 0, 0, 0, 0, 0};
  WriteUint16LE(arDataLength + 3, nHandle);
  WriteUint16LE(arDataLength + 5, kTxOctets);
  WriteUint16LE(arDataLength + 7, kTxTime);
  uint8_t arExpected[sizeof kSetDataLengthCompletePrefix + 2];
  std::copy(std::begin(kSetDataLengthCompletePrefix), std::end(kSetDataLengthCompletePrefix), arExpected);
  WriteUint16LE(arExpected + sizeof kSetDataLengthCompletePrefix, nHandle);
  if (hci.SendCommandAndCheck(arDataLength, sizeof arDataLength, arExpected, sizeof arExpected)) {
    RolkanPrint("LE Set data len success \n");
  }

  uint8_t arSetPhy[] = {0x32, 0x20, 0x07, 0, 0, kAllPhys, kPhyLe2M, kPhyLe2M, 0x00, 0x00};
  WriteUint16LE(arSetPhy + 3, nHandle);
  RolkanPrint("Sending set LE PHY command :\n");
  PrintHex(arSetPhy, sizeof arSetPhy);
  if (hci.SendCommandAndCheck(arSetPhy, sizeof arSetPhy, kSetPhyStatus, sizeof kSetPhyStatus)) {
    RolkanPrint("Set Phy Success \n");
    hci.Pause(kAfterSetPhyPauseMs);
    hci.ReadEvent();
  }
}

// Step 6: the chip's LE ACL data length and packet count, both 0 when the reply is not right.
void ReadLeBufferSize(CHciExchange& hci, uint16_t& nLength, uint8_t& nCount) {
  RolkanPrint("Sending read LE BUffer size Command :\n");
  PrintHex(kReadBufferSize, sizeof kReadBufferSize);
  hci.Transmit(kReadBufferSize, sizeof kReadBufferSize);
  const size_t nRead = hci.ReadEvent();
  const uint8_t* pReply = hci.EventBuffer();
  nLength = 0;
  nCount = 0;
  if (nRead == kReadBufferSizeCompleteBytes &&
      ReplyStartsWith(pReply, nRead, kReadBufferSizeCompletePrefix, sizeof kReadBufferSizeCompletePrefix)) {
    nLength = ReadUint16LE(pReply + kAclLengthAt);
    nCount = pReply[kAclCountAt];
  }
}

// Reads replies until a Number Of Completed Packets for the handle gives credits, for at most
// kCreditWaitMs. Returns the credits given (0 when none came).
uint32_t WaitForCredits(CHciExchange& hci, uint16_t nHandle) {
  const uint32_t nStart = GetMillisecondTimer();
  do {
    const size_t nRead = hci.ReadPacket();
    const uint8_t* pReply = hci.EventBuffer();
    if (nRead == kCompletedPacketsBytes &&
        ReplyStartsWith(pReply, nRead, kCompletedPacketsPrefix, sizeof kCompletedPacketsPrefix) &&
        ReadUint16LE(pReply + kCompletedHandleAt) == nHandle) {
      const uint16_t nCredits = ReadUint16LE(pReply + kCompletedCountAt);
      if (nCredits > 0) {
        return nCredits;
      }
    }
  } while (!hci.PortGone() && GetMillisecondTimer() - nStart < kCreditWaitMs);
  return 0;
}

}  // namespace

size_t BuildAclTestPacket(uint16_t nHandle, size_t nPayload, uint8_t arPacket[kAclPacketBufferBytes]) {
  nPayload = std::min(nPayload, kMaxAclPayloadBytes);
  arPacket[0] = kPacketTypeAcl;
  WriteUint16LE(arPacket + 1, nHandle);
  WriteUint16LE(arPacket + 3, static_cast<uint16_t>(nPayload));
  for (size_t i = 0; i < nPayload; ++i) {
    arPacket[kAclHeaderBytes + i] = static_cast<uint8_t>('A' + i % kAlphabetLetters);
  }
  return kAclHeaderBytes + nPayload;
}

size_t AclTestPayloadLength(int nRequested, uint16_t nChipLength) {
  if (nRequested <= 0) {
    return 0;
  }
  return std::min({static_cast<size_t>(nRequested), size_t{nChipLength}, kMaxAclPayloadBytes});
}

int RunLeTxTest(CHciExchange& hci, const RolkanArguments& args) {
  if (!OpenCommandPort(hci, args)) {
    return kResult;
  }
  bool bCommandAccepted = false;
  const uint16_t nHandle = Connect(hci, args, bCommandAccepted);
  if (bCommandAccepted) {
    SetDataLengthAndPhy(hci, nHandle);
  }
  if (nHandle == 0) {
    RolkanPrint("Connection Failed \n");
    return kResult;
  }
  RolkanPrintf("Connection Handle 0x%x \n", nHandle);

  uint16_t nChipLength = 0;
  uint8_t nChipCount = 0;
  ReadLeBufferSize(hci, nChipLength, nChipCount);
  RolkanPrintf("ACL Packet size %d Total Max Packet %d \n", nChipLength, nChipCount);
  if (nChipLength == 0 || nChipCount == 0) {
    // Without buffers to fill there is nothing to measure; sending would only overrun the chip.
    RolkanPrint("No LE ACL data buffers reported, nothing sent \n");
    return kResult;
  }
  const size_t nPayload = AclTestPayloadLength(args.nPacketLength, nChipLength);
  uint8_t arPacket[kAclPacketBufferBytes];
  const size_t nPacketBytes = BuildAclTestPacket(nHandle, nPayload, arPacket);
  uint32_t nCredits = nChipCount;
  const uint32_t nStart = GetMillisecondTimer();
  int nSent = 0;
  while (nSent < args.nRepeatCount) {
    RolkanPrint(".");
    hci.Transmit(arPacket, nPacketBytes);
    ++nSent;
    if (--nCredits == 0) {
      nCredits = WaitForCredits(hci, nHandle);
      if (nCredits == 0 && nSent < args.nRepeatCount) {
        RolkanPrintf("\nNo credits from the chip within %u ms, stopped after %d packets \n", kCreditWaitMs, nSent);
        break;
      }
    }
  }
  hci.WaitForTransmitComplete(kDrainWaitMs);
  const uint32_t nElapsedMs = GetMillisecondTimer() - nStart;
  // The timer counts whole milliseconds; a faster run is rated over one.
  const double dRate =
      static_cast<double>(nSent) * static_cast<double>(nPayload) * kBitsPerByte / std::max<uint32_t>(nElapsedMs, 1);
  RolkanPrintf("\n %02lf kbps time %ld", dRate, static_cast<long>(nElapsedMs));
  return kResult;
}
