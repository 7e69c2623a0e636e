// The station database in a ferrowind run (-STATIONDB or FERROWIND_STATIONDB): the address
// -BDADDR POOL takes from the pool, its end state, and the record of the run. One object per
// run, on the main thread.
//
// The address's end follows what may be in the chip: a run that succeeded leaves it used; one
// that failed before any configuration byte was sent frees it; one that failed after leaves it
// spoiled. A run that dies leaves it reserved, never to be handed out again by itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ferrowind/cli/command_line_options.h"
#include "ferrowind/cli/console_output.h"
#include "ferrowind/cli/output_files.h"
#include "ferrowind/cli/result_json.h"
#include "ferrowind/job/download_source_set.h"
#include "station/station_run.h"

// The address -STATIONDB gives, else FERROWIND_STATIONDB's; "" when the run has none.
std::string StationDatabaseOf(const CommandLineOptions& options);

// The end state the run's pool address gets from how the run went.
AddressState PoolAddressOutcome(const RunResult& result);

class CStationSession {
 public:
  // Connects and takes the SHA-256 of every input file. A database that cannot be reached is
  // told on a line of standard error; the record then waits in the spool. Returns the cause.
  std::string Open(const std::string& strUrl, const std::vector<std::string>& arArgs,
                   const std::vector<NamedFile>& inputs, const CommandLineOptions& options, CConsoleOutput& console);
  bool IsOpen() const { return m_bOpen; }

  // For -BDADDR POOL, after the command line and before the port opens: checks that the input
  // files build (with the address in the configuration image), then takes the next free address
  // into options.strBdAddrOverride and prints it. False when the run must not start: the
  // error has been printed (its fixed line last), the result and the record say why, and
  // nExitCode is the run's.
  bool TakePoolAddress(const CDownloadSourceSet& sources, CommandLineOptions& options, CConsoleOutput& console,
                       RunResult& result, int& nExitCode);

  // Ends the run once (later calls do nothing): ends the address by the rule above and stores
  // the record. Trouble goes to standard error, one line each, so call it before the run's
  // fixed error line. The result learns what happened (result.station).
  void End(RunResult& result, int nExitCode, CConsoleOutput& console);

 private:
  RunRecord MakeRecord(const RunResult& result) const;

  CStationRun m_run;
  bool m_bOpen = false;
  bool m_bEnded = false;
  bool m_bReserved = false;
  std::string m_strStation;
  std::string m_strStartTime;
  std::string m_strCommand;
  std::string m_strSpoolPath;
  std::vector<RunInputFile> m_arInputs;
  std::string m_strAddress;
  uint32_t m_nRebaudRate = 0;
  uint32_t m_nOpenMs = 0;
};
