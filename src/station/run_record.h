// What the station database keeps about one run of ferrowind or rolkan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One input file of a run, by its path as given and the SHA-256 of its bytes.
struct RunInputFile {
  std::string strPath;
  std::string strSha256;  // 64 lower-case hexadecimal digits
};

struct RunRecord {
  std::string strRunId;    // unique per run (NewRunId); a record is stored once per id
  std::string strTime;     // start of the run, UTC (utc_time_text.h)
  std::string strStation;  // host name unless the station was named
  std::string strPort;
  std::string strProgram;  // "ferrowind" or "rolkan"
  std::string strVersion;
  std::string strCommand;  // the command line
  std::string strOutcome;  // in the program's words, e.g. "success", "failure"
  int64_t nExitCode = 0;
  std::string strErrorText;  // "" on success
  int64_t nBytesWritten = 0;
  int64_t nBytesVerified = 0;
  int64_t nDurationMs = 0;    // the whole run
  int64_t nDownloadMs = 0;    // the transfer to the chip alone
  int64_t nInitialRate = 0;   // baud rate the run began at; 0 for USB
  int64_t nDownloadRate = 0;  // baud rate the images went at
  std::vector<RunInputFile> arInputs;
  std::string strAddress;  // the pool address the run took (12 hex digits), or ""
  // The end state to give strAddress when the run could not tell the database itself
  // ("used", "free", "spoiled"), applied when the record arrives; "" for none.
  std::string strAddressOutcome;
};
