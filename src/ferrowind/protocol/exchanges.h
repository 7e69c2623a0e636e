// The command exchanges with the chip: send one command packet (behind the connector's transmit
// prefix) and wait until the expected reply lies among the received bytes or the time limit
// passes. Every chip command of the loader goes through these. They take no lock: a caller that
// shares the connector with another thread holds the downloader's device lock around them.
//
// Common to the exchanges: the time limit is scaled by DL_TIMEOUT_MULTIPLIER and grows by the
// time the packet and the expected reply need on the line at the connection's rate; strError is
// cleared first and on failure holds the receive error ("RxOverflow", "RxUnknownError", ...)
// or stays empty for a timeout, which the caller words. An HCI command that the chip refuses
// (its Command Complete or Command Status with a status other than 0) ends the wait at once, as
// does a device that goes away; both fail with strError empty, like a timeout, and *pCause
// (when given) receives a line that says why ("The chip refused command 0xFC4C with status
// 0x12 (Invalid HCI Command Parameters)"), for the caller to put before its own error line;
// *pCause is empty otherwise. With a sink the packets are logged as messages, without one to
// the log file only. Each exchange starts with an empty receive buffer: bytes that came before
// it are read and searched too, and a reply after the limit is left for the next exchange.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ferrowind/engine/download_log.h"
#include "ferrowind/protocol/buffer_search.h"
#include "ferrowind/protocol/receive_buffer.h"
#include "transport/serial_connector.h"

// Receive buffers of the exchanges: replies are short, except a Read RAM of up to 255 bytes.
constexpr uint32_t kExchangeRxBufferSize = 128;
constexpr uint32_t kReadReplyRxBufferSize = 512;
// How long an exchange without an expected reply waits for its bytes to leave (before the
// multiplier; the packet's line time comes on top).
constexpr uint32_t kTransmitCompleteLimitMs = 10000;

// True when the expected bytes arrived; without expected bytes (null or length 0), the result of
// the connector's wait for the transmission to complete. An expected reply longer than the
// receive buffer fails at once with a text. *pSilent (when given) tells whether not one byte
// came back while waiting for the reply (false when no reply was awaited).
bool SendCommandAndWaitForCompletion(CSerialConnector* pConnector, const uint8_t* pTxData, uint32_t nTxBytes,
                                     const uint8_t* pRxExpected, uint32_t nRxExpectedNumBytes, uint32_t nTimeoutMs,
                                     std::string& strError, CMessageLogSink* pSink, std::string* pCause = nullptr,
                                     bool* pSilent = nullptr);

// The same with a pattern (negative entries match any byte). Without command bytes nothing is
// sent; without a pattern it returns true right after sending.
bool SendCommandAndWaitForCompletionWithRxPatternMatch(CSerialConnector* pConnector, const uint8_t* pTxData,
                                                       uint32_t nTxBytes, const PatternEntry* pPattern,
                                                       uint32_t nRxExpectedNumBytes, uint32_t nTimeoutMs,
                                                       std::string& strError, CMessageLogSink* pSink,
                                                       std::string* pCause = nullptr);

// For replies that carry data: pReply holds the expected header (nHeaderBytes) and has room for
// nReplyCapacity bytes. True once the header has arrived with at least nMinTotalBytes counted
// from its first byte; everything received behind the header is then copied behind the header
// in pReply, as far as nReplyCapacity allows. Without a header it returns true right after
// sending. A minimum beyond the 512-byte receive buffer fails at once with a text.
bool SendCommandAndReadReply(CSerialConnector* pConnector, const uint8_t* pTxData, uint32_t nTxBytes, uint8_t* pReply,
                             uint32_t nHeaderBytes, uint32_t nMinTotalBytes, uint32_t nReplyCapacity,
                             uint32_t nTimeoutMs, std::string& strError, CMessageLogSink* pSink,
                             std::string* pCause = nullptr);

// The packet as it goes on the wire: the connector's transmit prefix (if any), then the command.
std::vector<uint8_t> PrefixedPacket(const CSerialConnector& connector, const uint8_t* pTxData, uint32_t nTxBytes);
// True when the connector puts a prefix in front of every packet (the UART does, USB does not).
bool HasTransmitPrefix(const CSerialConnector& connector);

// Drains what the chip sent unasked, 64 bytes at a time, logging "Clearing Rx FIFO of bytes: "
// and the bytes for each read that returned some, until a read returns none. Returns the
// connector's error text.
std::string ClearRxFifo(CSerialConnector& connector, CMessageLogSink* pSink);
