// The LE connection of the virtual chip and its imagined peer: advertising brings the peer in,
// which announces itself with the vendor connection event (or, when asked, the standard LE
// Connection Complete or LE Enhanced Connection Complete) and streams ACL data; LE Create
// Connection reaches the peer, which answers with LE Connection Complete; ACL data from the host
// is taken and acknowledged with Number Of Completed Packets.
#pragma once

#include <vector>

#include "chipsim/chip_commands.h"

CommandOutcome HandleLeReadBufferSize(ChipCore& core, const uint8_t* pParams, size_t nParams);
CommandOutcome HandleLeSetAdvertisingEnable(ChipCore& core, const uint8_t* pParams, size_t nParams);
CommandOutcome HandleLeCreateConnection(ChipCore& core, const uint8_t* pParams, size_t nParams);
CommandOutcome HandleLeSetDataLength(ChipCore& core, const uint8_t* pParams, size_t nParams);
CommandOutcome HandleLeSetPhy(ChipCore& core, const uint8_t* pParams, size_t nParams);

// One ACL data packet from the host (02, handle and flags (2), length (2), data). Data for the
// connection that fits the chip's LE buffers is acknowledged, while the reports last; anything
// else is dropped without a word, as a controller drops data it cannot take.
ChipScheduledOutputs ReceiveHostAclData(ChipCore& core, const std::vector<uint8_t>& arPacket);

// The peer's data stream, as an advertising chip receives it once connected: the settings'
// packets for the connection, and after every fourth one a packet for another connection whose
// handle has the same low byte, which a receiver must not count.
ChipScheduledOutputs PeerDataStream(const ChipRadioSettings& settings);
