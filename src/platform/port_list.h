// The ports a station has: serial ports with what the system knows of the adapter behind them,
// and the USB Bluetooth controllers in the order -PORT USBn counts them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One serial port. Texts the system does not know stay empty.
struct SerialPortEntry {
  std::string strDevice;      // what -PORT takes: /dev/ttyUSB0 (Win32: COM3)
  std::string strStableName;  // a name that survives replugging: /dev/serial/by-id/... (Win32: empty)
  std::string strUsbId;       // USB vendor:product as 4+4 lower-case hex digits, for a USB adapter
  std::string strMaker;       // the USB maker string
  std::string strProduct;     // the USB product string
  std::string strSerialNumber;
  std::string strDriver;  // the kernel driver bound to the port (Win32: the device object)
};

// One USB Bluetooth controller; -PORT USB followed by nIndex opens it.
struct UsbControllerEntry {
  uint32_t nIndex = 0;
  uint32_t nBus = 0;      // 0 where the system does not say (Win32)
  uint32_t nAddress = 0;  // the device number on its bus
  std::string strUsbId;   // vendor:product as above, empty where unknown
};

// The serial ports that exist: ttyUSB*, ttyACM* and the ttyS* that have hardware behind them
// (not the placeholders the 8250 driver makes for every possible port), ttyUSB first, then
// ttyACM, then ttyS, each by number. POSIX reads the sysfs tree under strSysRoot and the
// by-id links under strDevRoot; tests point both at fake trees. Win32 ignores both roots.
std::vector<SerialPortEntry> ListSerialPorts(const std::string& strSysRoot = "/sys",
                                             const std::string& strDevRoot = "/dev");

// The USB Bluetooth controllers, enumerated exactly as OpenUsbController counts them. Empty
// when there is no USB access at all.
std::vector<UsbControllerEntry> ListUsbControllers();
