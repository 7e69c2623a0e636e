// How the serial line settings map onto a POSIX terminal's settings.
#pragma once

#include <termios.h>

#include "platform/serial_port.h"

// Puts the terminal into raw mode with the given data bits, parity (mark and space through
// CMSPAR), stop bits (one and a half driven as two), RTS/CTS and XON/XOFF flow control, and the
// rate when it has a Bnnn constant (bCustomRate tells that it has none). False, t untouched,
// for a value out of range.
bool MapLineSettings(const SerialLineSettings& settings, termios& t, bool& bCustomRate);
