// Sending one NCI packet in chunks and collecting the chip's reply packets, for buses that take
// only short NCI packets. The packet's own 4-byte header is replaced by one per chunk
// (10 3F 2E len on all chunks but the last, 10 2F 2E len on the last); the replies are taken one
// NCI packet at a time into a sequence buffer in which the expected bytes are looked for.
#pragma once

#include <cstdint>
#include <string>

#include "ferrowind/engine/download_log.h"
#include "transport/serial_connector.h"

struct ChunkedTransferSettings {
  uint32_t nMaxPayloadSize = 255;  // payload bytes per chunk; 0 and values above 255 mean 255
  uint32_t nRxMaxTries = 200;      // receive attempts
  uint32_t nTxPauseMs = 50;        // pause between transmitted chunks
  uint32_t nRxPauseMs = 50;        // longest wait for new bytes between receive attempts
};

// Reply packets come in this buffer (one NCI packet is at most 4 + 255 bytes)...
constexpr uint32_t kChunkRxBufferSize = 272;
// ...and are collected in this one; packets that no longer fit are dropped (and logged).
constexpr uint32_t kChunkSequenceBufferSize = 2048;

// Sends the payload of pTxData (everything behind its first 4 bytes) in chunks, then makes up
// to nRxMaxTries receive attempts, each taking at most one complete reply packet, until the
// collected packets contain the expected bytes. True when they do. Stops at the first transmit
// or receive error, whose text goes to strError (cleared first); running out of attempts leaves
// strError empty. With a sink every step is logged as a message.
bool ChunkedTxRx(CSerialConnector& connector, const uint8_t* pTxData, uint32_t nTxNumBytes,
                 const uint8_t* pRxDataExpected, uint32_t nRxExpectedNumBytes, const ChunkedTransferSettings& settings,
                 std::string& strError, CMessageLogSink* pSink);
