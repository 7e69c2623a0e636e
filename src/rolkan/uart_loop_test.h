// test_uart: a loop-back test of the UART link through the chip's local name. Each pass writes a
// 248-byte name carrying a pass counter and reads it back; the test runs until a name comes
// back different (or not at all), then dumps both and returns 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rolkan/command_arguments.h"

// 01 13 0C F8 (Write Local Name, 248 parameter bytes), the counter, then for positions 5 to 251
// the digit of the position's last decimal digit.
constexpr size_t kUartTestPacketBytes = 252;
void BuildUartTestPacket(uint8_t nCounter, uint8_t arPacket[kUartTestPacketBytes]);
// The counter after nCounter: it counts up and goes from 200 back to 1.
uint8_t NextUartTestCounter(uint8_t nCounter);
// True when a Read Local Name reply of nReply bytes is 255 bytes long and carries the name that
// the test packet wrote.
bool UartTestNameMatches(const uint8_t* pReply, size_t nReply, const uint8_t arPacket[kUartTestPacketBytes]);

int RunTestUart(CHciExchange& hci, const RolkanArguments& args);
