// Baud rates outside the Bnnn constants, through the kernel's termios2 interface. Kept free of
// <termios.h> so that the implementation can include the kernel header that clashes with it.
#pragma once

#include <cstdint>

// Sets both directions of an open terminal to nRate bits per second (BOTHER); false on failure.
bool SetArbitraryBaudRate(int fd, uint32_t nRate);
// The output rate the driver reports for an open terminal; false on failure.
bool GetArbitraryBaudRate(int fd, uint32_t& nRate);
