/*
 * Builds the port listing text. Each serial port and each USB controller becomes one line of eight
 * tab-separated column values, with serial ports first. An empty value prints as "-", and tabs or
 * line breaks inside a value become blanks.
 */
#include "transport/port_listing.h"

#include <cstdio>

namespace {

const char kSeparator = '\t';
const char* const kUnknown = "-";
const char* const kUsbPortPrefix = "USB";

// A column value: tabs and line breaks would break the columns, so they become blanks.
std::string Column(const std::string& strValue) {
  if (strValue.empty()) return kUnknown;
  std::string strColumn = strValue;
  for (char& c : strColumn) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return strColumn;
}

std::string Line(const std::vector<std::string>& arColumns) {
  std::string strLine;
  for (const std::string& strColumn : arColumns) {
    if (!strLine.empty()) strLine += kSeparator;
    strLine += Column(strColumn);
  }
  return strLine + "\n";
}

std::string BusAndDevice(const UsbControllerEntry& controller) {
  // A bus number of 0 gives an empty value, which Column prints as "-". For example, bus 1 with
  // address 4 gives "001-004".
  if (controller.nBus == 0) return "";
  char szText[32];
  std::snprintf(szText, sizeof szText, "%03u-%03u", controller.nBus, controller.nAddress);
  return szText;
}

}  // namespace

std::string FormatPortListing(const std::vector<SerialPortEntry>& serialPorts,
                              const std::vector<UsbControllerEntry>& controllers) {
  std::string strText;
  for (const SerialPortEntry& port : serialPorts) {
    strText += Line({port.strDevice, "serial", port.strUsbId, port.strSerialNumber, port.strMaker, port.strProduct,
                     port.strStableName, port.strDriver});
  }
  for (const UsbControllerEntry& controller : controllers) {
    // The first column is "USB" followed by the controller's index, so index 0 gives "USB0". The
    // serial number, maker, product and driver columns stay empty and print as "-".
    strText += Line({kUsbPortPrefix + std::to_string(controller.nIndex), "usb-bluetooth", controller.strUsbId, "", "",
                     "", BusAndDevice(controller), ""});
  }
  return strText;
}

std::string ListStationPorts() { return FormatPortListing(ListSerialPorts(), ListUsbControllers()); }
