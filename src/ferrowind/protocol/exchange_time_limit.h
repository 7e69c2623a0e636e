// Time limits that follow the line: an exchange may wait for the chip's own time, stretched by
// DL_TIMEOUT_MULTIPLIER, plus the time its bytes need on the line at the connection's rate. A
// 251-byte read-back takes over a quarter of a second at 9600 baud before the chip's 100 ms even
// start, so a fixed limit would fail it by arithmetic.
#pragma once

#include <cstdint>

class CSerialConnector;

// Bits a byte takes on the line: a start bit, eight data bits and a stop bit.
constexpr uint32_t kLineBitsPerByte = 10;

// Milliseconds nBytes take at nBaudRate bits per second, with a quarter more for a parity bit, a
// second stop bit and gaps between bytes, rounded up; saturates. 0 when the rate is 0.
uint32_t LineTimeMs(uint32_t nBytes, uint32_t nBaudRate);

// nBaseMs x DL_TIMEOUT_MULTIPLIER, plus the line time of nLineBytes (sent and expected back) at
// the connector's BAUDRATE (none without a connector or a rate); saturates.
uint32_t ExchangeTimeLimitMs(uint32_t nBaseMs, const CSerialConnector* pConnector, uint32_t nLineBytes);
