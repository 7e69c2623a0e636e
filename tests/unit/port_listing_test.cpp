/*
 * Checks that FormatPortListing turns serial ports and USB controllers into one tab-separated line
 * of eight columns each. Serial ports come first, then controllers. Each empty field prints as
 * "-", and no entries at all give an empty string.
 */
#include "transport/port_listing.h"

#include <gtest/gtest.h>

namespace {

TEST(PortListingTest, OneTabSeparatedLineOfEightColumnsPerPort) {
  SerialPortEntry usbSerial;
  usbSerial.strDevice = "/dev/ttyUSB0";
  usbSerial.strStableName = "/dev/serial/by-id/usb-Maker_Cable_A1-if00-port0";
  usbSerial.strUsbId = "0403:6001";
  usbSerial.strMaker = "Maker";
  usbSerial.strProduct = "USB\tSerial\nCable";  // untrusted text cannot add columns or lines
  usbSerial.strSerialNumber = "A1";
  usbSerial.strDriver = "ftdi_sio";
  SerialPortEntry builtIn;
  builtIn.strDevice = "/dev/ttyS0";
  builtIn.strDriver = "serial";
  UsbControllerEntry controller;
  controller.nIndex = 0;
  controller.nBus = 1;
  controller.nAddress = 4;
  controller.strUsbId = "0a12:0001";
  UsbControllerEntry driverDevice;  // Win32: the driver tells only the number
  driverDevice.nIndex = 1;

  // Each controller prints as USB plus its index, of kind usb-bluetooth. Bus 1 and address 4
  // become the zero-padded 001-004 in the seventh column. The tab and newline in the product come
  // out as blanks.
  EXPECT_EQ(FormatPortListing({usbSerial, builtIn}, {controller, driverDevice}),
            "/dev/ttyUSB0\tserial\t0403:6001\tA1\tMaker\tUSB Serial Cable\t"
            "/dev/serial/by-id/usb-Maker_Cable_A1-if00-port0\tftdi_sio\n"
            "/dev/ttyS0\tserial\t-\t-\t-\t-\t-\tserial\n"
            "USB0\tusb-bluetooth\t0a12:0001\t-\t-\t-\t001-004\t-\n"
            "USB1\tusb-bluetooth\t-\t-\t-\t-\t-\t-\n");
  EXPECT_EQ(FormatPortListing({}, {}), "");
}

}  // namespace
