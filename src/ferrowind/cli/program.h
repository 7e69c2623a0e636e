// Ferrowind's run sequence: parse the command line, answer VERSION and TEST, open the transport
// (after the power-cycle prompts when asked), build the download job, run the download, hold
// RTS, close the port, print the timing and give the exit code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ferrowind/cli/command_line_options.h"
#include "ferrowind/cli/console_output.h"
#include "ferrowind/cli/result_json.h"
#include "ferrowind/job/download_job.h"
#include "transport/serial_connector.h"

// Exit codes as the program returns them; a POSIX shell sees them modulo 256 (255, 254, 241).
constexpr int kExitSuccess = 0;
constexpr int kExitCommandLineError = -1;  // also a bad extra option (tunable)
constexpr int kExitTransportError = -2;
constexpr int kExitDownloadFailed = -9999;

// One run: args[0] is the program's path; pszVersion is what VERSION prints. Returns the exit
// code. Everything printed goes through the console.
int RunFerrowind(int argc, const char* const* argv, const char* pszVersion, CConsoleOutput& console);

// The connection test of -TEST: connect, send an HCI Reset, print what happened and a line
// that proves the floating-point formatting works. Prints to standard error only; returns
// whether it connected and the reset was answered (the exit code is 0 either way).
SimpleTestOutcome RunSimpleTest(const std::string& strConnectionParameters, CConsoleOutput& console);

// Opens the transport in three steps with the operator power-cycling the device between them
// (RTS released, then driven). Returns the last connector, or null with the error text of the
// creation that failed.
std::unique_ptr<CSerialConnector> OpenWithPowerCycle(const std::string& strConnectionParameters, std::string& strError,
                                                     CConsoleOutput& console);

// Copies the options into the job: the launch address always; in SONDRELMODE only the minidriver
// flag, rebaud rate, autobaud with its file, BDADDR and the parameter overrides; every tri-state
// that was given (on or off) in any mode; the minidriver chunk size when given and the WP value
// when not negative. Options not given leave the job's defaults, so the rule parameters decide.
void ApplyOptionsToJob(const CommandLineOptions& options, CDownloadJob& job);
// NOHCIRESET as the rule parameter CustomSkipInitialHCIReset=1 of the job's first parameter set
// (replacing any value); without a parameter set the option has no effect.
void ApplySkipInitialHciReset(const CommandLineOptions& options, CDownloadJob& job);

// The RTS hold delay of this run in ms (RTS_DELAY), set once the transport has been opened.
int16_t GetRtsHoldDelay();

// The DLTIMES.TXT line: total and net seconds and the log file name.
std::string FormatDownloadTimeLine(double dTotalSeconds, double dNetSeconds, const std::string& strLogFileName);
// Appends the line to the file with a single write in append mode, so runs in parallel never
// interleave their lines. False, with the cause in *pCause when given, when the file cannot be
// opened or written.
bool AppendDownloadTimeLine(const std::string& strPath, const std::string& strLine, std::string* pCause = nullptr);
