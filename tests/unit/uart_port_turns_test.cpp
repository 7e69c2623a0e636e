// The UART connector's reader and writer threads share the port with the caller: a caller waiting
// for bytes reads the port itself, and Transmit writes it while the writer is idle. These tests
// look for what such sharing can break: bytes lost, doubled or reordered between the two readers
// or the two writers, bytes nobody waits for left unread, and a caller inside the port when the
// connection ends.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "pty_pair.h"
#include "receive_callback_log.h"
#include "transport/uart_connector.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kGenerousMs = 5000;
constexpr milliseconds kPrompt{1000};
// Pauses around this long let the turn pass back and forth between the caller and the reader.
constexpr int kMaxPauseMicroseconds = 4000;

Bytes Pattern(size_t nCount, uint32_t nSeed) {
  Bytes bytes(nCount);
  std::mt19937 random(nSeed);
  for (uint8_t& b : bytes) {
    b = static_cast<uint8_t>(random());
  }
  return bytes;
}

class UartPortTurnsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_pty.Ok()); }

  std::string Connect(CUARTConnector& connector, ReceiveCallbackLog* pLog, const std::string& strExtra = "") {
    CCommunicationParameters parameters;
    const std::string strError =
        parameters.SetParameters(" PORT=" + m_pty.SlavePath() + "\n BAUDRATE=115200\n" + strExtra);
    if (!strError.empty()) {
      return strError;
    }
    return connector.Connect(parameters, pLog ? &ReceiveCallbackLog::Record : nullptr, pLog);
  }

  PtyPair m_pty;
};

void PauseUpTo(std::mt19937& random, int nMaxMicroseconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(random() % nMaxMicroseconds));
}

// The device sends in uneven chunks with uneven pauses while the caller mixes waits, reads
// without waiting and stretches of doing nothing, so the port passes between the caller and the
// reader thread many times, also in the middle of a chunk.
TEST_F(UartPortTurnsTest, ReceivedBytesArriveOnceAndInOrderWhoeverReadsThePort) {
  CUARTConnector connector;
  ReceiveCallbackLog log;
  ASSERT_EQ(Connect(connector, &log, " RX_THREAD_SIZE=16\n"), "");
  const Bytes sent = Pattern(60000, 1);

  auto device = std::async(std::launch::async, [&] {
    std::mt19937 random(2);
    for (size_t nDone = 0; nDone < sent.size();) {
      const size_t n = std::min<size_t>(1 + random() % 700, sent.size() - nDone);
      if (!m_pty.Send(Bytes(sent.begin() + nDone, sent.begin() + nDone + n))) {
        return false;
      }
      nDone += n;
      PauseUpTo(random, kMaxPauseMicroseconds);
    }
    return true;
  });

  std::mt19937 random(3);
  Bytes received;
  const auto deadline = Clock::now() + milliseconds(4 * kGenerousMs);
  while (received.size() < sent.size() && Clock::now() < deadline) {
    switch (random() % 3) {
      case 0:
        connector.WaitForReceivedBytes(kGenerousMs);
        break;
      case 1:
        PauseUpTo(random, kMaxPauseMicroseconds);
        break;
      default:
        break;  // straight to Receive
    }
    uint8_t arBuffer[300];
    uint32_t nCount = 0;
    ASSERT_EQ(connector.Receive(arBuffer, 1 + random() % sizeof arBuffer, nCount, false), "");
    received.insert(received.end(), arBuffer, arBuffer + nCount);
  }
  EXPECT_TRUE(device.get());
  EXPECT_EQ(received, sent);
  ASSERT_EQ(connector.Disconnect(), "");
  EXPECT_EQ(log.bytes, sent);  // the callback saw the same stream, whichever thread stored it
  EXPECT_LE(log.LargestPiece(), 16u);
}

// A caller that waited once and then does nothing must not keep the port from the reader: later
// bytes still reach the ring and the callback on their own.
TEST_F(UartPortTurnsTest, BytesNobodyWaitsForStillReachTheCallback) {
  CUARTConnector connector;
  ReceiveCallbackLog log;
  ASSERT_EQ(Connect(connector, &log), "");
  ASSERT_TRUE(m_pty.Send({0x04}));
  ASSERT_TRUE(connector.WaitForReceivedBytes(kGenerousMs));

  ASSERT_TRUE(m_pty.Send({0x0E, 0x04, 0x01}));
  const auto deadline = Clock::now() + kPrompt;
  while (log.Size() < 4 && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  EXPECT_EQ(log.Size(), 4u);
  uint8_t arBuffer[8];
  uint32_t nCount = 0;
  EXPECT_EQ(connector.Receive(arBuffer, sizeof arBuffer, nCount, false), "");  // no wait needed
  EXPECT_EQ(Bytes(arBuffer, arBuffer + nCount), (Bytes{0x04, 0x0E, 0x04, 0x01}));
}

// Packets small enough to go out from the caller's thread, mixed with ones larger than the pty
// takes at once (the writer finishes those), while the device reads in bursts: the device must
// see exactly the packets in the order they were given.
TEST_F(UartPortTurnsTest, TransmittedBytesKeepTheirOrderBetweenCallerAndWriter) {
  CUARTConnector connector;
  ASSERT_EQ(Connect(connector, nullptr), "");
  std::mt19937 random(4);
  Bytes all;
  std::vector<Bytes> packets;
  for (uint32_t i = 0; i < 300; ++i) {
    const size_t nSize = i % 50 == 7 ? 9000 + random() % 9000 : 1 + random() % 260;
    packets.push_back(Pattern(nSize, i));
    all.insert(all.end(), packets.back().begin(), packets.back().end());
  }
  auto device = std::async(std::launch::async, [&] { return m_pty.ReceiveBytes(all.size(), 4 * kGenerousMs); });
  for (const Bytes& packet : packets) {
    ASSERT_EQ(connector.Transmit(packet.data(), static_cast<uint32_t>(packet.size())), "");
    if (random() % 8 == 0) {
      PauseUpTo(random, kMaxPauseMicroseconds);
    }
  }
  EXPECT_TRUE(connector.WaitForTransmitComplete(kGenerousMs));
  EXPECT_EQ(device.get(), all);
}

struct EndCase {
  const char* pszName;
  bool bUnplug;  // else Disconnect from the owner's thread
};

class CallerInsideThePortTest : public UartPortTurnsTest, public ::testing::WithParamInterface<EndCase> {};

// A caller blocked in its wait is inside the port: ending the connection must get it out at once,
// and a Disconnect must still close the port (another connector can open it).
TEST_P(CallerInsideThePortTest, EndOfTheConnectionReleasesTheWaitingCaller) {
  CUARTConnector connector;
  ASSERT_EQ(Connect(connector, nullptr), "");
  ASSERT_TRUE(m_pty.Send({0x01}));
  ASSERT_TRUE(connector.WaitForReceivedBytes(kGenerousMs));
  uint8_t nByte = 0;
  uint32_t nCount = 0;
  ASSERT_EQ(connector.Receive(&nByte, 1, nCount, false), "");

  auto waiter = std::async(std::launch::async, [&] {
    const auto start = Clock::now();
    const bool bGot = connector.WaitForReceivedBytes(kGenerousMs);
    return std::make_pair(bGot, Clock::now() - start);
  });
  std::this_thread::sleep_for(milliseconds(50));  // the caller is in its wait by now
  const auto start = Clock::now();
  if (GetParam().bUnplug) {
    m_pty.CloseMaster();
  } else {
    EXPECT_EQ(connector.Disconnect(), "");
    EXPECT_LT(Clock::now() - start, kPrompt);
  }
  const auto result = waiter.get();
  EXPECT_FALSE(result.first);
  EXPECT_LT(result.second, kPrompt + milliseconds(50));
  if (!GetParam().bUnplug) {
    CUARTConnector other;
    EXPECT_EQ(Connect(other, nullptr), "");
  } else {
    EXPECT_EQ(connector.Disconnect(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, CallerInsideThePortTest,
                         ::testing::Values(EndCase{"Disconnect", false}, EndCase{"Unplug", true}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.pszName; });

}  // namespace
