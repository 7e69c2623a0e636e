// Running the program given after "--" beside the virtual chip.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts arArgs[0] (searched in PATH) with arArgs as its arguments; the child inherits
// standard input, output and error. Returns an error text (empty on success) and the pid.
std::string StartChildProcess(const std::vector<std::string>& arArgs, pid_t& nPid);

// True once the child has ended, with its exit code: its exit status, or 128 + the signal
// number that killed it. bWait blocks until it ends.
bool ReapChildProcess(pid_t nPid, bool bWait, int& nExitCode);
