/*
 * Runs the radio's LE test commands and the vendor carrier command. Each Run function opens the
 * command port, builds one HCI command packet from the arguments, sends it with a dump through
 * Exchange, and compares the event read back against a fixed Command Complete. RunLeTestEnd also
 * takes the received packet count out of its reply. The receiver and transmitter tests leave the
 * radio running, so a separate le_test_end run is needed to stop them.
 */
#include "rolkan/le_test_mode.h"

#include <algorithm>
#include <iterator>

#include "formats/byte_fields.h"
#include "rolkan/hci_exchange.h"
#include "rolkan/rolkan_output.h"

namespace {

// Rolkan's result convention: 1 is success and 0 failure, the reverse of a usual process exit
// status.
constexpr int kSuccess = 1;
constexpr int kFailure = 0;

// 01 1D 20 01, channel: LE Receiver Test.
constexpr uint8_t kReceiverTestComplete[] = {0x04, 0x0E, 0x04, 0x01, 0x1D, 0x20, 0x00};
// 01 1E 20 03, channel, data length, payload pattern: LE Transmitter Test.
constexpr uint8_t kTransmitterTestComplete[] = {0x04, 0x0E, 0x04, 0x01, 0x1E, 0x20, 0x00};
// 01 1F 20 00: LE Test End, answered with the received packet count (2, little-endian).
constexpr uint8_t kTestEnd[] = {0x01, 0x1F, 0x20, 0x00};
// The first seven bytes of the reply, ending with status 00; the two count bytes follow at offset
// 7.
constexpr uint8_t kTestEndCompletePrefix[] = {0x04, 0x0E, 0x06, 0x01, 0x1F, 0x20, 0x00};
// The count must have arrived whole: a shorter reply would print bytes of an older one.
constexpr size_t kTestEndCompleteBytes = sizeof kTestEndCompletePrefix + 2;
// 01 14 FC 07 and seven parameters: the vendor carrier command.
constexpr uint8_t kCarrierComplete[] = {0x04, 0x0E, 0x04, 0x01, 0x14, 0xFC, 0x00};
// Carrier on: 00, channel, mode, 03, 08, power (signed), 00. Off: 01 02 00 00 00 00 00.
constexpr uint8_t kCarrierOnFlag = 0x00;
// Positions 3 and 4 of the carrier-on parameters, sent unchanged on every carrier-on.
constexpr uint8_t kCarrierOnFixed3 = 0x03;
constexpr uint8_t kCarrierOnFixed4 = 0x08;
// Seven bytes like the on parameters, so either set fills exactly the seven slots that the length
// byte 07 announces.
constexpr uint8_t kCarrierOff[] = {0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00};

// Sends the packet with its dump and reads the reply; its length in nRead.
size_t Exchange(CHciExchange& hci, const uint8_t* pPacket, size_t nPacket) {
  RolkanPrint("Sending HCI Command:\n");
  PrintHex(pPacket, nPacket);
  hci.Transmit(pPacket, nPacket);
  return hci.ReadEvent();
}

// Sends the packet and says whether the reply equals pExpected.
bool ExchangeAndMatch(CHciExchange& hci, const uint8_t* pPacket, size_t nPacket, const uint8_t* pExpected,
                      size_t nExpected) {
  // The whole reply must equal the expected event, so a Command Complete with a non-zero status
  // fails.
  const size_t nRead = Exchange(hci, pPacket, nPacket);
  return ReplyEquals(hci.EventBuffer(), nRead, pExpected, nExpected);
}

}  // namespace

int RunLeReceiverTest(CHciExchange& hci, const RolkanArguments& args) {
  if (!OpenCommandPort(hci, args)) {
    return kFailure;
  }
  // The cast keeps only the low 8 bits of the channel: 300 (0x12C) would be sent as 0x2C.
  const uint8_t arPacket[] = {0x01, 0x1D, 0x20, 0x01, static_cast<uint8_t>(args.nChannel)};
  if (!ExchangeAndMatch(hci, arPacket, sizeof arPacket, kReceiverTestComplete, sizeof kReceiverTestComplete)) {
    return kFailure;
  }
  RolkanPrint("Success\n");
  RolkanPrint("LE Receiver Test running, to stop execute le_test_end\n");
  return kSuccess;
}

int RunLeTransmitterTest(CHciExchange& hci, const RolkanArguments& args) {
  if (!OpenCommandPort(hci, args)) {
    return kFailure;
  }
  const uint8_t arPacket[] = {0x01,
                              0x1E,
                              0x20,
                              0x03,
                              static_cast<uint8_t>(args.nChannel),
                              static_cast<uint8_t>(args.nDataLength),
                              static_cast<uint8_t>(args.nPayloadPattern)};
  if (!ExchangeAndMatch(hci, arPacket, sizeof arPacket, kTransmitterTestComplete, sizeof kTransmitterTestComplete)) {
    return kFailure;
  }
  RolkanPrint("Success\n");
  RolkanPrint("LE Transmitter Test running, to stop execute le_test_end\n");
  return kSuccess;
}

int RunLeTestEnd(CHciExchange& hci, const RolkanArguments& args) {
  if (!OpenCommandPort(hci, args)) {
    return kFailure;
  }
  // Exchange, not ExchangeAndMatch, because the reply ends with a count that no fixed event can
  // match.
  const size_t nRead = Exchange(hci, kTestEnd, sizeof kTestEnd);
  const uint8_t* pReply = hci.EventBuffer();
  // The length is checked as well as the prefix. A 7-byte reply with the right prefix fails
  // because 9 bytes are required.
  if (nRead < kTestEndCompleteBytes ||
      !ReplyStartsWith(pReply, nRead, kTestEndCompletePrefix, sizeof kTestEndCompletePrefix)) {
    return kFailure;
  }
  uint16_t nPackets = 0;
  // Little-endian at offset 7: the count bytes 34 12 give 0x1234, printed as 4660.
  ReadUint16LE(pReply, nRead, sizeof kTestEndCompletePrefix, nPackets);
  RolkanPrintf("Success num_packets_received %d\n", nPackets);
  return kSuccess;
}

int RunSetTxFrequencyArm(CHciExchange& hci, const RolkanArguments& args) {
  if (!OpenCommandPort(hci, args)) {
    return kFailure;
  }
  // Header 01 14 FC 07, then seven zero parameter bytes that are filled from offset 4 below.
  uint8_t arPacket[] = {0x01, 0x14, 0xFC, 0x07, 0, 0, 0, 0, 0, 0, 0};
  uint8_t* pParameters = arPacket + 4;
  if (args.bCarrierOn) {
    // The power goes through int8_t so a negative value is sent in two's complement: -4 becomes
    // FC.
    const uint8_t arOn[] = {kCarrierOnFlag,
                            static_cast<uint8_t>(args.nCarrierChannel),
                            static_cast<uint8_t>(args.nCarrierMode),
                            kCarrierOnFixed3,
                            kCarrierOnFixed4,
                            static_cast<uint8_t>(static_cast<int8_t>(args.nTxPower)),
                            0x00};
    std::copy(std::begin(arOn), std::end(arOn), pParameters);
  } else {
    std::copy(std::begin(kCarrierOff), std::end(kCarrierOff), pParameters);
  }
  // Both the on and the off packet expect the same Command Complete.
  if (!ExchangeAndMatch(hci, arPacket, sizeof arPacket, kCarrierComplete, sizeof kCarrierComplete)) {
    return kFailure;
  }
  RolkanPrint("Success\n");
  return kSuccess;
}
