// The line settings of a serial port read from the connection parameters: BAUDRATE, BYTESIZE,
// PARITY, STOPBITS, DTR, RTS, CTS, DSR, DSRSENSITIVITY, FLOWOUTX, FLOWINX, FLOWTXCONTINUEXOFF,
// XONCHAR, XOFFCHAR, XONLIM, XOFFLIM, READBUFSIZE and WRITEBUFSIZE, each with its default.
#pragma once

#include <cstdint>

#include "platform/serial_port.h"
#include "transport/communication_parameters.h"

// A BAUDRATE that is absent or not a positive number gives 115200 or 0 (which the port refuses).
SerialLineSettings LineSettingsFrom(const CCommunicationParameters& parameters);
