#include "ferrowind/cli/program.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "ferrowind/cli/command_line.h"
#include "ferrowind/cli/command_line_options.h"
#include "ferrowind/cli/download_interrupt.h"
#include "ferrowind/cli/download_runner.h"
#include "ferrowind/cli/help_text.h"
#include "ferrowind/cli/log_file_name.h"
#include "ferrowind/cli/output_files.h"
#include "ferrowind/cli/result_json.h"
#include "ferrowind/cli/station_session.h"
#include "ferrowind/engine/download_log.h"
#include "ferrowind/engine/downloader_tunables.h"
#include "ferrowind/job/download_job.h"
#include "ferrowind/job/download_source_set.h"
#include "ferrowind/job/job_text_case.h"
#include "ferrowind/protocol/baud_rate_parameters.h"
#include "ferrowind/protocol/exchanges.h"
#include "formats/error_text.h"
#include "formats/memory_block.h"
#include "platform/clock.h"
#include "platform/console_key.h"
#include "platform/file_append.h"
#include "platform/interrupt_signal.h"
#include "transport/connector_factory.h"
#include "transport/port_listing.h"

namespace {

// The results of the parser that are requests rather than errors.
constexpr const char* kVersionRequest = "VERSION";
constexpr const char* kTestRequestPrefix = "TEST_";
constexpr const char* kVersionBanner = "Tavrell Semiconductor Ferrowind version %s\n";

// Time the device and the port lines get to settle after each step of the power-cycle sequence.
constexpr uint32_t kPowerCycleSettleMs = 300;
// Connection lines that release RTS for the power-off step and drive it for the power-on step.
constexpr const char* kRtsReleasedLine = "  RTS=0\n";
constexpr const char* kRtsDrivenLine = "  RTS=2\n";
// The last line on standard error of a run the operator stopped.
constexpr const char* kInterruptedText = "Interrupted";

// The simple test's HCI Reset and the tail of its Command Complete.
constexpr uint8_t kHciResetCommand[] = {0x03, 0x0C, 0x00};
constexpr uint8_t kHciResetReplyTail[] = {0x03, 0x0C, 0x00};
constexpr uint32_t kSimpleTestResetLimitMs = 300;
// pi/4: its sine shows at a glance whether the floating-point formatting works.
constexpr double kFloatingPointProbe = 0.7853981635;

// Written once by the main thread after the transport is opened, read at the end of the run.
int16_t g_nRtsHoldDelay = 0;

std::unique_ptr<CSerialConnector> Connect(const std::string& strParameters, std::string& strError) {
  return CreateConnector(strParameters.c_str(), strError, nullptr, nullptr);
}

// -1 leaves the job's own "not given" so the rule parameters decide; any other value is on or off.
void ApplyTriState(int nOption, int& nJobField) {
  if (nOption != kTriStateNotGiven) {
    nJobField = nOption == kTriStateOn ? kTriStateOn : kTriStateOff;
  }
}

double SecondsBetween(uint32_t nStartMs, uint32_t nEndMs) {
  return static_cast<double>(static_cast<uint32_t>(nEndMs - nStartMs)) / 1000.0;
}

void HoldRtsBeforeClosing(CConsoleOutput& console) {
  if (g_nRtsHoldDelay == 0) {
    return;
  }
  console.Out("Delaying port close to hold RTS for %d ms\n", g_nRtsHoldDelay);
  console.FlushOut();
  // A negative value cannot come from the parser (it ignores them); never sleep for one. A stop
  // request ends the hold.
  if (g_nRtsHoldDelay > 0) {
    (void)WaitForInterrupt(static_cast<uint32_t>(g_nRtsHoldDelay));
  }
}

// A run the operator stopped: "Interrupted" as the last line on standard error, and the exit code
// of the signal. Everything the run holds has been released by then.
int EndInterrupted(CConsoleOutput& console, RunResult& result, RunStage stage, CStationSession& station) {
  result.bInterrupted = true;
  result.stage = stage;
  result.strError = kInterruptedText;
  const int nExitCode = InterruptExitCode(InterruptRequested());
  // The station's lines come before the last one, which scripts match.
  station.End(result, nExitCode, console);
  console.Err("%s\n", kInterruptedText);
  return nExitCode;
}

// The part of the run after the transport is open: job, tunables, download, RTS hold, close.
// The result record learns how the run went.
int RunDownload(const CDownloadSourceSet& sources, const CommandLineOptions& options,
                std::unique_ptr<CSerialConnector> pConnector, uint32_t nStartMs, CConsoleOutput& console,
                RunResult& result, CStationSession& station) {
  CDownloadJob job(sources, options.strNwpFileName);
  ApplyOptionsToJob(options, job);
  const std::string strTunablesError = LoadTunables(options.strConnectionParameters);
  if (!strTunablesError.empty()) {
    result.stage = RunStage::kExtraOptions;
    result.strError = strTunablesError;
    station.End(result, kExitCommandLineError, console);
    console.Err("Error processing extra options: %s\n", strTunablesError.c_str());
    return kExitCommandLineError;
  }
  if (GetTunables().bAutobaud) {
    job.bAutobaud = true;
  }
  job.PickCustomDownloadType();
  ApplySkipInitialHciReset(options, job);
  result.bAutobaud = job.bAutobaud;

  const uint32_t nDownloadStartMs = GetMillisecondTimer();
  DownloadSummary summary;
  const std::string strResult = PerformDownload(job, pConnector.get(), console, &summary);
  const uint32_t nDownloadEndMs = GetMillisecondTimer();

  // Each on a line of its own, before any error line, so the error stays the last line printed.
  for (const std::string& strWarning : summary.arWarnings) console.Err("Warning: %s\n", strWarning.c_str());
  // The rate the line really ran at in the end, after autodetection and a rate change.
  result.nBaudRateUsed = CurrentBaudRate(pConnector.get());

  // A stopped run releases the port at once; holding RTS is for a chip that was programmed.
  const bool bInterrupted = WasInterrupted();
  if (!bInterrupted) HoldRtsBeforeClosing(console);
  const uint32_t nClosedMs = GetMillisecondTimer();
  pConnector.reset();

  result.summary = summary;
  result.nDownloadMs = nDownloadEndMs - nDownloadStartMs;
  result.nTotalMs = nClosedMs - nStartMs;
  if (bInterrupted) return EndInterrupted(console, result, RunStage::kDownload, station);
  if (!strResult.empty()) {
    result.stage = RunStage::kDownload;
    result.strError = strResult;
    station.End(result, kExitDownloadFailed, console);
    console.Err("%s\n", strResult.c_str());
    return kExitDownloadFailed;
  }
  const double dTotalSeconds = SecondsBetween(nStartMs, nClosedMs);
  const double dNetSeconds = SecondsBetween(nDownloadStartMs, nDownloadEndMs);
  console.Out("Total execution time: %2.2f seconds     Net downloading time: %2.2f seconds\n", dTotalSeconds,
              dNetSeconds);
  console.FlushOut();
  if (g_bRecordDownloadTime) {
    std::string strCause;
    // The download itself succeeded: a timing file that cannot be written costs one line only.
    if (!AppendDownloadTimeLine(kDownloadTimesPath,
                                FormatDownloadTimeLine(dTotalSeconds, dNetSeconds, sources.logFileName), &strCause)) {
      console.Err("Could not record the download time: %s\n", strCause.c_str());
      result.arWarnings.push_back("Could not record the download time: " + strCause);
    }
  }
  station.End(result, kExitSuccess, console);
  return kExitSuccess;
}

}  // namespace

int16_t GetRtsHoldDelay() { return g_nRtsHoldDelay; }

void ApplyOptionsToJob(const CommandLineOptions& options, CDownloadJob& job) {
  job.nLaunchAddress = options.nLaunchAddress;
  if (options.bSondrelMode) {
    job.bSondrelCompatible = true;
    job.bDownloadMinidriver = options.bDownloadMinidriver;
    if (options.nRebaudRate != 0) {
      job.nRebaudRate = options.nRebaudRate;
    }
    if (options.bAutobaud) {
      job.bAutobaud = true;
      if (!options.strBaudRateFileName.empty()) {
        job.strBaudRateFileName = options.strBaudRateFileName;
      }
    }
    if (!options.strBdAddrOverride.empty()) {
      job.strBdAddrOverride = options.strBdAddrOverride;
    }
    job.parameterOverrides = options.parameterOverrides;
  }
  ApplyTriState(options.nErase, job.nErase);
  ApplyTriState(options.nWrite, job.nWrite);
  ApplyTriState(options.nVerify, job.nVerify);
  ApplyTriState(options.nCheckCrc, job.nCheckCrc);
  ApplyTriState(options.nReprogramOnError, job.nReprogramOnError);
  ApplyTriState(options.nEnterDownloadMode, job.nEnterDownloadMode);
  if (options.nMinidriverChunkSize != 0) {
    job.nMinidriverChunkSize = options.nMinidriverChunkSize;
  }
  if (options.nWpValue >= 0) {
    job.nWpValue = options.nWpValue;
  }
}

void ApplySkipInitialHciReset(const CommandLineOptions& options, CDownloadJob& job) {
  CDownloadParameterSet* pSet = job.FirstParameterSet();
  if (options.bSkipInitialHciReset && pSet != nullptr) {
    pSet->SetParameter("CustomSkipInitialHCIReset", "1", true);
  }
}

namespace {

// What the parse left for the result file: the connection text and the files named.
void NoteParsedCommandLine(const CDownloadSourceSet& sources, const CommandLineOptions& options, RunResult& result) {
  result.strConnectionParameters = options.strConnectionParameters;
  result.bAutobaud = options.bAutobaud;
  result.arMinidriverFiles = sources.minidriverFiles;
  result.arConfigFiles = sources.configFiles;
  result.arFirmwareFiles = sources.firmwareFiles;
  result.arRuleFiles = sources.ruleFiles;
  result.strLogFile = sources.logFileName;
}

// Makes the log file before the download writes to it. A TIMESTAMP name gets a file of its own
// (numbered when the name is taken); a file that cannot be made is told once, and the run goes
// on without a log as before.
void PrepareLogFile(const CommandLineOptions& options, CDownloadSourceSet& sources, CConsoleOutput& console,
                    RunResult& result) {
  if (sources.logFileName.empty()) {
    return;
  }
  std::string strCreated;
  const std::string strCause = CreateLogFile(sources.logFileName, options.bOwnLogFile, strCreated);
  if (!strCause.empty()) {
    console.Err("Could not create the log file: %s\n", strCause.c_str());
    result.arWarnings.push_back("Could not create the log file: " + strCause);
    return;
  }
  sources.logFileName = strCreated;
}

// The whole run but the result file; fills the record as it goes.
int RunSteps(int argc, const char* const* argv, const char* pszVersion, uint32_t nStartMs, CConsoleOutput& console,
             RunResult& result, std::vector<NamedFile>& readFiles, CStationSession& station) {
  // Process-wide values start from their defaults, so a second run in one process is a fresh run.
  g_bRecordDownloadTime = false;
  g_bQuietMessages = false;
  g_nRtsHoldDelay = 0;
  ResetTunables();

  CDownloadSourceSet sources;
  CommandLineOptions options;
  std::vector<MemoryBlock> rawOverrides;
  const std::string strParseResult =
      ParseCommandLine(argc, argv, sources, options, rawOverrides, console.ErrorStream());
  NoteParsedCommandLine(sources, options, result);
  readFiles = InputFiles(sources, options);
  if (strParseResult == kVersionRequest) {
    console.Err(kVersionBanner, pszVersion);
    result.request = RunRequest::kVersion;
    return kExitSuccess;
  }
  // What a user asked for goes to standard output, where a pager or a grep can take it.
  if (strParseResult == kVersionOnStandardOutputRequest) {
    console.Out(kVersionBanner, pszVersion);
    result.request = RunRequest::kVersion;
    return kExitSuccess;
  }
  if (strParseResult == kHelpRequest) {
    console.OutText(HelpText(argc > 0 && argv[0] != nullptr ? argv[0] : ""));
    result.request = RunRequest::kHelp;
    return kExitSuccess;
  }
  // Every run from here on is recorded when a station database is set.
  if (const std::string strStationDb = StationDatabaseOf(options); !strStationDb.empty()) {
    station.Open(strStationDb, std::vector<std::string>(argv, argv + argc), readFiles, options, console);
  }
  if (strParseResult.compare(0, 5, kTestRequestPrefix) == 0) {
    result.request = RunRequest::kTest;
    result.simpleTest = RunSimpleTest(strParseResult.substr(5), console);
    if (WasInterrupted()) return EndInterrupted(console, result, RunStage::kNone, station);
    station.End(result, kExitSuccess, console);
    return kExitSuccess;
  }
  if (!strParseResult.empty()) {
    result.stage = RunStage::kCommandLine;
    result.strError = strParseResult;
    station.End(result, kExitCommandLineError, console);
    console.Err("Error processing command-line arguments: %s\n", strParseResult.c_str());
    result.stage = RunStage::kCommandLine;
    result.strError = strParseResult;
    return kExitCommandLineError;
  }

  sources.overrideData = rawOverrides;
  sources.nShiftAddress = options.nShiftAddress;
  if (options.bBdAddrFromPool) {
    int nRefusedExitCode = 0;
    if (!station.TakePoolAddress(sources, options, console, result, nRefusedExitCode)) return nRefusedExitCode;
  }

  std::string strError;
  std::unique_ptr<CSerialConnector> pConnector =
      options.nRtsReset > 0 ? OpenWithPowerCycle(options.strConnectionParameters, strError, console)
                            : Connect(options.strConnectionParameters, strError);
  g_nRtsHoldDelay = options.nRtsDelay;
  if (WasInterrupted()) {
    pConnector.reset();
    return EndInterrupted(console, result, RunStage::kTransport, station);
  }
  if (!pConnector) {
    // The cause lines the transport found go first, so the fixed line stays the last one.
    console.Err("%s", DetailLinesOf(strError).c_str());
    result.stage = RunStage::kTransport;
    result.strError = FixedTextOf(strError);  // the result file's error field keeps its fixed values
    station.End(result, kExitTransportError, console);
    console.Err("Error creating a transport connection (%s)   %s\n", options.strConnectionParameters.c_str(),
                FixedTextOf(strError).c_str());
    return kExitTransportError;
  }
  PrepareLogFile(options, sources, console, result);
  result.strLogFile = sources.logFileName;
  const int nExitCode = RunDownload(sources, options, std::move(pConnector), nStartMs, console, result, station);
  // The log file belongs to the whole run; close it here so its last lines are on disk whatever
  // the caller does next.
  CloseProcessLog();
  return nExitCode;
}

// With RESULTJSON: the result file. A file that cannot be written costs one line on standard
// error; the exit code stays the run's own.
void ReportResult(RunResult& result, int nExitCode, uint32_t nStartMs, const std::vector<NamedFile>& readFiles,
                  CConsoleOutput& console) {
  const std::string strPath = ResultJsonPath(result.strConnectionParameters);
  if (strPath.empty()) {
    return;
  }
  result.nExitCode = nExitCode;
  if (!result.nDownloadMs) {
    result.nTotalMs = GetMillisecondTimer() - nStartMs;
  }
  // A command line refused before its files were compared (or for naming this file) must not
  // have the result written over a file it reads.
  std::vector<NamedFile> kept = readFiles;
  kept.push_back({"LOGTO", result.strLogFile});
  const std::string strClash = CheckOutputFiles(kept, {{kResultJsonSetting, strPath}});
  if (!strClash.empty() && strClash == result.strError) {
    return;  // the command line was refused for this very clash, and said so
  }
  const std::string strError =
      strClash.empty() ? WriteResultJson(strPath, result) : "Could not write the result file: " + strClash;
  if (!strError.empty()) {
    console.Err("%s\n", strError.c_str());
  }
}

}  // namespace

int RunFerrowind(int argc, const char* const* argv, const char* pszVersion, CConsoleOutput& console) {
  // -LISTPORTS alone: the station's ports, one line each, and nothing else.
  if (argc == 2 && EqualsIgnoringCase(argv[1], "-LISTPORTS")) {
    console.OutText(ListStationPorts());
    console.FlushOut();
    return kExitSuccess;
  }
  const uint32_t nStartMs = GetMillisecondTimer();
  RunResult result;
  result.strVersion = pszVersion;
  std::vector<NamedFile> readFiles;
  CStationSession station;
  int nExitCode = RunSteps(argc, argv, pszVersion, nStartMs, console, result, readFiles, station);
  // A request that came after the last look (while the timing was printed): the run still ends
  // as stopped, so a script never takes it for one that ran its course.
  if (WasInterrupted() && !result.bInterrupted) nExitCode = EndInterrupted(console, result, result.stage, station);
  // Each way out of the run ends the station's part before its last line; this catches any other.
  station.End(result, nExitCode, console);
  ReportResult(result, nExitCode, nStartMs, readFiles, console);
  return nExitCode;
}

SimpleTestOutcome RunSimpleTest(const std::string& strConnectionParameters, CConsoleOutput& console) {
  SimpleTestOutcome outcome;
  console.Err("Ferrowind simple test ");
  if (strConnectionParameters.empty()) {
    console.Err("with no connection parameters specified\n");
  } else {
    console.Err("with connection parameters %s\n", strConnectionParameters.c_str());
    std::string strError;
    std::unique_ptr<CSerialConnector> pConnector = Connect(strConnectionParameters, strError);
    if (!strError.empty()) {
      console.Err("%s", DetailLinesOf(strError).c_str());
      console.Err("Connection error: %s\n", FixedTextOf(strError).c_str());
    } else {
      console.Err("Connected OK\n");
    }
    outcome.bConnected = pConnector != nullptr;
    if (pConnector) {
      console.Err("Attempting HCI Reset\n");
      std::string strResetError;
      const bool bReset = SendCommandAndWaitForCompletion(pConnector.get(), kHciResetCommand, sizeof(kHciResetCommand),
                                                          kHciResetReplyTail, sizeof(kHciResetReplyTail),
                                                          kSimpleTestResetLimitMs, strResetError, nullptr);
      console.Err(bReset ? "HCI Reset OK\n" : "HCI Reset failed\n");
      outcome.bHciResetOk = bReset;
    }
  }
  console.Err("Testing floating point functionality... SIN(%6.3f)=%6.3f\n", kFloatingPointProbe,
              std::sin(kFloatingPointProbe));
  return outcome;
}

std::unique_ptr<CSerialConnector> OpenWithPowerCycle(const std::string& strConnectionParameters, std::string& strError,
                                                     CConsoleOutput& console) {
  console.Err("Please turn off the device, then turn it back on, and hit any key...\n");
  if (console.WaitForKey() == kConsoleKeyInterrupted) {
    strError = kInterruptedText;
    return nullptr;
  }
  std::unique_ptr<CSerialConnector> pConnector = Connect(strConnectionParameters, strError);
  if (!pConnector) {
    return nullptr;
  }
  SleepMilliseconds(kPowerCycleSettleMs);
  pConnector.reset();

  pConnector = Connect(strConnectionParameters + kRtsReleasedLine, strError);
  if (!pConnector) {
    return nullptr;
  }
  console.Err("Please turn on the device and then hit any key...\n");
  if (console.WaitForKey() == kConsoleKeyInterrupted) {
    strError = kInterruptedText;
    return nullptr;
  }
  SleepMilliseconds(kPowerCycleSettleMs);
  pConnector.reset();

  pConnector = Connect(strConnectionParameters + kRtsDrivenLine, strError);
  if (pConnector) {
    SleepMilliseconds(kPowerCycleSettleMs);
  }
  return pConnector;
}

std::string FormatDownloadTimeLine(double dTotalSeconds, double dNetSeconds, const std::string& strLogFileName) {
  const char* pszFormat = "%8.3f s      %8.3f s    %s\n";
  const int nLength = std::snprintf(nullptr, 0, pszFormat, dTotalSeconds, dNetSeconds, strLogFileName.c_str());
  if (nLength <= 0) {
    return std::string();
  }
  std::string strLine(static_cast<size_t>(nLength) + 1, '\0');
  std::snprintf(&strLine[0], strLine.size(), pszFormat, dTotalSeconds, dNetSeconds, strLogFileName.c_str());
  strLine.resize(static_cast<size_t>(nLength));
  return strLine;
}

bool AppendDownloadTimeLine(const std::string& strPath, const std::string& strLine, std::string* pCause) {
  // One write at the end of the file: parallel runs never interleave their lines.
  std::string strCause = AppendToFileInOnePiece(strPath, strLine);
  const bool bWritten = strCause.empty();
  if (pCause != nullptr) {
    *pCause = std::move(strCause);
  }
  return bWritten;
}
