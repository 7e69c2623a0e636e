/*
 * Loops a Write Local Name whose name starts with a counter byte, followed by a Read Local Name,
 * and compares the name that comes back with the one written. The loop runs until the first
 * mismatch, then dumps both the written packet and the reply and returns 1. Every tenth counter
 * value prints the number of passes so far.
 */
#include "rolkan/uart_loop_test.h"

#include <cstring>

#include "rolkan/hci_exchange.h"
#include "rolkan/rolkan_output.h"

namespace {

// The length byte F8 is 248, the number of name bytes after this header.
constexpr uint8_t kWriteLocalNameHeader[] = {0x01, 0x13, 0x0C, 0xF8};
// The counter is the first name byte, at offset 4.
constexpr size_t kCounterAt = sizeof kWriteLocalNameHeader;
constexpr size_t kNameBytes = 248;
constexpr uint8_t kReadLocalName[] = {0x01, 0x14, 0x0C, 0x00};
// 04 0E FC 01 14 0C 00, then the 248 name bytes.
constexpr size_t kReadNameReplyBytes = 255;
// The name follows the 7-byte event header: 7 + 248 = 255.
constexpr size_t kNameInReplyAt = 7;
// The counter wraps before this value, back to 1.
constexpr uint8_t kCounterWrap = 200;
constexpr uint8_t kCounterRestart = 1;
// A progress line every this many passes of the counter.
constexpr int kReportEvery = 10;
constexpr int kDecimalBase = 10;
constexpr int kResultStopped = 1;

}  // namespace

// Each byte after the counter is the digit of its offset modulo 10: offset 5 holds '5' and offset
// 10 holds '0'.
void BuildUartTestPacket(uint8_t nCounter, uint8_t arPacket[kUartTestPacketBytes]) {
  std::memcpy(arPacket, kWriteLocalNameHeader, sizeof kWriteLocalNameHeader);
  arPacket[kCounterAt] = nCounter;
  for (size_t i = kCounterAt + 1; i < kUartTestPacketBytes; ++i) {
    arPacket[i] = static_cast<uint8_t>('0' + i % kDecimalBase);
  }
}

// 199 goes to 1, so after the first pass from 0 the counter cycles from 1 to 199.
uint8_t NextUartTestCounter(uint8_t nCounter) {
  const uint8_t nNext = static_cast<uint8_t>(nCounter + 1);
  return nNext == kCounterWrap ? kCounterRestart : nNext;
}

bool UartTestNameMatches(const uint8_t* pReply, size_t nReply, const uint8_t arPacket[kUartTestPacketBytes]) {
  // The reply must be exactly 255 bytes. The 248 bytes compared begin at the counter, so a stale
  // reply from an earlier pass fails.
  return nReply == kReadNameReplyBytes && std::memcmp(pReply + kNameInReplyAt, arPacket + kCounterAt, kNameBytes) == 0;
}

int RunTestUart(CHciExchange& hci, const RolkanArguments& args) {
  if (!OpenCommandPort(hci, args)) {
    return 0;
  }
  RolkanPrintf("[execute_test_uart] baudrate %s \n", args.strBaudRate.c_str());
  uint8_t arPacket[kUartTestPacketBytes];
  uint8_t nCounter = 0;
  int nTestCount = 0;
  for (;;) {
    BuildUartTestPacket(nCounter, arPacket);
    hci.Transmit(arPacket, sizeof arPacket);
    // Reads the Write Local Name reply so that the next read gets the name reply.
    hci.ReadPacket();  // the Write Local Name reply is not examined
    hci.Transmit(kReadLocalName, sizeof kReadLocalName);
    const size_t nRead = hci.ReadPacket();
    if (!UartTestNameMatches(hci.EventBuffer(), nRead, arPacket)) {
      RolkanPrint("Written Data : \n");
      PrintHex(arPacket, sizeof arPacket);
      RolkanPrintf("Read Data : dwRead %d \n", static_cast<int>(nRead));
      PrintHex(hci.EventBuffer(), nRead);
      // This return is the only way out of the loop.
      return kResultStopped;
    }
    // Prints at counter values 0, 10, …, 190; nTestCount counts the passes completed before this
    // one.
    if (nCounter % kReportEvery == 0) {
      RolkanPrintf("Test Count = %d\n", nTestCount);
    }
    ++nTestCount;
    nCounter = NextUartTestCounter(nCounter);
  }
}
