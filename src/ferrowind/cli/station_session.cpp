#include "ferrowind/cli/station_session.h"

#include <cstdlib>

#include "ferrowind/cli/program.h"
#include "ferrowind/job/download_job.h"
#include "formats/name_value_store.h"
#include "platform/clock.h"
#include "station/input_digest.h"
#include "station/run_id.h"
#include "station/station_settings.h"
#include "station/utc_time_text.h"

namespace {

constexpr const char* kProgramName = "ferrowind";
constexpr const char* kNoDatabaseText =
    "-BDADDR POOL needs a station database: give -STATIONDB or set FERROWIND_STATIONDB";
// The address the check of the input files puts into the configuration image: any 12 digits
// find the item as well as the real one.
constexpr const char* kTrialAddress = "000000000000";

std::string JoinArguments(const std::vector<std::string>& arArgs) {
  std::string strText;
  for (const std::string& strArg : arArgs) strText += (strText.empty() ? "" : " ") + strArg;
  return strText;
}

// A setting of the connection text ("" when absent or the text does not read).
std::string ConnectionSetting(const std::string& strConnection, const char* pszName) {
  CNameValueStore store;
  if (!store.ParseText(strConnection).empty()) return "";
  return store.Find(pszName).value_or("");
}

int64_t RateOf(const std::string& strText) { return std::strtoll(strText.c_str(), nullptr, 10); }

// The job the run will build, built now on a copy: a file that does not read, or a
// configuration image without an address item, is refused before an address is taken.
std::string CheckJobBuilds(const CDownloadSourceSet& sources, const CommandLineOptions& options) {
  CDownloadJob job(sources, options.strNwpFileName);
  ApplyOptionsToJob(options, job);
  job.strBdAddrOverride = kTrialAddress;
  job.PickCustomDownloadType();
  // Only the plain download writes a configuration image; a custom one would take the address
  // and never put it into the chip.
  if (!job.bSondrelCompatible) {
    return "-BDADDR POOL: the custom download " + job.strCustomDownloadType +
           " writes no configuration image to put the address in";
  }
  return job.Build();
}

}  // namespace

std::string StationDatabaseOf(const CommandLineOptions& options) {
  return options.strStationDb.empty() ? StationUrlFromEnvironment() : options.strStationDb;
}

AddressState PoolAddressOutcome(const RunResult& result) {
  if (result.nExitCode == kExitSuccess && result.request == RunRequest::kDownload) return AddressState::kUsed;
  // Without a downloader's account nothing was sent, unless the run stopped in the download
  // itself and cannot tell: then the address may be in the chip.
  if (!result.summary) return result.stage == RunStage::kDownload ? AddressState::kSpoiled : AddressState::kFree;
  return result.summary->bConfigSendBegun ? AddressState::kSpoiled : AddressState::kFree;
}

std::string CStationSession::Open(const std::string& strUrl, const std::vector<std::string>& arArgs,
                                  const std::vector<NamedFile>& inputs, const CommandLineOptions& options,
                                  CConsoleOutput& console) {
  m_bOpen = true;
  m_nOpenMs = GetMillisecondTimer();
  m_strStartTime = UtcTimeNow();
  m_strStation = StationName();
  m_strCommand = JoinArguments(arArgs);
  m_strSpoolPath = DefaultSpoolPath();
  m_nRebaudRate = options.nRebaudRate;
  for (const NamedFile& file : inputs) {
    if (file.strPath.empty()) continue;
    RunInputFile digest{file.strPath, ""};
    DigestInputFile(file.strPath, digest);  // an unreadable file is named without a digest
    m_arInputs.push_back(digest);
  }
  const std::string strError = m_run.Open(strUrl, m_strSpoolPath);
  if (!strError.empty() && !options.bBdAddrFromPool) {
    console.Err("%s (the run record will wait in %s)\n", strError.c_str(), m_strSpoolPath.c_str());
  }
  return strError;
}

bool CStationSession::TakePoolAddress(const CDownloadSourceSet& sources, CommandLineOptions& options,
                                      CConsoleOutput& console, RunResult& result, int& nExitCode) {
  std::string strError;
  if (!m_bOpen) {
    result.stage = RunStage::kCommandLine;
    result.strError = kNoDatabaseText;
    nExitCode = kExitCommandLineError;
    End(result, nExitCode, console);
    console.Err("Error processing command-line arguments: %s\n", kNoDatabaseText);
    return false;
  }
  strError = CheckJobBuilds(sources, options);
  if (!strError.empty()) {
    result.stage = RunStage::kDownload;
    result.strError = strError;
    nExitCode = kExitDownloadFailed;
    End(result, nExitCode, console);
    console.Err("%s\n", strError.c_str());
    return false;
  }
  const std::string strPort = ConnectionSetting(options.strConnectionParameters, "PORT");
  std::string strAddress;
  strError = m_run.ReserveAddress(m_strStation, strPort, NewRunId(), strAddress);
  if (!strError.empty()) {
    strError = m_run.HidePassword(strError);
    result.stage = RunStage::kStation;
    result.strError = strError;
    nExitCode = kExitTransportError;
    End(result, nExitCode, console);
    console.Err("Error taking a BD_ADDR from the station database: %s\n", strError.c_str());
    return false;
  }
  m_bReserved = true;
  m_strAddress = strAddress;
  options.strBdAddrOverride = strAddress;
  console.Out("BD_ADDR from the pool: %s\n", strAddress.c_str());
  console.FlushOut();
  return true;
}

RunRecord CStationSession::MakeRecord(const RunResult& result) const {
  RunRecord record;
  record.strTime = m_strStartTime;
  record.strStation = m_strStation;
  record.strPort = ConnectionSetting(result.strConnectionParameters, "PORT");
  record.strProgram = kProgramName;
  record.strVersion = result.strVersion;
  record.strCommand = m_strCommand;
  record.strOutcome = IsSuccessfulRun(result) ? "success" : "failure";
  record.nExitCode = result.nExitCode;
  record.strErrorText = result.strError;
  if (result.summary) {
    record.nBytesWritten = int64_t{result.summary->nFirmwareWritten} + result.summary->nConfigWritten;
    record.nBytesVerified = int64_t{result.summary->nFirmwareVerified} + result.summary->nConfigVerified;
  }
  // A run refused early has not measured itself yet.
  record.nDurationMs = result.nTotalMs != 0 ? result.nTotalMs : GetMillisecondTimer() - m_nOpenMs;
  record.nDownloadMs = result.nDownloadMs.value_or(0);
  record.nInitialRate = RateOf(ConnectionSetting(result.strConnectionParameters, "BAUDRATE"));
  record.nDownloadRate = m_nRebaudRate != 0 ? m_nRebaudRate : record.nInitialRate;
  record.arInputs = m_arInputs;
  return record;
}

void CStationSession::End(RunResult& result, int nExitCode, CConsoleOutput& console) {
  if (!m_bOpen || m_bEnded) return;
  m_bEnded = true;
  result.nExitCode = nExitCode;
  RunRecord record = MakeRecord(result);
  StationOutcome outcome;
  outcome.strDatabase = m_run.DisplayUrl();
  std::string strError;
  if (m_bReserved) {
    const AddressState eEnd = PoolAddressOutcome(result);
    // The record takes the reservation's run id, which ties it to the address.
    strError = m_run.FinishAndRecord(eEnd, record);
    outcome.strAddress = m_strAddress;
    outcome.strAddressState = strError.empty() && !m_run.WentToSpool() ? AddressStateName(eEnd) : "reserved";
  } else {
    record.strRunId = NewRunId();
    strError = m_run.Record(record);
  }
  outcome.strRecord = !strError.empty() ? "lost" : m_run.WentToSpool() ? "spooled" : "stored";
  result.station = outcome;
  if (!strError.empty()) {
    console.Err("The run record was not kept: %s\n", m_run.HidePassword(strError).c_str());
  } else if (m_run.WentToSpool()) {
    console.Err("The station database was not reached: the run record waits in %s%s\n", m_strSpoolPath.c_str(),
                m_bReserved ? ", and the address stays reserved until it arrives" : "");
  }
}
