/*
 * Tests the capture wrapper that CreateConnector puts around a connector when the parameter text
 * names a BTSNOOP file. Traffic goes over a pseudo-terminal pair or a fake USB controller. The
 * test then destroys the connector, reads the file back with ReadBtsnoopFile and compares each
 * record's flags and bytes in order. Other cases cover reconnecting, no capture, a file shared by
 * the connectors of one process, and a reply recorded before the command that answers it.
 */
#include "transport/capture_connector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "btsnoop_capture_file.h"
#include "fake_usb_device.h"
#include "pty_pair.h"
#include "transport/connector_factory.h"
#include "transport/usb_connector.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Long enough never to be reached by a working connector, short enough to end a broken test.
constexpr uint32_t kGenerousMs = 5000;
// Flags a record should carry: sent data has neither bit, a sent command the command-or-event bit,
// received data the received bit, and a received event both.
constexpr uint32_t kSent = 0;
constexpr uint32_t kSentCommand = kBtsnoopFlagCommandOrEvent;
constexpr uint32_t kReceivedData = kBtsnoopFlagReceived;
constexpr uint32_t kReceivedEvent = kBtsnoopFlagReceived | kBtsnoopFlagCommandOrEvent;

// UART packets keep their first type byte in the record; the USB test writes the same packets
// without it.
const Bytes kH4Reset = {0x01, 0x03, 0x0C, 0x00};
const Bytes kH4ResetComplete = {0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
const Bytes kH4ProgressEvent = {0x04, 0xFF, 0x01, 0xCE};

// Compares only flags and bytes, leaving lengths and timestamps out so expectations never depend
// on the clock.
struct Record {
  uint32_t nFlags;
  Bytes data;
  bool operator==(const Record& other) const { return nFlags == other.nFlags && data == other.data; }
};

// Lets gtest print a mismatching record as its flags and hex bytes.
std::ostream& operator<<(std::ostream& out, const Record& record) {
  out << "flags " << record.nFlags << ":";
  for (uint8_t nByte : record.data) out << ' ' << std::hex << int{nByte} << std::dec;
  return out;
}

std::vector<Record> RecordsOf(const BtsnoopCapture& capture) {
  std::vector<Record> records;
  for (const BtsnoopRecord& record : capture.records) records.push_back({record.nFlags, record.data});
  return records;
}

// Collects received bytes until nCount arrive, a wait times out after kGenerousMs, or Receive
// returns error text; a short result is then caught by the callers' checks.
Bytes ReceiveAll(CSerialConnector& connector, size_t nCount) {
  Bytes bytes;
  uint8_t arBuffer[4096];
  while (bytes.size() < nCount && connector.WaitForReceivedBytes(kGenerousMs)) {
    uint32_t nGot = 0;
    if (!connector.Receive(arBuffer, sizeof arBuffer, nGot, false).empty()) break;
    bytes.insert(bytes.end(), arBuffer, arBuffer + nGot);
  }
  return bytes;
}

// Parameter text with one line per setting, each with a leading space, naming the pty's slave
// side, 115200 baud and the capture file.
std::string UartText(const PtyPair& pty, const std::string& strCapture) {
  return " PORT=" + pty.SlavePath() + "\n BAUDRATE=115200\n BTSNOOP=" + strCapture + "\n";
}

TEST(CaptureConnectorTest, UartPacketsAreRecordedOnePerRecordAsTheyWentOverTheLine) {
  CCaptureScratchDir dir;
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  const std::string strCapture = dir.Path("uart.log");
  std::string strError;
  std::unique_ptr<CSerialConnector> pConnector =
      CreateConnector(UartText(pty, strCapture).c_str(), strError, nullptr, nullptr);
  ASSERT_TRUE(pConnector) << strError;
  // BTSNOOP is set, so the factory must have wrapped the connector.
  ASSERT_NE(dynamic_cast<CCaptureConnector*>(pConnector.get()), nullptr);
  // The exchanges read the prefix and the parameters from the connector they were given.
  ASSERT_NE(pConnector->GetTransmitPrefix(), nullptr);
  EXPECT_EQ(pConnector->GetTransmitPrefix()->data, Bytes{0x01});
  ASSERT_NE(pConnector->GetParameters(), nullptr);
  EXPECT_EQ(pConnector->GetParameters()->GetPortName(), pty.SlavePath());

  EXPECT_EQ(pConnector->Transmit(kH4Reset.data(), static_cast<uint32_t>(kH4Reset.size())), "");
  EXPECT_EQ(pty.ReceiveBytes(kH4Reset.size()), kH4Reset);
  // The reply split over two writes, one byte of noise, a vendor event.
  ASSERT_TRUE(pty.Send({kH4ResetComplete.begin(), kH4ResetComplete.begin() + 2}));
  ASSERT_TRUE(pty.Send({kH4ResetComplete.begin() + 2, kH4ResetComplete.end()}));
  ASSERT_TRUE(pty.Send({0x55}));
  ASSERT_TRUE(pty.Send(kH4ProgressEvent));
  // 7 reply bytes, 1 noise byte and 4 event bytes make 12.
  EXPECT_EQ(ReceiveAll(*pConnector, kH4ResetComplete.size() + 1 + kH4ProgressEvent.size()).size(), 12u);
  const Bytes acl = {0x02, 0x01, 0x00, 0x01, 0x00, 0x77};
  EXPECT_EQ(pConnector->Transmit(acl.data(), static_cast<uint32_t>(acl.size())), "");
  // Waits for the ACL packet to go out, so its record exists before teardown.
  EXPECT_TRUE(pConnector->WaitForTransmitComplete(kGenerousMs));
  pConnector.reset();

  const BtsnoopCapture capture = ReadBtsnoopFile(strCapture);
  EXPECT_TRUE(capture.bWhole);
  EXPECT_EQ(capture.nDatalink, 1002u);
  // The reply split over two writes is one record, and the noise byte becomes a record of its own
  // flagged as received data; the 0x02 ACL packet is sent data, not a command.
  EXPECT_EQ(RecordsOf(capture), (std::vector<Record>{{kSentCommand, kH4Reset},
                                                     {kReceivedEvent, kH4ResetComplete},
                                                     {kReceivedData, {0x55}},
                                                     {kReceivedEvent, kH4ProgressEvent},
                                                     {kSent, acl}}));
}

TEST(CaptureConnectorTest, ReconnectKeepsTheCaptureTheNewParametersAndADeletedPrefix) {
  CCaptureScratchDir dir;
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  const std::string strCapture = dir.Path("reconnect.log");
  std::string strError;
  std::unique_ptr<CSerialConnector> pConnector =
      CreateConnector(UartText(pty, strCapture).c_str(), strError, nullptr, nullptr);
  ASSERT_TRUE(pConnector) << strError;
  // Dropping the prefix before Reconnect checks that the new connection does not bring it back.
  pConnector->DeleteTransmitPrefix();
  const std::string strFaster = " PORT=" + pty.SlavePath() + "\n BAUDRATE=921600\n BTSNOOP=" + strCapture + "\n";
  ASSERT_EQ(pConnector->Reconnect(strFaster.c_str()), "");
  EXPECT_EQ(pConnector->GetTransmitPrefix(), nullptr);
  ASSERT_NE(pConnector->GetParameters(), nullptr);
  // The new baud rate shows that the reconnect took the new text.
  EXPECT_EQ(pConnector->GetParameters()->GetIntParameter("BAUDRATE", 0), 921600);
  ASSERT_TRUE(pty.Send(kH4ResetComplete));
  EXPECT_EQ(ReceiveAll(*pConnector, kH4ResetComplete.size()), kH4ResetComplete);
  EXPECT_EQ(pConnector->Disconnect(), "");
  EXPECT_FALSE(pConnector->IsConnected());
  EXPECT_EQ(pConnector->GetParameters(), nullptr);
  pConnector.reset();

  const BtsnoopCapture capture = ReadBtsnoopFile(strCapture);
  EXPECT_TRUE(capture.bWhole);
  // Nothing was transmitted, so the only record is the received event, and bWhole shows that no
  // second header was written.
  EXPECT_EQ(RecordsOf(capture), (std::vector<Record>{{kReceivedEvent, kH4ResetComplete}}));
}

TEST(CaptureConnectorTest, UsbPacketsAreRecordedPerPipeWithoutTypeBytes) {
  CCaptureScratchDir dir;
  CFakeUsbController controller;
  // The fake controller's opener is in place only while the factory runs; the previous one goes
  // back before any ASSERT can end the test early.
  const UsbDeviceOpener previous = ReplaceDefaultUsbDeviceOpener(controller.Opener());
  const std::string strCapture = dir.Path("usb.log");
  const std::string strText = " PORT=USB0\n BTSNOOP=" + strCapture + "\n";
  std::string strError;
  std::unique_ptr<CSerialConnector> pConnector = CreateConnector(strText.c_str(), strError, nullptr, nullptr);
  ReplaceDefaultUsbDeviceOpener(previous);
  ASSERT_TRUE(pConnector) << strError;
  EXPECT_EQ(strError, "");

  const Bytes reset = {0x03, 0x0C, 0x00};
  const Bytes resetComplete = {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
  const Bytes vendorEvent = {0xFF, 0x01, 0xCE};
  const Bytes acl = {0x01, 0x20, 0x02, 0x00, 0x11, 0x22};
  EXPECT_EQ(pConnector->Transmit(reset.data(), static_cast<uint32_t>(reset.size())), "");
  EXPECT_EQ(ReceiveAll(*pConnector, resetComplete.size()), resetComplete);
  // Two events in one read of the interrupt pipe are still two records.
  Bytes twoEvents = vendorEvent;
  twoEvents.insert(twoEvents.end(), resetComplete.begin(), resetComplete.end());
  // The vendor event and the reset reply arrive in one read of the event pipe, yet each must
  // become its own record.
  controller.Queue(UsbInPipe::kEvents, twoEvents);
  EXPECT_EQ(ReceiveAll(*pConnector, twoEvents.size()).size(), twoEvents.size());
  controller.Queue(UsbInPipe::kAclData, acl);
  EXPECT_EQ(ReceiveAll(*pConnector, acl.size()), acl);
  pConnector.reset();

  const BtsnoopCapture capture = ReadBtsnoopFile(strCapture);
  EXPECT_TRUE(capture.bWhole);
  // 1001 is the unencapsulated datalink, so USB records carry no type byte; the pipe they came
  // from sets the flags.
  EXPECT_EQ(capture.nDatalink, 1001u);
  EXPECT_EQ(RecordsOf(capture), (std::vector<Record>{{kSentCommand, reset},
                                                     {kReceivedEvent, resetComplete},
                                                     {kReceivedEvent, vendorEvent},
                                                     {kReceivedEvent, resetComplete},
                                                     {kReceivedData, acl}}));
}

TEST(CaptureConnectorTest, WithoutACaptureOrWhenItCannotBeginTheConnectionIsUnchanged) {
  CCaptureScratchDir dir;
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  struct Case {
    std::string strExtra;
    std::string strReportStart;  // "" for no report
  };
  // No BTSNOOP line, an empty one, and one naming the scratch folder, which cannot be opened as a
  // file and is reported.
  const Case arCases[] = {
      {"", ""},
      {" BTSNOOP=\n", ""},
      {" BTSNOOP=" + dir.Dir() + "\n", "btsnoop capture to " + dir.Dir() + " stopped: cannot open"}};
  for (const Case& c : arCases) {
    SCOPED_TRACE(c.strExtra);
    const std::string strText = " PORT=" + pty.SlavePath() + "\n" + c.strExtra;
    std::string strError;
    // The report of a capture that cannot begin goes to stderr, so stderr is captured around the
    // factory call.
    testing::internal::CaptureStderr();
    std::unique_ptr<CSerialConnector> pConnector = CreateConnector(strText.c_str(), strError, nullptr, nullptr);
    const std::string strStderr = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(pConnector);
    EXPECT_EQ(strError, "");
    // In each case no wrapper is made, and the connection itself still succeeds.
    EXPECT_EQ(dynamic_cast<CCaptureConnector*>(pConnector.get()), nullptr);
    // rfind at 0 checks the start of the text; with an empty start it always passes, so the next
    // line checks that stderr is then empty.
    EXPECT_EQ(strStderr.rfind(c.strReportStart, 0), 0u) << strStderr;
    EXPECT_EQ(strStderr.empty(), c.strReportStart.empty()) << strStderr;
  }
}

TEST(CaptureConnectorTest, ConnectorsOfOneProcessAddToTheFileTheFirstOneMade) {
  CCaptureScratchDir dir;
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  const std::string strCapture = dir.Path("shared.log");
  // Two connectors made one after the other in one process name the same file; the second adds to
  // it instead of starting over.
  for (int nRun = 0; nRun < 2; ++nRun) {
    std::string strError;
    std::unique_ptr<CSerialConnector> pConnector =
        CreateConnector(UartText(pty, strCapture).c_str(), strError, nullptr, nullptr);
    ASSERT_TRUE(pConnector) << strError;
    EXPECT_EQ(pConnector->Transmit(kH4Reset.data(), static_cast<uint32_t>(kH4Reset.size())), "");
    EXPECT_EQ(pty.ReceiveBytes(kH4Reset.size()), kH4Reset);
  }
  const BtsnoopCapture capture = ReadBtsnoopFile(strCapture);
  EXPECT_TRUE(capture.bWhole);
  EXPECT_EQ(RecordsOf(capture), (std::vector<Record>{{kSentCommand, kH4Reset}, {kSentCommand, kH4Reset}}));

  // A USB link cannot join a UART capture: its records would be decoded as garbage.
  std::vector<std::string> arReports;
  // Asking for the same file with another datalink gets no writer and one report.
  EXPECT_EQ(OpenSharedCaptureWriter(strCapture, BtsnoopDatalink::kHciUnencapsulated,
                                    [&arReports](const std::string& strText) { arReports.push_back(strText); }),
            nullptr);
  EXPECT_EQ(arReports, std::vector<std::string>{"btsnoop capture to " + strCapture +
                                                " not started: the file holds a capture of another link type"});
  // The refusal left the two records in place.
  EXPECT_EQ(ReadBtsnoopFile(strCapture).records.size(), 2u);
}

// A connector whose received bytes the test makes readable first and hands to the callback later,
// as a receive thread does with a moment between the two.
class CLateCallbackConnector : public CSerialConnector {
 public:
  // Keeps the callback and context so that CallBack can invoke them later, outside any receive.
  std::string Connect(const CCommunicationParameters& parameters, ReceiveCallback pCallback, void* pContext) override {
    m_pParameters = std::make_unique<CCommunicationParameters>(parameters);
    m_pCallback = pCallback;
    m_pContext = pContext;
    return "";
  }
  std::string Disconnect() override {
    m_pParameters.reset();
    return "";
  }
  std::string Transmit(const uint8_t*, uint32_t) override { return ""; }
  // Hands out waiting bytes, up to nMax, and removes them; the mutex orders this against
  // MakeReadable on another thread.
  std::string Receive(uint8_t* pDest, uint32_t nMax, uint32_t& nCount, bool) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    nCount = static_cast<uint32_t>(std::min<size_t>(nMax, m_waiting.size()));
    std::copy(m_waiting.begin(), m_waiting.begin() + nCount, pDest);
    m_waiting.erase(m_waiting.begin(), m_waiting.begin() + nCount);
    return "";
  }
  // Always reports bytes ready; Receive may then return a count of zero.
  bool WaitForReceivedBytes(uint32_t) override { return true; }

  void MakeReadable(const Bytes& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiting.insert(m_waiting.end(), bytes.begin(), bytes.end());
  }
  // Delivers the same bytes to the stored callback, standing in for a receive thread that runs
  // late.
  void CallBack(const Bytes& bytes) { m_pCallback(m_pContext, bytes.data(), static_cast<uint32_t>(bytes.size())); }

 private:
  std::mutex m_mutex;
  std::deque<uint8_t> m_waiting;
  ReceiveCallback m_pCallback = nullptr;
  void* m_pContext = nullptr;
};

TEST(CaptureConnectorTest, AnAnswerIsRecordedAfterTheReplyTheCallerHadAlreadyRead) {
  CCaptureScratchDir dir;
  const std::string strCapture = dir.Path("order.log");
  auto pInner = std::make_unique<CLateCallbackConnector>();
  CLateCallbackConnector& inner = *pInner;
  // The writer is made and opened here, then handed to the recorder that the connector writes
  // through.
  auto pWriter = std::make_shared<CBtsnoopWriter>();
  ASSERT_TRUE(pWriter->Open(strCapture, BtsnoopDatalink::kHciUart, false));
  CCaptureConnector connector(std::move(pInner), std::make_shared<CCaptureRecorder>(pWriter));
  CCommunicationParameters parameters;
  ASSERT_EQ(parameters.SetParameters(" PORT=COM1\n"), "");
  // The outer caller passes no callback and reads with Receive instead.
  ASSERT_EQ(connector.Connect(parameters, nullptr, nullptr), "");

  // The reply is readable before any callback has delivered it.
  inner.MakeReadable(kH4ResetComplete);
  uint8_t arReply[16];
  uint32_t nCount = 0;
  ASSERT_EQ(connector.Receive(arReply, sizeof arReply, nCount, false), "");
  ASSERT_EQ(nCount, kH4ResetComplete.size());
  // The receive thread gets to its callback only after the caller has answered.
  std::thread late([&inner] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    inner.CallBack(kH4ResetComplete);
  });
  // The answer goes out while the late callback is still pending.
  EXPECT_EQ(connector.Transmit(kH4Reset.data(), static_cast<uint32_t>(kH4Reset.size())), "");
  late.join();

  // One record of the reply, placed before the command: the late callback adds no second copy of
  // it.
  EXPECT_EQ(RecordsOf(ReadBtsnoopFile(strCapture)),
            (std::vector<Record>{{kReceivedEvent, kH4ResetComplete}, {kSentCommand, kH4Reset}}));
}

}  // namespace
