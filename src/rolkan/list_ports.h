// rolkan list_ports: the serial ports and USB Bluetooth controllers of this station, one line
// each (columns in transport/port_listing.h). Opens no port.
#pragma once

class CHciExchange;
struct RolkanArguments;

// Prints the listing; returns 1, Rolkan's success.
int RunListPorts(CHciExchange& hci, const RolkanArguments& args);
