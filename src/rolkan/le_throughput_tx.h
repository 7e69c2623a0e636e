// le_tx_test, the sending side of the LE throughput test: connect to the peer's address, set
// data length and PHY, read the chip's LE buffer limits, send ACL packets paced by the chip's
// Number Of Completed Packets credits, print the rate. Always returns 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rolkan/command_arguments.h"

// The ACL packet buffer: 0x02, handle (2), payload length (2), payload.
constexpr size_t kAclPacketBufferBytes = 1200;
constexpr size_t kAclHeaderBytes = 5;
constexpr size_t kMaxAclPayloadBytes = kAclPacketBufferBytes - kAclHeaderBytes;

// Builds the packet for nHandle with nPayload bytes (at most kMaxAclPayloadBytes) of the letters
// A to Z, repeated from A after Z. Returns its length (nPayload + 5).
size_t BuildAclTestPacket(uint16_t nHandle, size_t nPayload, uint8_t arPacket[kAclPacketBufferBytes]);

// The payload length: the requested length, cut to the chip's LE ACL data length and to the
// packet buffer; negative requests give 0.
size_t AclTestPayloadLength(int nRequested, uint16_t nChipLength);

int RunLeTxTest(CHciExchange& hci, const RolkanArguments& args);
