// The machine-readable result of one Ferrowind run (-RESULTJSON file): one JSON object written
// at the end of the run, whatever the way it ended, for scripts that should not parse the
// console. The fields are described in docs/result-json.md. The console output is not touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ferrowind/cli/download_summary.h"

// The extra option (a NAME=value line of the connection parameter text) naming the file.
inline constexpr const char* kResultJsonSetting = "RESULTJSON";
// Version of the file's layout; raised when a field changes meaning or goes away.
constexpr int kResultJsonFormat = 1;

// What the run requested.
enum class RunRequest { kDownload, kVersion, kTest, kHelp };
// Where a failed run stopped.
enum class RunStage { kNone, kCommandLine, kTransport, kExtraOptions, kDownload, kStation };

// Outcome of -TEST's connection test.
struct SimpleTestOutcome {
  bool bConnected = false;
  bool bHciResetOk = false;
};

// The station database's part in the run (-STATIONDB or FERROWIND_STATIONDB).
struct StationOutcome {
  std::string strDatabase;      // its address, any password hidden
  std::string strAddress;       // the pool address the run took (-BDADDR POOL), or ""
  std::string strAddressState;  // used, free or spoiled; reserved while the database was not told
  std::string strRecord;        // stored, spooled (waits for a later run) or lost
};

// Everything the result file reports, gathered by the program driver as the run goes.
struct RunResult {
  std::string strVersion;
  RunRequest request = RunRequest::kDownload;
  RunStage stage = RunStage::kNone;
  int nExitCode = 0;                       // the program's own value (0, -1, -2, -9999)
  std::string strError;                    // the text printed for the failure; empty on success
  std::optional<DownloadSummary> summary;  // only when a downloader ran
  std::optional<SimpleTestOutcome> simpleTest;
  uint32_t nTotalMs = 0;
  std::optional<uint32_t> nDownloadMs;
  std::string strConnectionParameters;  // PORT and BAUDRATE are read from it
  bool bAutobaud = false;
  std::vector<std::string> arMinidriverFiles;
  std::vector<std::string> arConfigFiles;
  std::vector<std::string> arFirmwareFiles;
  std::vector<std::string> arRuleFiles;
  std::string strLogFile;
  bool bInterrupted = false;              // the operator stopped the run (Ctrl-C, SIGTERM)
  std::optional<uint32_t> nBaudRateUsed;  // the rate the line ran at in the end, when a downloader ran on a UART
  std::vector<std::string> arWarnings;    // the run's own troubles that did not fail it (log file, timing file)
  std::optional<StationOutcome> station;  // only with a station database
};

// The file named by RESULTJSON in the connection parameter text (its first value), or "" when
// none is asked for. Read line by line, so a repeated setting elsewhere does not hide it.
std::string ResultJsonPath(const std::string& strConnectionParameters);

// The exit status a POSIX shell sees for the program's exit code (its value modulo 256).
int ShellExitStatus(int nExitCode);

// "success" when the exit code is 0 and, for -TEST, the chip answered the HCI Reset.
bool IsSuccessfulRun(const RunResult& result);
// "success", "failure" or "interrupted" (the operator stopped the run).
const char* OutcomeName(const RunResult& result);

// The JSON document, ended by a newline.
std::string FormatResultJson(const RunResult& result);

// Writes the document to strPath through ReplaceFileAtomically. Returns "" or
// "Could not write the result file: <cause>".
std::string WriteResultJson(const std::string& strPath, const RunResult& result);
