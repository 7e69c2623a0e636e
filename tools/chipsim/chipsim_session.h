// One run of the chipsim program after its command line was parsed: open the pty, print
// "PORT <path>", serve (and run the given program), write the dump. Platform code lives behind
// this header (posix/chipsim_session.cpp).
#pragma once

#include "chipsim/chipsim_options.h"

// Returns the process exit code: the program's exit code when one was run, else 0, or 1 when
// the pty or a file could not be served.
int RunChipsimSession(const ChipsimOptions& options);
