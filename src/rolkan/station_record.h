// The record of a rolkan run in the station database, when FERROWIND_STATIONDB names one:
// command, port, outcome and exit code. A database that cannot be reached leaves the record in
// the spool for a later run.
#pragma once

#include <string>
#include <vector>

#include "platform/interrupt_signal.h"

// "success" for exit 1, "interrupted" after a stop request, "not reported" for the commands
// whose exit code never tells (they only print their outcome), else "failure".
std::string RolkanOutcome(const std::vector<std::string>& arArgs, int nExitCode, InterruptKind eInterrupt);

// Stores the record (args[0] is the program, args[1] the command, args[2] the port). Returns ""
// or one line, ended by "\n", for standard error: where the record went when not into the database.
std::string RecordRolkanRun(const std::vector<std::string>& arArgs, int nExitCode, InterruptKind eInterrupt,
                            const std::string& strVersion, const std::string& strStartTime, int64_t nDurationMs);
