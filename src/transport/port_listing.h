// The station's ports as text for people and scripts: one line per port, eight columns
// separated by a tab (maker and product strings hold blanks), "-" for a column the system does
// not know. Columns, in this order, never reordered (new ones go at the end):
//   1 what -PORT takes (/dev/ttyUSB0, COM3, USB0)
//   2 kind: "serial" or "usb-bluetooth"
//   3 USB vendor:product (0403:6001)
//   4 serial number
//   5 maker
//   6 product
//   7 serial: the name that survives replugging (/dev/serial/by-id/...);
//     usb-bluetooth: "bus-device" numbers (001-004)
//   8 serial: the driver; usb-bluetooth: "-"
// Serial ports come first, then the USB controllers in the order USBn counts them.
#pragma once

#include <string>
#include <vector>

#include "platform/port_list.h"

std::string FormatPortListing(const std::vector<SerialPortEntry>& serialPorts,
                              const std::vector<UsbControllerEntry>& controllers);

// The listing of the ports this station has now.
std::string ListStationPorts();
