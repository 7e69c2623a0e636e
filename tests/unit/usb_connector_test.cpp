#include "transport/usb_connector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_usb_device.h"
#include "formats/error_text.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Long enough never to be reached by a working connector, short enough to end a broken test.
constexpr uint32_t kGenerousMs = 5000;
// What "promptly" means for calls that must not run to a deadline (a read times out in 100 ms).
constexpr milliseconds kPrompt{1000};

const Bytes kHciReset = {0x03, 0x0C, 0x00};
// Command Complete for HCI Reset, as the interrupt pipe delivers it: no packet type in front.
const Bytes kHciResetReply = {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};

// Collects what the receive callback hands over, on either receive thread.
struct CallbackLog {
  std::mutex mutex;
  std::vector<Bytes> chunks;

  static void Record(void* pContext, const uint8_t* pBytes, uint32_t nCount) {
    auto* pLog = static_cast<CallbackLog*>(pContext);
    std::lock_guard<std::mutex> lock(pLog->mutex);
    pLog->chunks.emplace_back(pBytes, pBytes + nCount);
  }
  std::vector<Bytes> Snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return chunks;
  }
};

// Reads until nCount bytes came through Receive, waiting between reads.
Bytes ReceiveAll(CSerialConnector& connector, size_t nCount) {
  Bytes bytes;
  uint8_t arBuffer[4096];
  while (bytes.size() < nCount && connector.WaitForReceivedBytes(kGenerousMs)) {
    uint32_t nGot = 0;
    if (!connector.Receive(arBuffer, sizeof arBuffer, nGot, false).empty()) {
      break;
    }
    bytes.insert(bytes.end(), arBuffer, arBuffer + nGot);
  }
  return bytes;
}

size_t TotalSize(const std::vector<Bytes>& packets) {
  size_t nTotal = 0;
  for (const Bytes& packet : packets) nTotal += packet.size();
  return nTotal;
}

// True when the stream is the two packet lists merged: every packet whole, each list in its own
// order. Their packets must differ in the first byte, so the next packet is never ambiguous.
bool IsMergeOf(const Bytes& stream, const std::vector<Bytes>& first, const std::vector<Bytes>& second) {
  size_t nAt = 0, iFirst = 0, iSecond = 0;
  const auto matches = [&](const Bytes& packet) {
    return stream.size() - nAt >= packet.size() && std::equal(packet.begin(), packet.end(), stream.begin() + nAt);
  };
  while (nAt < stream.size()) {
    if (iFirst < first.size() && matches(first[iFirst])) {
      nAt += first[iFirst++].size();
    } else if (iSecond < second.size() && matches(second[iSecond])) {
      nAt += second[iSecond++].size();
    } else {
      ADD_FAILURE() << "no expected packet at byte " << nAt << " (after " << iFirst << " and " << iSecond << ")";
      return false;
    }
  }
  return iFirst == first.size() && iSecond == second.size();
}

class UsbConnectorTest : public ::testing::Test {
 protected:
  std::string Connect(CUSBConnector& connector, const std::string& strPort = "USB0", CallbackLog* pLog = nullptr) {
    CCommunicationParameters parameters;
    const std::string strError = parameters.SetParameters(" PORT=" + strPort + "\n BAUDRATE=115200\n");
    if (!strError.empty()) return strError;
    return connector.Connect(parameters, pLog ? &CallbackLog::Record : nullptr, pLog);
  }
  bool BothReadersWaiting() { return m_controller.WaitUntilReading(2, kGenerousMs); }

  CFakeUsbController m_controller;
};

// ---- Connecting ----

struct ConnectFailureCase {
  const char* pszPort;
  CFakeUsbController::FailingStep eStep;
  const char* pszError;
};

class UsbConnectFailureTest : public UsbConnectorTest, public ::testing::WithParamInterface<ConnectFailureCase> {};

TEST_P(UsbConnectFailureTest, ReportsTheStepAndLeavesTheDeviceFree) {
  m_controller.SetFailingStep(GetParam().eStep);
  CUSBConnector connector(m_controller.Opener());
  // A port name that names no controller gets a cause line first; the fixed text is last.
  EXPECT_EQ(FixedTextOf(Connect(connector, GetParam().pszPort)), GetParam().pszError);
  EXPECT_FALSE(connector.IsConnected());
  EXPECT_EQ(connector.GetParameters(), nullptr);
  EXPECT_FALSE(m_controller.IsClaimed());
  EXPECT_EQ(connector.Reconnect(nullptr), "NOT CONNECTED");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsbConnectFailureTest,
    ::testing::Values(
        ConnectFailureCase{"COM3", CFakeUsbController::FailingStep::kNone, "Failed to open the specified port!"},
        ConnectFailureCase{"USB", CFakeUsbController::FailingStep::kNone, "Failed to open the specified port!"},
        ConnectFailureCase{"USB0X", CFakeUsbController::FailingStep::kNone, "Failed to open the specified port!"},
        ConnectFailureCase{"USB-0", CFakeUsbController::FailingStep::kNone, "Failed to open the specified port!"},
        ConnectFailureCase{"USB1", CFakeUsbController::FailingStep::kNone, "Failed to open the specified port!"},
        ConnectFailureCase{"USB0", CFakeUsbController::FailingStep::kOpen, "Failed to open the specified port!"},
        ConnectFailureCase{"USB0", CFakeUsbController::FailingStep::kClaim,
                           "Failed to gain exclusive access to USB port"}));

TEST_F(UsbConnectorTest, PortNamesTheDeviceNumberInAnyCase) {
  m_controller.SetDeviceNumber(3);
  CUSBConnector connector(m_controller.Opener());
  ASSERT_EQ(Connect(connector, "usb3"), "");
  EXPECT_TRUE(connector.IsConnected());
  EXPECT_EQ(connector.GetParameters()->GetPortName(), "usb3");
  EXPECT_EQ(m_controller.OpenedNumbers(), std::vector<uint32_t>{3});
  EXPECT_TRUE(m_controller.IsClaimed());
  EXPECT_EQ(Connect(connector, "usb3"), "Already connected!");
  EXPECT_EQ(m_controller.Opens(), 1);
}

TEST_F(UsbConnectorTest, AControllerHeldByAnotherConnectorIsRefused) {
  CUSBConnector first(m_controller.Opener());
  CUSBConnector second(m_controller.Opener());
  ASSERT_EQ(Connect(first), "");
  EXPECT_EQ(Connect(second), "Failed to gain exclusive access to USB port");
  ASSERT_EQ(first.Disconnect(), "");
  EXPECT_EQ(Connect(second), "");
}

// ---- Sending ----

TEST_F(UsbConnectorTest, CommandsGoOutAsTheyAreWithoutPrefix) {
  CUSBConnector connector(m_controller.Opener());
  ASSERT_EQ(Connect(connector), "");
  EXPECT_EQ(connector.GetTransmitPrefix(), nullptr);
  ASSERT_EQ(connector.Transmit(kHciReset.data(), static_cast<uint32_t>(kHciReset.size())), "");
  EXPECT_TRUE(connector.WaitForTransmitComplete(0));  // sent synchronously: nothing is pending
  // The reply comes back as the interrupt pipe delivers it, without the event packet type.
  EXPECT_EQ(ReceiveAll(connector, kHciResetReply.size()), kHciResetReply);
  // An empty request is passed on as it is.
  ASSERT_EQ(connector.Transmit(kHciReset.data(), 0), "");
  EXPECT_EQ(m_controller.Commands(), (std::vector<Bytes>{kHciReset, Bytes{}}));
}

TEST_F(UsbConnectorTest, FailedSendIsReportedPerPacket) {
  CUSBConnector connector(m_controller.Opener());
  const uint8_t nByte = 0;
  EXPECT_EQ(connector.Transmit(&nByte, 1), "Not connected!");
  ASSERT_EQ(Connect(connector), "");
  m_controller.SetFailingStep(CFakeUsbController::FailingStep::kSend);
  EXPECT_EQ(connector.Transmit(kHciReset.data(), 3), "Transmit failed due to device IO error");
  m_controller.SetFailingStep(CFakeUsbController::FailingStep::kNone);
  EXPECT_EQ(connector.Transmit(kHciReset.data(), 3), "");
  EXPECT_EQ(m_controller.Commands().size(), 1u);
}

// ---- Receiving ----

TEST_F(UsbConnectorTest, ChipEventsAndAclDataArriveWithoutPacketTypesEachInOrder) {
  ChipModelOptions options;
  options.radio.nStreamPackets = 12;  // every fourth brings a packet of a second handle too
  options.radio.nStreamBytes = 100;
  options.radio.nStreamIntervalMs = 0;  // a burst: the bulk pipe is read while events may come
  CFakeUsbController controller(options);
  CUSBConnector connector(controller.Opener());
  CallbackLog log;
  ASSERT_EQ(Connect(connector, "USB0", &log), "");

  // LE Set Advertising Enable: the reply, then a peer connects and streams data.
  const Bytes command = {0x0A, 0x20, 0x01, 0x01};
  ASSERT_EQ(connector.Transmit(command.data(), static_cast<uint32_t>(command.size())), "");
  const std::vector<Bytes> events = {{0x0E, 0x04, 0x01, 0x0A, 0x20, 0x00}};
  std::vector<Bytes> acl;
  for (uint32_t i = 0; i < 12; ++i) {
    acl.push_back(Bytes{0x40, 0x20, 100, 0});
    if ((i + 1) % 4 == 0) acl.push_back(Bytes{0x40, 0x21, 100, 0});
  }
  // Then the connection event (FF, 5 bytes) and the data length change (3E, 11 bytes), each
  // behind its code and length; the ACL packets behind their handle. Only the ACL headers are
  // compared: the payload is the chip's to choose.
  const size_t nEventBytes = 6 + (2 + 5) + (2 + 11);
  const Bytes ring = ReceiveAll(connector, nEventBytes + acl.size() * (4 + 100));
  Bytes headersOnly;
  std::vector<Bytes> allEvents = events;
  for (size_t nAt = 0; nAt < ring.size();) {
    const bool bAcl = ring[nAt] == 0x40;
    ASSERT_LT(nAt + 3, ring.size());
    const size_t nLength = bAcl ? 4 + size_t{ring[nAt + 2]} : 2 + size_t{ring[nAt + 1]};
    ASSERT_LE(nAt + nLength, ring.size());
    if (bAcl) {
      headersOnly.insert(headersOnly.end(), ring.begin() + nAt, ring.begin() + nAt + 4);
    } else {
      headersOnly.insert(headersOnly.end(), ring.begin() + nAt, ring.begin() + nAt + nLength);
      if (nAt != 0) allEvents.emplace_back(ring.begin() + nAt, ring.begin() + nAt + nLength);
    }
    nAt += nLength;
  }
  ASSERT_EQ(allEvents.size(), 3u);  // reply, connection, data length change
  EXPECT_EQ(allEvents[1][0], 0xFF);
  EXPECT_EQ(allEvents[2][0], 0x3E);
  EXPECT_TRUE(IsMergeOf(headersOnly, allEvents, acl));
  ASSERT_EQ(connector.Disconnect(), "");
  EXPECT_EQ(log.Snapshot().size(), allEvents.size() + acl.size());  // one chunk per transfer
}

TEST_F(UsbConnectorTest, ReadersAskForTheirRequestSizes) {
  CUSBConnector connector(m_controller.Opener());
  CallbackLog log;
  ASSERT_EQ(Connect(connector, "USB0", &log), "");
  m_controller.Queue(UsbInPipe::kAclData, Bytes(2000, 0xAA));
  EXPECT_EQ(ReceiveAll(connector, 2000), Bytes(2000, 0xAA));
  m_controller.Queue(UsbInPipe::kEvents, Bytes(1000, 0xEE));
  EXPECT_EQ(ReceiveAll(connector, 1000), Bytes(1000, 0xEE));
  ASSERT_EQ(connector.Disconnect(), "");
  std::vector<size_t> sizes;
  for (const Bytes& chunk : log.Snapshot()) sizes.push_back(chunk.size());
  EXPECT_EQ(sizes, (std::vector<size_t>{1600, 400, 800, 200}));
}

// Without the receive lock the two readers would store over each other: chunks would be lost or
// cut into each other. Both pipes are full from the start, so both readers store all the time.
TEST_F(UsbConnectorTest, TwoReadersStoringAtOnceNeverInterleaveOrLoseChunks) {
  constexpr uint32_t kChunksPerPipe = 3000;
  std::vector<Bytes> events, acl;
  for (uint32_t i = 0; i < kChunksPerPipe; ++i) {
    Bytes event(9, 0xEE), data(27, 0xAA);
    event[1] = data[1] = static_cast<uint8_t>(i);
    event[2] = data[2] = static_cast<uint8_t>(i >> 8);
    events.push_back(event);
    acl.push_back(data);
  }
  CUSBConnector connector(m_controller.Opener());
  ASSERT_EQ(Connect(connector), "");
  ASSERT_TRUE(BothReadersWaiting());
  for (uint32_t i = 0; i < kChunksPerPipe; ++i) {
    m_controller.Queue(UsbInPipe::kEvents, events[i]);
    m_controller.Queue(UsbInPipe::kAclData, acl[i]);
  }
  const Bytes ring = ReceiveAll(connector, TotalSize(events) + TotalSize(acl));
  EXPECT_EQ(ring.size(), TotalSize(events) + TotalSize(acl));
  EXPECT_TRUE(IsMergeOf(ring, events, acl));
  uint32_t nCount = 0;
  uint8_t nByte = 0;
  EXPECT_EQ(connector.Receive(&nByte, 1, nCount, false), "");
  EXPECT_EQ(nCount, 0u);
}

// ---- Unplug, disconnect, reconnect ----

TEST_F(UsbConnectorTest, UnplugEndsTheReadersAndLetsEverythingReturnPromptly) {
  ChipModelOptions options;
  options.faults.nUnplugAfter = 1;  // gone right after answering the first command
  CFakeUsbController controller(options);
  CUSBConnector connector(controller.Opener());
  ASSERT_EQ(Connect(connector), "");
  ASSERT_EQ(connector.Transmit(kHciReset.data(), 3), "");
  EXPECT_EQ(ReceiveAll(connector, kHciResetReply.size()), kHciResetReply);  // the last reply still comes

  auto start = Clock::now();
  EXPECT_FALSE(connector.WaitForReceivedBytes(kGenerousMs));
  EXPECT_LT(Clock::now() - start, kPrompt);
  EXPECT_EQ(connector.Transmit(kHciReset.data(), 3), "Transmit failed due to device IO error");

  start = Clock::now();
  EXPECT_EQ(connector.Disconnect(), "");
  EXPECT_LT(Clock::now() - start, kPrompt);
  EXPECT_EQ(Connect(connector), "Failed to open the specified port!");
}

TEST_F(UsbConnectorTest, DeviceCountsAsGoneOnlyOnceItWent) {
  CUSBConnector connector(m_controller.Opener());
  EXPECT_FALSE(connector.IsDeviceGone());
  ASSERT_EQ(Connect(connector), "");
  ASSERT_TRUE(BothReadersWaiting());
  EXPECT_FALSE(connector.IsDeviceGone());
  m_controller.Unplug();
  EXPECT_FALSE(connector.WaitForReceivedBytes(kGenerousMs));
  EXPECT_TRUE(connector.IsDeviceGone());
  ASSERT_EQ(connector.Disconnect(), "");
  EXPECT_FALSE(connector.IsDeviceGone());
}

TEST_F(UsbConnectorTest, UnplugWhileACallerWaitsReleasesItAtOnce) {
  CUSBConnector connector(m_controller.Opener());
  ASSERT_EQ(Connect(connector), "");
  ASSERT_TRUE(BothReadersWaiting());
  std::atomic<bool> bWaitResult{true};
  const auto start = Clock::now();
  std::thread waiter([&] { bWaitResult = connector.WaitForReceivedBytes(kGenerousMs); });
  m_controller.Unplug();
  waiter.join();
  EXPECT_FALSE(bWaitResult);
  EXPECT_LT(Clock::now() - start, kPrompt);
}

TEST_F(UsbConnectorTest, DisconnectTwiceGivesTheControllerBackOnceAndKeepsUnreadBytes) {
  CUSBConnector connector(m_controller.Opener());
  ASSERT_EQ(Connect(connector), "");
  ASSERT_EQ(connector.Transmit(kHciReset.data(), 3), "");
  ASSERT_TRUE(connector.WaitForReceivedBytes(kGenerousMs));

  const auto start = Clock::now();
  EXPECT_EQ(connector.Disconnect(), "");
  EXPECT_LT(Clock::now() - start, kPrompt);
  EXPECT_EQ(connector.Disconnect(), "Not connected!");
  EXPECT_FALSE(connector.IsConnected());
  EXPECT_EQ(m_controller.Releases(), 1);
  EXPECT_EQ(m_controller.ReturnsToKernel(), 1);
  EXPECT_FALSE(m_controller.IsClaimed());
  EXPECT_TRUE(connector.WaitForReceivedBytes(0));  // the reply still waits
  uint8_t arBuffer[16];
  uint32_t nCount = 0;
  EXPECT_EQ(connector.Receive(arBuffer, sizeof arBuffer, nCount, false), "");
  EXPECT_EQ(Bytes(arBuffer, arBuffer + nCount), kHciResetReply);
  EXPECT_EQ(connector.Reconnect(nullptr), "NOT CONNECTED");
}

TEST_F(UsbConnectorTest, ReconnectKeepsParametersAndCallbackAndTheControllerFromTheKernel) {
  CUSBConnector connector(m_controller.Opener());
  CallbackLog log;
  ASSERT_EQ(Connect(connector, "USB0", &log), "");
  // The new text is not used: the connector reconnects with its own parameters.
  ASSERT_EQ(connector.Reconnect(" PORT=USB7\n"), "");
  EXPECT_EQ(connector.GetParameters()->GetPortName(), "USB0");
  EXPECT_EQ(m_controller.OpenedNumbers(), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(m_controller.Releases(), 1);
  EXPECT_EQ(m_controller.ReturnsToKernel(), 0);
  EXPECT_TRUE(m_controller.IsClaimed());

  ASSERT_EQ(connector.Transmit(kHciReset.data(), 3), "");
  EXPECT_EQ(ReceiveAll(connector, kHciResetReply.size()), kHciResetReply);
  ASSERT_EQ(connector.Disconnect(), "");
  EXPECT_EQ(log.Snapshot(), std::vector<Bytes>{kHciResetReply});
}

TEST_F(UsbConnectorTest, ReconnectThatCannotClaimAgainLeavesItNotConnected) {
  CUSBConnector connector(m_controller.Opener());
  ASSERT_EQ(Connect(connector), "");
  m_controller.SetFailingStep(CFakeUsbController::FailingStep::kClaim);
  EXPECT_EQ(connector.Reconnect(nullptr), "Failed to gain exclusive access to USB port");
  EXPECT_FALSE(connector.IsConnected());
  EXPECT_EQ(connector.Disconnect(), "Not connected!");
}

TEST_F(UsbConnectorTest, DestroyingAConnectedConnectorGivesTheControllerBack) {
  {
    CUSBConnector connector(m_controller.Opener());
    ASSERT_EQ(Connect(connector), "");
  }
  EXPECT_FALSE(m_controller.IsClaimed());
  EXPECT_EQ(m_controller.ReturnsToKernel(), 1);
  CUSBConnector again(m_controller.Opener());
  EXPECT_EQ(Connect(again), "");
}

}  // namespace
