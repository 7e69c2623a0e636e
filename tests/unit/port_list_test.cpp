#include "platform/port_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A fake /sys and /dev shaped as the kernel lays them out: tty class entries linking to their
// devices, drivers as links into /sys/bus, USB attributes on the USB device above the port.
class FakeStation : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() / ("port_list_test." + std::to_string(getpid()));
    fs::remove_all(m_root);
    fs::create_directories(Sys() / "class" / "tty");
    fs::create_directories(Dev() / "serial" / "by-id");
  }
  void TearDown() override { fs::remove_all(m_root); }

  fs::path Sys() const { return m_root / "sys"; }
  fs::path Dev() const { return m_root / "dev"; }

  void Write(const fs::path& path, const std::string& strText) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << strText;
  }
  // /sys/devices/<strDevice> with its driver; returns its path.
  fs::path Device(const std::string& strDevice, const std::string& strBus, const std::string& strDriver) {
    const fs::path dir = Sys() / "devices" / strDevice;
    fs::create_directories(dir);
    if (!strDriver.empty()) {
      const fs::path driver = Sys() / "bus" / strBus / "drivers" / strDriver;
      fs::create_directories(driver);
      fs::create_symlink(driver, dir / "driver");
    }
    return dir;
  }
  // The tty class entry; its "device" link points at strDevice when given.
  void Tty(const std::string& strName, const fs::path& device, const std::string& strType = "") {
    const fs::path dir = Sys() / "class" / "tty" / strName;
    fs::create_directories(dir);
    if (!device.empty()) fs::create_symlink(device, dir / "device");
    if (!strType.empty()) Write(dir / "type", strType + "\n");
  }
  void UsbDevice(const std::string& strDevice, const std::string& strVendor, const std::string& strProduct,
                 const std::string& strMaker, const std::string& strName, const std::string& strSerial) {
    const fs::path dir = Sys() / "devices" / strDevice;
    Write(dir / "idVendor", strVendor + "\n");
    Write(dir / "idProduct", strProduct + "\n");
    Write(dir / "manufacturer", strMaker + "\n");
    Write(dir / "product", strName + "\n");
    if (!strSerial.empty()) Write(dir / "serial", strSerial + "\n");
  }
  void ById(const std::string& strLink, const std::string& strTty) {
    fs::create_symlink("../../" + strTty, Dev() / "serial" / "by-id" / strLink);
  }

  fs::path m_root;
};

TEST_F(FakeStation, ListsUsbAcmAndRealSerialPortsWithTheirAdapters) {
  const std::string strHub = "pci0000:00/0000:00:14.0/usb1/";
  UsbDevice(strHub + "1-2", "0403", "6001", "Maker\tA", "USB <-> Serial", "A10K3X");
  Tty("ttyUSB0", Device(strHub + "1-2/1-2:1.0/ttyUSB0", "usb-serial", "ftdi_sio"));
  ById("usb-Maker_A_USB_Serial_A10K3X-if00-port0", "ttyUSB0");
  UsbDevice(strHub + "1-4", "10c4", "ea60", "Other", "Bridge", "");
  Tty("ttyUSB10", Device(strHub + "1-4/1-4:1.0/ttyUSB10", "usb-serial", "cp210x"));
  UsbDevice(strHub + "1-3", "2fe3", "0100", "Board", "CDC", "0001");
  Tty("ttyACM0", Device(strHub + "1-3/1-3:1.0", "usb", "cdc_acm"));
  // A PC's own UART behind the serial core's port and controller devices.
  Device("pnp0/00:04", "pnp", "serial");
  Device("pnp0/00:04/00:04:0", "serial-base", "ctrl");
  Tty("ttyS0", Device("pnp0/00:04/00:04:0/00:04:0.0", "serial-base", "port"), "4");
  // Placeholders: a port the 8250 driver found no UART for, new and old kernel layout.
  Device("platform/serial8250", "platform", "serial8250");
  Device("platform/serial8250/serial8250:0", "serial-base", "ctrl");
  Tty("ttyS1", Device("platform/serial8250/serial8250:0/serial8250:0.1", "serial-base", "port"), "0");
  Tty("ttyS2", Sys() / "devices" / "platform" / "serial8250");
  // Virtual terminals and ptys have no device; other names are not serial ports.
  Tty("ttyS3", "");
  Tty("tty5", "");
  Tty("ttyUSBx", Device("x", "usb-serial", "ftdi_sio"));

  const std::vector<SerialPortEntry> ports = ListSerialPorts(Sys().string(), Dev().string());
  ASSERT_EQ(ports.size(), 4u);
  EXPECT_EQ(ports[0].strDevice, (Dev() / "ttyUSB0").string());
  EXPECT_EQ(ports[0].strStableName, (Dev() / "serial" / "by-id" / "usb-Maker_A_USB_Serial_A10K3X-if00-port0").string());
  EXPECT_EQ(ports[0].strUsbId, "0403:6001");
  EXPECT_EQ(ports[0].strMaker, "Maker A");  // a control character cannot break a column
  EXPECT_EQ(ports[0].strProduct, "USB <-> Serial");
  EXPECT_EQ(ports[0].strSerialNumber, "A10K3X");
  EXPECT_EQ(ports[0].strDriver, "ftdi_sio");
  EXPECT_EQ(ports[1].strDevice, (Dev() / "ttyUSB10").string());  // by number, not by text
  EXPECT_EQ(ports[1].strStableName, "");
  EXPECT_EQ(ports[1].strSerialNumber, "");
  EXPECT_EQ(ports[2].strDevice, (Dev() / "ttyACM0").string());
  EXPECT_EQ(ports[2].strUsbId, "2fe3:0100");
  EXPECT_EQ(ports[2].strDriver, "cdc_acm");
  EXPECT_EQ(ports[3].strDevice, (Dev() / "ttyS0").string());
  EXPECT_EQ(ports[3].strUsbId, "");
  EXPECT_EQ(ports[3].strDriver, "serial");
}

TEST_F(FakeStation, NoTreeMeansNoPorts) {
  EXPECT_TRUE(ListSerialPorts((m_root / "none").string(), Dev().string()).empty());
  EXPECT_TRUE(ListSerialPorts(Sys().string(), Dev().string()).empty());
}

}  // namespace
