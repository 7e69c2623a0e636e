/*
 * Turns a run's command line, exit code and interrupt state into a RunRecord and hands it to
 * CStationRun. CStationRun writes the record to the station database named by the environment, or
 * to a spool file. The returned text is empty, or one line that tells where the record went or why
 * it failed.
 */
#include "rolkan/station_record.h"

#include <cstdint>

#include "station/run_id.h"
#include "station/station_run.h"
#include "station/station_settings.h"

namespace {

// Commands that exit with 0 whatever happened: their record cannot call them failed.
constexpr const char* kUnreportedCommands[] = {"read_name",       "read_bdaddr", "write_bdaddr",
                                               "update_baudrate", "le_tx_test",  "le_rx_test"};

// ASCII only: other bytes pass through unchanged.
std::string Lower(std::string strText) {
  for (char& c : strText) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return strText;
}

// A missing argument reads as an empty string, so a run without a command or port still gets a
// record.
std::string ArgumentAt(const std::vector<std::string>& arArgs, size_t nIndex) {
  return nIndex < arArgs.size() ? arArgs[nIndex] : "";
}

}  // namespace

// An interrupt outranks the exit code. Otherwise exit 0 from "LE_TX_TEST" is compared
// case-insensitively and gives "not reported", while exit 0 from any command outside the list
// gives "failure".
std::string RolkanOutcome(const std::vector<std::string>& arArgs, int nExitCode, InterruptKind eInterrupt) {
  if (eInterrupt != InterruptKind::kNone) return "interrupted";
  if (nExitCode == 1) return "success";
  const std::string strCommand = Lower(ArgumentAt(arArgs, 1));
  for (const char* pszCommand : kUnreportedCommands) {
    if (strCommand == pszCommand) return "not reported";
  }
  return "failure";
}

std::string RecordRolkanRun(const std::vector<std::string>& arArgs, int nExitCode, InterruptKind eInterrupt,
                            const std::string& strVersion, const std::string& strStartTime, int64_t nDurationMs) {
  const std::string strUrl = StationUrlFromEnvironment();
  // Without a database URL there is no record and no message.
  if (strUrl.empty()) return "";
  RunRecord record;
  record.strRunId = NewRunId();
  record.strTime = strStartTime;
  record.strStation = StationName();
  record.strPort = ArgumentAt(arArgs, 2);
  record.strProgram = "rolkan";
  record.strVersion = strVersion;
  // Joins all the arguments, the program name included, with single spaces.
  for (const std::string& strArg : arArgs) record.strCommand += (record.strCommand.empty() ? "" : " ") + strArg;
  record.strOutcome = RolkanOutcome(arArgs, nExitCode, eInterrupt);
  // Records the same exit code that main returns after an interrupt.
  record.nExitCode = eInterrupt != InterruptKind::kNone ? InterruptExitCode(eInterrupt) : nExitCode;
  record.nDurationMs = nDurationMs;
  CStationRun run;
  const std::string strSpool = DefaultSpoolPath();
  run.Open(strUrl, strSpool);
  const std::string strError = run.Record(record);
  // The error may contain the URL's password, so it is masked before being shown.
  if (!strError.empty()) return "The run record was not kept: " + run.HidePassword(strError) + "\n";
  if (run.WentToSpool()) return "The station database was not reached: the run record waits in " + strSpool + "\n";
  return "";
}
