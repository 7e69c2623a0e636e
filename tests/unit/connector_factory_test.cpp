#include "transport/connector_factory.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_usb_device.h"
#include "formats/error_text.h"
#include "pty_pair.h"

namespace {

struct RefusedCase {
  const char* pszText;
  const char* pszError;
};

class RefusedConnectorTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedConnectorTest, ReturnsNullWithText) {
  std::string strError = "stale";
  EXPECT_EQ(CreateConnector(GetParam().pszText, strError, nullptr, nullptr), nullptr);
  // A cause line may come first (a missing device, a file that is no port); the fixed text is last.
  EXPECT_EQ(FixedTextOf(strError), GetParam().pszError);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedConnectorTest,
    ::testing::Values(RefusedCase{nullptr, ""}, RefusedCase{"", ""},
                      RefusedCase{" BAUDRATE=115200\n", "Failed to recognize the connection transport"},
                      RefusedCase{" PORT=LPT1\n", "Failed to recognize the connection transport"},
                      // No machine has a thousand controllers; USBX names none at all.
                      RefusedCase{" PORT=USB999\n", "Failed to open the specified port!"},
                      RefusedCase{" PORT=USBX\n", "Failed to open the specified port!"},
                      // USB wins over a serial port named in the same text: COM1 is then no USB device.
                      RefusedCase{" PORT=COM1\n X=PORT=USB0\n", "Failed to open the specified port!"},
                      // Lower case still selects the UART; the port named is then opened as written.
                      RefusedCase{" port=com250\n", "Failed to open the specified port!"},
                      RefusedCase{" PORT=/nonexistent/tty\n", "Failed to open the specified port!"},
                      RefusedCase{" PORT=ttyNoSuchDevice\n", "Failed to open the specified port!"},
                      RefusedCase{" PORT=/dev/null\n", "Failed to determine original DCB settings!"},
                      RefusedCase{" PORT=/tmp\n", "Failed to open the specified port!"}));

TEST(ConnectorFactoryTest, ParameterParserErrorIsReported) {
  std::string strError;
  EXPECT_EQ(CreateConnector(" PORT=COM1\n PORT=COM2\n", strError, nullptr, nullptr), nullptr);
  EXPECT_EQ(strError.rfind("Duplicate name: ", 0), 0u) << strError;
}

}  // namespace

namespace {

TEST(ConnectorFactoryTest, DevicePathMakesAConnectedUartConnector) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  std::string strError = "stale";
  auto pConnector =
      CreateConnector((" port=" + pty.SlavePath() + "\n BAUDRATE=115200\n").c_str(), strError, nullptr, nullptr);
  ASSERT_NE(pConnector, nullptr) << strError;
  EXPECT_EQ(strError, "");
  EXPECT_TRUE(pConnector->IsConnected());
  ASSERT_EQ(pConnector->Transmit(reinterpret_cast<const uint8_t*>("hi"), 2), "");
  EXPECT_EQ(pty.ReceiveBytes(2), (std::vector<uint8_t>{'h', 'i'}));
}

}  // namespace

namespace {

// The factory's USB connectors open the fake controller while a test holds this.
class FakeUsbControllerInPlace {
 public:
  FakeUsbControllerInPlace() : m_previous(ReplaceDefaultUsbDeviceOpener(controller.Opener())) {}
  ~FakeUsbControllerInPlace() { ReplaceDefaultUsbDeviceOpener(m_previous); }
  CFakeUsbController controller;

 private:
  UsbDeviceOpener m_previous;
};

TEST(ConnectorFactoryTest, UsbConnectorIsReconnectedOnceBeforeItIsHandedOut) {
  FakeUsbControllerInPlace fake;
  std::string strError = "stale";
  auto pConnector = CreateConnector(" port=usb0\n", strError, nullptr, nullptr);
  ASSERT_NE(pConnector, nullptr) << strError;
  EXPECT_EQ(strError, "");
  EXPECT_TRUE(pConnector->IsConnected());
  EXPECT_EQ(pConnector->GetTransmitPrefix(), nullptr);
  EXPECT_EQ(fake.controller.Opens(), 2);
  EXPECT_EQ(fake.controller.Releases(), 1);
  EXPECT_TRUE(fake.controller.IsClaimed());
}

TEST(ConnectorFactoryTest, UsbConnectorFromATextNamingASerialPortTooIsNotReconnected) {
  FakeUsbControllerInPlace fake;
  std::string strError = "stale";
  auto pConnector = CreateConnector(" PORT=USB0\n X=PORT=COM1\n", strError, nullptr, nullptr);
  ASSERT_NE(pConnector, nullptr) << strError;
  EXPECT_EQ(strError, "");
  EXPECT_EQ(fake.controller.Opens(), 1);
  EXPECT_EQ(fake.controller.Releases(), 0);
}

}  // namespace
