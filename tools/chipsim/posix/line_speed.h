// The line speed of a terminal device at any rate, not only the standard Bnnn ones.
#pragma once

#include <cstdint>

// The output speed set on the terminal behind nFd. On a pty master it is the slave's, i.e. the
// speed the host chose. False when the device does not say.
bool ReadLineSpeed(int nFd, uint32_t& nRate);
// Sets input and output speed of the terminal behind nFd to nRate. False on failure.
bool WriteLineSpeed(int nFd, uint32_t nRate);
