/*
 * Unit tests for the HCI exchange functions, run against a fake chip connector. The three exchange
 * kinds are an exact reply match, a wildcard pattern match, and a reply header followed by data.
 * The fake connector queues scripted deliveries (some delayed by milliseconds), receive failures,
 * a port end or a lost device, and records every packet it transmits. RecordingSink captures log
 * lines so their exact text can be checked. Tunables are reset before and after each test so that
 * a timeout multiplier set by one test does not reach the next. Tests compare elapsed time against
 * kPrompt to show that a wait ended early rather than at its limit.
 */
#include "ferrowind/protocol/exchanges.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_chip_connector.h"
#include "ferrowind/engine/downloader_tunables.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// HCI Reset: opcode 0x0C03 sent low byte first, then a parameter length of zero, which is why
// callers pass 3 as the command length.
const Bytes kHciReset = {0x03, 0x0C, 0x00};
// Command Complete for HCI Reset: event 0x0E, parameter length 4, one allowed packet, opcode 03
// 0C, then status 0x00. Other tests vary the status or put the UART event indicator 0x04 in front.
const Bytes kResetComplete = {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
// Long enough never to be reached by a working exchange.
constexpr uint32_t kGenerousMs = 5000;
// "At once": far below kGenerousMs even on a loaded machine.
constexpr auto kPrompt = std::chrono::milliseconds(1500);

// Keeps every logged line so tests can check exact wording and how often a message appeared.
struct RecordingSink : CMessageLogSink {
  std::vector<std::string> lines;
  void LogMessage(const std::string& strText) override { lines.push_back(strText); }
  size_t CountStartingWith(const std::string& strStart) const {
    size_t n = 0;
    // rfind starting at position 0 only succeeds on a prefix, so this counts lines that begin with
    // strStart, whatever follows.
    for (const auto& line : lines) n += line.rfind(strStart, 0) == 0 ? 1 : 0;
    return n;
  }
};

Bytes Noise(size_t nCount) {
  // 0x55.. never forms the start of a Command Complete.
  return Bytes(nCount, 0x55);
}

// a is taken by value, so the caller's bytes stay untouched while the copy is extended and
// returned.
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ExchangesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetTunables(); }
  void TearDown() override { ResetTunables(); }

  // Sends kHciReset and waits for expected. Tests read m_strError afterwards to tell a receive
  // error (which leaves text) from a timeout (which leaves it empty).
  bool Exchange(const Bytes& expected, uint32_t nTimeoutMs, CMessageLogSink* pSink = nullptr) {
    return SendCommandAndWaitForCompletion(&m_connector, kHciReset.data(), 3, expected.data(),
                                           static_cast<uint32_t>(expected.size()), nTimeoutMs, m_strError, pSink);
  }

  // Shared connector; tests that loop create their own so that deliveries do not carry over
  // between iterations.
  CFakeChipConnector m_connector;
  std::string m_strError;
};

TEST_F(ExchangesTest, SendsPrefixedPacketAndFindsReplyBehindUnrelatedBytes) {
  // An earlier event and the UART event indicator come first; the search runs over every offset.
  m_connector.Deliver(Join({0x04, 0x0E, 0x04, 0x01, 0x2E, 0xFC, 0x00, 0x04}, kResetComplete));
  RecordingSink sink;
  EXPECT_TRUE(Exchange(kResetComplete, kGenerousMs, &sink));
  EXPECT_EQ(m_strError, "");
  ASSERT_EQ(m_connector.Transmitted().size(), 1u);
  // The fake connector puts the UART command indicator 0x01 in front of the three command bytes.
  EXPECT_EQ(m_connector.Transmitted()[0], (Bytes{0x01, 0x03, 0x0C, 0x00}));
  ASSERT_FALSE(sink.lines.empty());
  EXPECT_EQ(sink.lines[0], "Sending to HW  (4 bytes): 01 03 0C 00");
  // 14 bytes: the 8 in front plus the 6 of the reply. The earlier Command Complete for opcode
  // 0xFC2E, status 0, did not satisfy the wait.
  EXPECT_EQ(sink.lines.back(), "So far recvd from HW  (14 bytes): 04 0E 04 01 2E FC 00 04 0E 04 01 03 0C 00");
}

TEST_F(ExchangesTest, WithoutPrefixSendsCommandAsItIs) {
  // With an empty prefix the connector transmits exactly the three command bytes.
  m_connector.SetPrefix({});
  m_connector.Deliver(kResetComplete);
  EXPECT_TRUE(Exchange(kResetComplete, kGenerousMs));
  EXPECT_EQ(m_connector.Transmitted().at(0), kHciReset);
}

TEST_F(ExchangesTest, NoiseBeyondTheBufferIsThrownOutOnceAndTheReplyStillMatches) {
  // 140 noise bytes arrive at once and the reply 20 ms later, so the 128-byte buffer overflows
  // before the reply lands.
  m_connector.Deliver(Noise(140));
  m_connector.Deliver(kResetComplete, 20);
  RecordingSink sink;
  EXPECT_TRUE(Exchange(kResetComplete, kGenerousMs, &sink));
  // Only one discard line is logged, not one per read.
  ASSERT_EQ(sink.CountStartingWith("Rx buffer full. Throwing out older bytes: "), 1u);
  // 128 held, the newest 6 kept: the oldest 122 go, shown as 32 from each end.
  std::string strExpected = "Rx buffer full. Throwing out older bytes:  (122 bytes):";
  // The expected line shows 32 bytes from each end of the discarded run, with " ... " between
  // them.
  for (int i = 0; i < 32; ++i) strExpected += " 55";
  strExpected += " ... ";
  for (int i = 0; i < 32; ++i) strExpected += " 55";
  for (const auto& line : sink.lines) {
    if (line.rfind("Rx buffer full", 0) == 0) {
      EXPECT_EQ(line, strExpected);
    }
  }
}

TEST_F(ExchangesTest, ReplySplitAtEveryByteStillMatches) {
  const Bytes reply = Join({0x04}, kResetComplete);
  // nSplit runs from 1 to 6 over the 7-byte reply (indicator plus event), so every boundary is
  // tried, including one inside the opcode.
  for (size_t nSplit = 1; nSplit < reply.size(); ++nSplit) {
    SCOPED_TRACE(nSplit);
    CFakeChipConnector connector;
    // One piece per Receive call makes the two halves arrive in separate reads.
    connector.SetOnePiecePerReceive(true);
    connector.Deliver(Bytes(reply.begin(), reply.begin() + nSplit));
    connector.Deliver(Bytes(reply.begin() + nSplit, reply.end()));
    std::string strError;
    EXPECT_TRUE(SendCommandAndWaitForCompletion(&connector, kHciReset.data(), 3, kResetComplete.data(), 6, kGenerousMs,
                                                strError, nullptr));
  }
}

TEST_F(ExchangesTest, WrongStatusIsATimeoutWithEmptyError) {
  // Status 0x01 instead of 0x00 means the exact match never succeeds, so the call runs to its 50
  // ms limit.
  m_connector.Deliver({0x0E, 0x04, 0x01, 0x03, 0x0C, 0x01});
  EXPECT_FALSE(Exchange(kResetComplete, 50));
  EXPECT_EQ(m_strError, "");
}

TEST_F(ExchangesTest, ReceiveErrorEndsTheWaitAtOnce) {
  // The receive failure is scripted 20 ms in; the wait must return it instead of polling on until
  // kGenerousMs.
  m_connector.FailReceive("RxOverflow", 20);
  const auto start = Clock::now();
  EXPECT_FALSE(Exchange(kResetComplete, kGenerousMs));
  EXPECT_EQ(m_strError, "RxOverflow");
  EXPECT_LT(Clock::now() - start, kPrompt);
}

TEST_F(ExchangesTest, TimeoutMultiplierStretchesTheLimit) {
  // With default tunables the limit passes through unchanged.
  EXPECT_EQ(ScaleTimeLimit(100), 100u);
  ASSERT_EQ(LoadTunables(" DL_TIMEOUT_MULTIPLIER=2.5\n"), "");
  EXPECT_EQ(ScaleTimeLimit(100), 250u);
  // A reply at 150 ms misses a 100 ms limit but meets the 250 ms it became.
  m_connector.Deliver(kResetComplete, 150);
  EXPECT_TRUE(Exchange(kResetComplete, 100));
}

TEST_F(ExchangesTest, ReplyAfterTheLimitStaysForTheNextExchange) {
  m_connector.Deliver(kResetComplete, 150);
  // The 30 ms limit passes long before the reply scheduled at 150 ms.
  EXPECT_FALSE(Exchange(kResetComplete, 30));
  EXPECT_EQ(m_strError, "");
  // No command this time: the late reply is still in the ring.
  EXPECT_TRUE(SendCommandAndWaitForCompletion(&m_connector, nullptr, 0, kResetComplete.data(), 6, kGenerousMs,
                                              m_strError, nullptr));
  // Only the first call transmitted; the second passed a null command of length 0.
  EXPECT_EQ(m_connector.Transmitted().size(), 1u);
}

TEST_F(ExchangesTest, DeadPortEndsTheWaitInsteadOfRunningToTheLimit) {
  // Once the queued bytes are taken the fake port reports its end. A lone 0x0E can never complete
  // the reply, so the wait ends promptly only by noticing that end.
  m_connector.SetEndWhenDrained(true);
  m_connector.Deliver({0x0E});
  const auto start = Clock::now();
  EXPECT_FALSE(Exchange(kResetComplete, kGenerousMs));
  EXPECT_EQ(m_strError, "");
  EXPECT_LT(Clock::now() - start, kPrompt);
}

TEST_F(ExchangesTest, WithoutExpectedBytesTheTransmitWaitDecides) {
  RecordingSink sink;
  // The plain variant returns whatever the transmit wait reports; the pattern variant is expected
  // to return true in both iterations.
  for (bool bComplete : {true, false}) {
    m_connector.SetTransmitCompleteResult(bComplete);
    EXPECT_EQ(SendCommandAndWaitForCompletion(&m_connector, kHciReset.data(), 3, nullptr, 0, 100, m_strError, &sink),
              bComplete);
    // The pattern variant does not wait for the transmission at all.
    EXPECT_TRUE(SendCommandAndWaitForCompletionWithRxPatternMatch(&m_connector, kHciReset.data(), 3, nullptr, 0, 100,
                                                                  m_strError, &sink));
  }
  // Over the four calls, each of these messages is expected exactly twice.
  EXPECT_EQ(sink.CountStartingWith("No bytes expected back so just waiting for completion"), 2u);
  EXPECT_EQ(sink.CountStartingWith("Transmission completed"), 2u);
}

TEST_F(ExchangesTest, ExpectedReplyLongerThanTheBufferFailsWithText) {
  // One byte more than the 128-byte buffer holds. The call fails before waiting, and its error
  // text gives both sizes.
  const Bytes expected(129, 0x00);
  EXPECT_FALSE(Exchange(expected, 100));
  EXPECT_EQ(m_strError, "Expected reply of 129 bytes does not fit the 128-byte receive buffer");
}

TEST_F(ExchangesTest, ReplyAsLongAsTheBufferSlidesThroughNoise) {
  // 128 expected bytes fill the whole buffer: noise before them must not end the wait with
  // "Rx buffer full!".
  Bytes expected(128);
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<uint8_t>(i);
  m_connector.Deliver(Noise(10));
  // 10 noise bytes plus 128 reply bytes make 138, so the noise must be dropped for the reply to
  // fit.
  m_connector.Deliver(expected, 10);
  EXPECT_TRUE(Exchange(expected, kGenerousMs));
  EXPECT_EQ(m_strError, "");
}

// ---- Pattern matching ----

TEST_F(ExchangesTest, PatternWildcardMatchesAnyByteIncludingFF) {
  const std::vector<PatternEntry> pattern = {0x0E, kAnyByte, 0x01, kAnyByte};
  // The wildcard slots at indexes 1 and 3 must accept any value, 0xFF included.
  for (uint8_t nWild : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}}) {
    CFakeChipConnector connector;
    connector.Deliver({0x0E, nWild, 0x01, 0xFF});
    std::string strError;
    EXPECT_TRUE(SendCommandAndWaitForCompletionWithRxPatternMatch(&connector, kHciReset.data(), 3, pattern.data(), 4,
                                                                  kGenerousMs, strError, nullptr))
        << int(nWild);
  }
  CFakeChipConnector connector;
  // The fixed third slot holds 0x02 where 0x01 is required, so nothing matches and the call fails
  // at 50 ms.
  connector.Deliver({0x0E, 0xFF, 0x02, 0xFF});
  EXPECT_FALSE(SendCommandAndWaitForCompletionWithRxPatternMatch(&connector, kHciReset.data(), 3, pattern.data(), 4, 50,
                                                                 m_strError, nullptr));
}

TEST_F(ExchangesTest, PatternWithoutCommandSendsNothing) {
  const std::vector<PatternEntry> pattern = {0x0E, kAnyByte};
  m_connector.Deliver({0x0E, 0x99});
  RecordingSink sink;
  EXPECT_TRUE(SendCommandAndWaitForCompletionWithRxPatternMatch(&m_connector, nullptr, 0, pattern.data(), 2,
                                                                kGenerousMs, m_strError, &sink));
  EXPECT_TRUE(m_connector.Transmitted().empty());
  ASSERT_FALSE(sink.lines.empty());
  // With a null command the first log line states that nothing is sent.
  EXPECT_EQ(sink.lines[0], "Not sending any bytes to HW");
}

// ---- Replies that carry data ----

class ReadReplyTest : public ExchangesTest {
 protected:
  // Read RAM of 4 bytes over the UART: header 04 0E 08 01 4D FC 00, then the data.
  bool ReadFour(uint32_t nTimeoutMs) {
    m_reply.assign(kHeader.begin(), kHeader.end());
    // The header is the byte run to find. Four 0xEE fillers mark the data slots that a successful
    // read must overwrite.
    m_reply.resize(kHeader.size() + 4, 0xEE);
    const Bytes command = {0x4D, 0xFC, 0x05, 0, 0, 0x20, 0, 4};
    // 7 is the header length and 11 the header plus the four data bytes. The last size is the room
    // in m_reply, which here is also 11.
    return SendCommandAndReadReply(&m_connector, command.data(), 8, m_reply.data(), 7, 11,
                                   static_cast<uint32_t>(m_reply.size()), nTimeoutMs, m_strError, nullptr);
  }
  const Bytes kHeader = {0x04, 0x0E, 0x08, 0x01, 0x4D, 0xFC, 0x00};
  Bytes m_reply;
};

TEST_F(ReadReplyTest, CopiesDataBehindTheHeader) {
  // The three noise bytes before the header are skipped; the copy starts at the header.
  m_connector.Deliver(Join(Join(Noise(3), kHeader), {0xA1, 0xA2, 0xA3, 0xA4}));
  EXPECT_TRUE(ReadFour(kGenerousMs));
  EXPECT_EQ(m_reply, Join(kHeader, {0xA1, 0xA2, 0xA3, 0xA4}));
}

TEST_F(ReadReplyTest, WaitsForDataStillMissingBehindTheHeader) {
  // Enough bytes in all to reach the minimum, but only two data bytes behind the header so far.
  m_connector.Deliver(Join(Join(Noise(5), kHeader), {0xA1, 0xA2}));
  // 5 + 7 + 2 = 14 bytes arrive first, more than 11, yet only two data bytes follow the header.
  // The other two come 40 ms later.
  m_connector.Deliver({0xA3, 0xA4}, 40);
  EXPECT_TRUE(ReadFour(kGenerousMs));
  EXPECT_EQ(m_reply, Join(kHeader, {0xA1, 0xA2, 0xA3, 0xA4}));
}

TEST_F(ReadReplyTest, DataMissingAtTheLimitIsATimeout) {
  m_connector.Deliver(Join(Join(Noise(5), kHeader), {0xA1, 0xA2}));
  // Nothing more is scripted, so the 50 ms limit ends the wait with no error text.
  EXPECT_FALSE(ReadFour(50));
  EXPECT_EQ(m_strError, "");
}

TEST_F(ReadReplyTest, CopyStopsAtTheCallersBuffer) {
  // Bytes of a following packet arrive with the reply; only the room the caller has is filled.
  m_connector.Deliver(Join(Join(kHeader, {0xA1, 0xA2, 0xA3, 0xA4}), Noise(40)));
  EXPECT_TRUE(ReadFour(kGenerousMs));
  // The 40 trailing bytes are not written past the 11-byte buffer.
  EXPECT_EQ(m_reply.size(), 11u);
  EXPECT_EQ(m_reply, Join(kHeader, {0xA1, 0xA2, 0xA3, 0xA4}));
}

TEST_F(ReadReplyTest, HeaderWithPartOfItsDataSurvivesAFullBuffer) {
  // 500 noise bytes, then the header and one data byte fill the 512-byte buffer exactly.
  m_connector.Deliver(Join(Join(Noise(504), kHeader), {0xA1}));
  m_connector.Deliver({0xA2, 0xA3, 0xA4}, 30);
  EXPECT_TRUE(ReadFour(kGenerousMs));
  EXPECT_EQ(m_reply, Join(kHeader, {0xA1, 0xA2, 0xA3, 0xA4}));
}

// ---- Receive helpers ----

TEST_F(ExchangesTest, ReadIntoRxBufferStaysWithinTheBuffer) {
  m_connector.Deliver(Noise(10));
  uint8_t arBuffer[8] = {};
  uint32_t nCount = 5;
  // The count starts at 5 of 8 filled; one call reads only the 3 bytes that fit.
  EXPECT_EQ(ReadIntoRxBuffer(m_connector, arBuffer, sizeof(arBuffer), nCount), "");
  EXPECT_EQ(nCount, 8u);
  // A full buffer gives this text and leaves the count at 8.
  EXPECT_EQ(ReadIntoRxBuffer(m_connector, arBuffer, sizeof(arBuffer), nCount), "Rx buffer full!");
  EXPECT_EQ(nCount, 8u);
}

TEST_F(ExchangesTest, ClearRxFifoDrainsAndLogsEachRead) {
  // One piece per Receive, so the 2-byte and 70-byte deliveries are read separately.
  m_connector.SetOnePiecePerReceive(true);
  m_connector.Deliver({0x04, 0xFF});
  m_connector.Deliver(Noise(70));
  RecordingSink sink;
  EXPECT_EQ(ClearRxFifo(m_connector, &sink), "");
  ASSERT_EQ(sink.lines.size(), 3u);  // 2 bytes, then 64 and 6 of the 70
  EXPECT_EQ(sink.lines[0], "Clearing Rx FIFO of bytes:  04 FF");
  EXPECT_EQ(sink.lines[2], "Clearing Rx FIFO of bytes:  55 55 55 55 55 55");
  uint32_t nCount = 0;
  uint8_t nByte = 0;
  // A further Receive gets nothing, because the FIFO was drained.
  EXPECT_EQ(m_connector.Receive(&nByte, 1, nCount, false), "");
  EXPECT_EQ(nCount, 0u);
}

TEST_F(ExchangesTest, ClearRxFifoReturnsTheReceiveError) {
  m_connector.FailReceive("RxUnknownError");
  // The receive error text is returned as it is.
  EXPECT_EQ(ClearRxFifo(m_connector, nullptr), "RxUnknownError");
}

// ---- Refusals, a lost device, time on the line ----

// One exchange of each kind for HCI Reset, with the cause it gives.
struct ExchangeKind {
  const char* pszName;
  // Runs one kind of exchange and hands back its cause through strCause, so every kind can face
  // the same scripted input.
  bool (*fnRun)(CFakeChipConnector& connector, uint32_t nTimeoutMs, std::string& strError, std::string& strCause);
};

// Captureless lambdas, so each converts to the plain function pointer fnRun.
const ExchangeKind kExchangeKinds[] = {
    {"exact",
     [](CFakeChipConnector& connector, uint32_t nTimeoutMs, std::string& strError, std::string& strCause) {
       return SendCommandAndWaitForCompletion(&connector, kHciReset.data(), 3, kResetComplete.data(), 6, nTimeoutMs,
                                              strError, nullptr, &strCause);
     }},
    {"pattern",
     [](CFakeChipConnector& connector, uint32_t nTimeoutMs, std::string& strError, std::string& strCause) {
       // The trailing wildcard requires one byte beyond the Command Complete.
       const std::vector<PatternEntry> pattern = {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00, kAnyByte};
       return SendCommandAndWaitForCompletionWithRxPatternMatch(&connector, kHciReset.data(), 3, pattern.data(),
                                                                static_cast<uint32_t>(pattern.size()), nTimeoutMs,
                                                                strError, nullptr, &strCause);
     }},
    {"read reply",
     [](CFakeChipConnector& connector, uint32_t nTimeoutMs, std::string& strError, std::string& strCause) {
       Bytes reply = kResetComplete;
       reply.resize(10);
       // The 6 bytes of kResetComplete are the header to find. 8 requires two data bytes after it,
       // and 10 is the buffer room.
       return SendCommandAndReadReply(&connector, kHciReset.data(), 3, reply.data(), 6, 8, 10, nTimeoutMs, strError,
                                      nullptr, &strCause);
     }},
};

TEST_F(ExchangesTest, RefusalEndsEveryKindOfExchangeAtOnceAndSaysWhy) {
  for (const ExchangeKind& kind : kExchangeKinds) {
    // Both refuse opcode 0x0C03 with status 0x0C, once as Command Complete and once as Command
    // Status; each is expected to give the same cause.
    for (const Bytes& refusal : {Bytes{0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x0C},     // Command Complete
                                 Bytes{0x04, 0x0F, 0x04, 0x0C, 0x01, 0x03, 0x0C}}) {  // Command Status
      SCOPED_TRACE(kind.pszName);
      CFakeChipConnector connector;
      connector.Deliver(Join(Noise(3), refusal), 20);
      // The "stale" presets show that the call writes both strings instead of leaving them alone.
      std::string strError = "stale";
      std::string strCause = "stale";
      const auto start = Clock::now();
      EXPECT_FALSE(kind.fnRun(connector, kGenerousMs, strError, strCause));
      EXPECT_LT(Clock::now() - start, kPrompt);
      // Worded by the caller like a timeout; the cause is a line of its own.
      EXPECT_EQ(strError, "");
      EXPECT_EQ(strCause, "The chip refused command 0x0C03 with status 0x0C (Command Disallowed)");
    }
  }
}

TEST_F(ExchangesTest, OnlyTheAwaitedCommandsRefusalEndsTheWait) {
  for (const ExchangeKind& kind : kExchangeKinds) {
    SCOPED_TRACE(kind.pszName);
    CFakeChipConnector connector;
    // A late refusal of another command, then this command's success.
    connector.Deliver({0x04, 0x0E, 0x04, 0x01, 0x4C, 0xFC, 0x12});
    // Four trailing zeros supply the pattern kind's wildcard byte and the read-reply kind's two
    // data bytes.
    connector.Deliver(Join(kResetComplete, {0x00, 0x00, 0x00, 0x00}), 30);
    std::string strError;
    std::string strCause = "stale";
    EXPECT_TRUE(kind.fnRun(connector, kGenerousMs, strError, strCause));
    EXPECT_EQ(strCause, "");
  }
}

TEST_F(ReadReplyTest, DataThatLooksLikeARefusalIsData) {
  // The chip's memory holds the bytes of a refused Read RAM; they come behind the header.
  const Bytes data = {0x0E, 0x04, 0x01, 0x4D};
  // data and more together read 0E 04 01 4D FC 12 0E, whose first six bytes form a Command
  // Complete for 0xFC4D, the command being sent, with status 0x12. Delivering more at 30 ms
  // completes that shape while the call waits for data.
  const Bytes more = {0xFC, 0x12, 0x0E};
  m_reply.assign(kHeader.begin(), kHeader.end());
  m_reply.resize(kHeader.size() + 7);
  const Bytes command = {0x4D, 0xFC, 0x05, 0, 0, 0x20, 0, 7};
  m_connector.Deliver(Join(kHeader, data));
  m_connector.Deliver(more, 30);
  std::string strCause;
  EXPECT_TRUE(SendCommandAndReadReply(&m_connector, command.data(), 8, m_reply.data(), 7, 14,
                                      static_cast<uint32_t>(m_reply.size()), kGenerousMs, m_strError, nullptr,
                                      &strCause));
  // All seven bytes behind the header are copied as data.
  EXPECT_EQ(m_reply, Join(Join(kHeader, data), more));
}

TEST_F(ExchangesTest, LostDeviceEndsTheWaitAndSaysSo) {
  for (const ExchangeKind& kind : kExchangeKinds) {
    SCOPED_TRACE(kind.pszName);
    CFakeChipConnector connector;
    // Once the queued bytes are taken the fake reports the device gone, so 04 0E can never become
    // a full reply.
    connector.SetGoneWhenDrained(true);
    connector.Deliver({0x04, 0x0E}, 20);  // the start of a reply, then nothing more can come
    std::string strError;
    std::string strCause;
    const auto start = Clock::now();
    EXPECT_FALSE(kind.fnRun(connector, kGenerousMs, strError, strCause));
    EXPECT_LT(Clock::now() - start, kPrompt);
    EXPECT_EQ(strError, "");
    EXPECT_EQ(strCause, "The device disconnected before it answered command 0x0C03");
  }
}

TEST_F(ExchangesTest, TimeoutAndReceiveErrorGiveNoCause) {
  std::string strCause = "stale";
  EXPECT_FALSE(SendCommandAndWaitForCompletion(&m_connector, kHciReset.data(), 3, kResetComplete.data(), 6, 30,
                                               m_strError, nullptr, &strCause));
  // A timeout clears strCause.
  EXPECT_EQ(strCause, "");
  m_connector.FailReceive("RxOverflow");
  strCause = "stale";
  EXPECT_FALSE(SendCommandAndWaitForCompletion(&m_connector, kHciReset.data(), 3, kResetComplete.data(), 6, kGenerousMs,
                                               m_strError, nullptr, &strCause));
  EXPECT_EQ(m_strError, "RxOverflow");
  // A receive error fills strError but leaves the cause empty.
  EXPECT_EQ(strCause, "");
}

TEST_F(ReadReplyTest, LongReplyAtASlowRateGetsItsTimeOnTheLine) {
  struct Case {
    const char* pszRate;
    bool bRead;
  };
  // A 251-byte read-back whose last byte arrives 300 ms after the command, with the chip's
  // 100 ms: at 9600 baud the bytes need 340 ms on the line, at 115200 only 30.
  for (const Case& c : {Case{"9600", true}, Case{"115200", false}}) {
    SCOPED_TRACE(c.pszRate);
    CFakeChipConnector connector;
    // The rate comes from the connector's parameter text, so the limit can add time on the line at
    // that rate.
    connector.SetParametersText(std::string(" PORT=FAKE\n BAUDRATE=") + c.pszRate + "\n");
    const Bytes header = {0x04, 0x0E, 0xFF, 0x01, 0x4D, 0xFC, 0x00};
    connector.Deliver(Join(header, Bytes(125, 0xA5)), 150);
    connector.Deliver(Bytes(126, 0x5A), 300);
    Bytes reply(header);
    reply.resize(header.size() + 251);
    const Bytes command = {0x4D, 0xFC, 0x05, 0, 0, 0x20, 0, 251};
    std::string strError;
    // At 115200 the added line time is too small to reach the bytes at 300 ms, so the read is
    // expected to fail.
    EXPECT_EQ(SendCommandAndReadReply(&connector, command.data(), 8, reply.data(), 7, 7 + 251,
                                      static_cast<uint32_t>(reply.size()), 100, strError, nullptr),
              c.bRead);
  }
}

// ---- Log file lines (without a sink) ----

std::string ReadFile(const std::string& strPath) {
  std::ifstream file(strPath);
  std::stringstream text;
  // Streams the whole file into text in one step; a missing file gives an empty string.
  text << file.rdbuf();
  return text.str();
}

TEST_F(ExchangesTest, WithoutSinkPacketsGoToTheLogFile) {
  const std::string strPath = ::testing::TempDir() + "exchanges_test.log";
  // With no sink passed, packet lines are expected to go to this log file instead.
  ASSERT_TRUE(OpenProcessLog(strPath, false));
  m_connector.Deliver(kResetComplete);
  EXPECT_TRUE(Exchange(kResetComplete, kGenerousMs));
  const std::vector<PatternEntry> pattern = {0x0E, kAnyByte};
  m_connector.Deliver({0x0E, 0xFF});
  EXPECT_TRUE(SendCommandAndWaitForCompletionWithRxPatternMatch(&m_connector, kHciReset.data(), 3, pattern.data(), 2,
                                                                kGenerousMs, m_strError, nullptr));
  CloseProcessLog();
  const std::string strLog = ReadFile(strPath);
  // The temporary file is removed once read; the checks below work on the copy in strLog.
  std::remove(strPath.c_str());
  EXPECT_NE(strLog.find(" Sending bytes to HW: \n4 bytes:  01 03 0C 00\n"), std::string::npos) << strLog;
  EXPECT_NE(strLog.find(" Received bytes from HW: \n6 bytes:  0E 04 01 03 0C 00\n"), std::string::npos);
  // The wildcard entry is printed as -1 in this line.
  EXPECT_NE(strLog.find(" SendCommandAndWaitForCompletionWithRxPatternMatch  nRxExpectedNumBytes=2  pattern:  0E -1\n"),
            std::string::npos);
  EXPECT_NE(strLog.find(" FindBytesInBufferMatchingPattern matched RX pattern\n"), std::string::npos);
  EXPECT_NE(strLog.find(" Received bytes from HW: \n2 bytes:  0E FF\n"), std::string::npos);
}

}  // namespace
