/*
 * Builds the -RESULTJSON document from a RunResult and writes it out. FormatResultJson emits the
 * top-level keys in a fixed order and hands the stage, download summary, files and station parts
 * to the helpers above it. WriteResultJson replaces the file as a whole with that text.
 * FindSetting reads PORT and BAUDRATE back from the connection text, and ResultJsonPath uses it to
 * find the file itself. The outcome and exit status are derived from the exit code, with
 * IsSuccessfulRun adding the -TEST check.
 */
#include "ferrowind/cli/result_json.h"

#include "ferrowind/cli/json_text.h"
#include "ferrowind/engine/downloader_state.h"
#include "formats/name_value_store.h"
#include "formats/number_text.h"
#include "platform/atomic_replace.h"

namespace {

// A shell sees an exit code modulo this.
constexpr int kShellStatusModulus = 256;

const char* RequestName(RunRequest request) {
  switch (request) {
    case RunRequest::kDownload:
      return "download";
    case RunRequest::kVersion:
      return "version";
    case RunRequest::kTest:
      return "test";
    case RunRequest::kHelp:
      return "help";
  }
  // Reached only for a value outside the four enumerators, such as a cast integer; it is then
  // reported as a download, the default request.
  return "download";
}

// Null for a run that did not fail.
void WriteStage(CJsonWriter& json, RunStage stage) {
  json.Key("stage");
  switch (stage) {
    case RunStage::kNone:
      json.Null();
      return;
    case RunStage::kCommandLine:
      json.String("command_line");
      return;
    case RunStage::kTransport:
      json.String("transport");
      return;
    case RunStage::kExtraOptions:
      json.String("extra_options");
      return;
    case RunStage::kDownload:
      json.String("download");
      return;
    case RunStage::kStation:
      json.String("station");
      return;
  }
  // As in RequestName, an out-of-range stage is written as null, the same as a run that did not
  // fail.
  json.Null();
}

// The first value of the named setting in the connection text. Each line is read on its own, so
// a fault elsewhere in the text (a repeated PORT, which fails the run) cannot hide the setting.
std::optional<std::string> FindSetting(const std::string& strText, const char* pszName) {
  // An empty text skips the loop and gives nullopt.
  size_t nPos = 0;
  while (nPos < strText.size()) {
    size_t nEnd = strText.find('\n', nPos);
    if (nEnd == std::string::npos) nEnd = strText.size();
    CNameValueStore line;
    // ParseText returns an error text, empty when the line read. A line that fails is skipped
    // rather than ending the search, and each slice gets its own newline because substr drops it.
    if (line.ParseText(strText.substr(nPos, nEnd - nPos) + "\n").empty()) {
      if (auto value = line.Find(pszName)) return value;
    }
    // On the last line nEnd is the text's size, so nPos passes it and the loop ends. For
    // "PORT=x\n" the loop stops after one slice, with no empty line after it.
    nPos = nEnd + 1;
  }
  return std::nullopt;
}

// The connection setting's value; null when it is absent.
void WriteSetting(CJsonWriter& json, const std::string& strText, const char* pszName) {
  const auto value = FindSetting(strText, pszName);
  value ? json.String(*value) : json.Null();
}

void WriteBaudRate(CJsonWriter& json, const std::string& strText) {
  const auto value = FindSetting(strText, "BAUDRATE");
  uint32_t nRate = 0;
  // A BAUDRATE that is present but not an unsigned number gives null, just like an absent one.
  value&& ParseUnsigned(*value, nRate) ? json.Number(nRate) : json.Null();
}

void WriteByteCounts(CJsonWriter& json, uint32_t nTotal, uint32_t nWritten, uint32_t nVerified) {
  json.BeginObject();
  json.Key("total").Number(nTotal);
  json.Key("written").Number(nWritten);
  json.Key("verified").Number(nVerified);
  json.EndObject();
}

void WriteDownload(CJsonWriter& json, const std::optional<DownloadSummary>& summary) {
  json.Key("state");
  if (!summary) {
    json.Null();
  } else {
    // The state is given both as its number and as the name GetStateName returns for it.
    json.BeginObject().Key("number").Number(summary->eState).Key("name").String(GetStateName(summary->eState));
    json.EndObject();
  }
  json.Key("bytes");
  if (!summary) {
    json.Null();
  } else {
    json.BeginObject();
    json.Key("firmware");
    WriteByteCounts(json, summary->nFirmwareTotal, summary->nFirmwareWritten, summary->nFirmwareVerified);
    json.Key("config");
    WriteByteCounts(json, summary->nConfigTotal, summary->nConfigWritten, summary->nConfigVerified);
    json.EndObject();
  }
  // Unlike state and bytes, "areas" is always an array, empty when no downloader ran.
  json.Key("areas").BeginArray();
  if (summary) {
    for (const WrittenArea& area : summary->arAreas) {
      json.BeginObject();
      json.Key("start").Number(area.nStartAddress);
      json.Key("length").Number(area.nByteCount);
      json.Key("kind").String(area.bCode ? "CODE" : "DATA");
      json.EndObject();
    }
  }
  json.EndArray();
}

void WriteFiles(CJsonWriter& json, const RunResult& result) {
  json.Key("files").BeginObject();
  json.Key("minidriver").StringArray(result.arMinidriverFiles);
  json.Key("config").StringArray(result.arConfigFiles);
  json.Key("firmware").StringArray(result.arFirmwareFiles);
  json.Key("rules").StringArray(result.arRuleFiles);
  json.Key("log");
  // An empty log file name means no log, written as null.
  result.strLogFile.empty() ? json.Null() : json.String(result.strLogFile);
  json.EndObject();
}

void WriteStation(CJsonWriter& json, const std::optional<StationOutcome>& station) {
  json.Key("station");
  if (!station) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Key("database").String(station->strDatabase);
  json.Key("record").String(station->strRecord);
  json.Key("pool_address");
  // An empty address means no pool address was taken, so pool_address is null and no state is
  // shown.
  if (station->strAddress.empty()) {
    json.Null();
  } else {
    json.BeginObject().Key("address").String(station->strAddress).Key("state").String(station->strAddressState);
    json.EndObject();
  }
  json.EndObject();
}

}  // namespace

std::string ResultJsonPath(const std::string& strConnectionParameters) {
  return FindSetting(strConnectionParameters, kResultJsonSetting).value_or("");
}

// C++ keeps the dividend's sign, so negative codes need the correction. For example, -9999 % 256
// is -15, plus 256 gives 241; -1 gives 255 and -2 gives 254.
int ShellExitStatus(int nExitCode) {
  const int nStatus = nExitCode % kShellStatusModulus;
  return nStatus < 0 ? nStatus + kShellStatusModulus : nStatus;
}

bool IsSuccessfulRun(const RunResult& result) {
  if (result.nExitCode != 0) return false;
  // The connection test ends with 0 whatever happened; the file tells the truth.
  return !result.simpleTest || (result.simpleTest->bConnected && result.simpleTest->bHciResetOk);
}

const char* OutcomeName(const RunResult& result) {
  // An interrupted run reports as interrupted whatever its exit code.
  if (result.bInterrupted) return "interrupted";
  return IsSuccessfulRun(result) ? "success" : "failure";
}

namespace {

// The downloader's warnings, then the run's own.
std::vector<std::string> AllWarnings(const RunResult& result) {
  // The summary's warnings are copied first, so the downloader's come before the run's own.
  std::vector<std::string> arWarnings = result.summary ? result.summary->arWarnings : std::vector<std::string>{};
  arWarnings.insert(arWarnings.end(), result.arWarnings.begin(), result.arWarnings.end());
  return arWarnings;
}

}  // namespace

std::string FormatResultJson(const RunResult& result) {
  CJsonWriter json;
  json.BeginObject();
  // The layout version comes first so a reader can check it before the other fields.
  json.Key("format").Number(kResultJsonFormat);
  json.Key("program").String("ferrowind");
  json.Key("version").String(result.strVersion);
  json.Key("request").String(RequestName(result.request));
  json.Key("outcome").String(OutcomeName(result));
  json.Key("exit_code").Number(result.nExitCode);
  json.Key("exit_status").Number(ShellExitStatus(result.nExitCode));
  WriteStage(json, result.stage);
  json.Key("error").String(result.strError);
  json.Key("warnings").StringArray(AllWarnings(result));
  WriteDownload(json, result.summary);
  json.Key("timing_ms").BeginObject();
  json.Key("total").Number(result.nTotalMs);
  json.Key("download");
  // Null when the run never reached a timed download.
  result.nDownloadMs ? json.Number(*result.nDownloadMs) : json.Null();
  json.EndObject();
  json.Key("port");
  WriteSetting(json, result.strConnectionParameters, "PORT");
  json.Key("baud_rate");
  WriteBaudRate(json, result.strConnectionParameters);
  json.Key("baud_rate_used");
  // Set only when a downloader ran on a UART, so null otherwise.
  result.nBaudRateUsed ? json.Number(*result.nBaudRateUsed) : json.Null();
  json.Key("autobaud").Bool(result.bAutobaud);
  WriteFiles(json, result);
  json.Key("simple_test");
  if (result.simpleTest) {
    json.BeginObject();
    json.Key("connected").Bool(result.simpleTest->bConnected);
    json.Key("hci_reset").Bool(result.simpleTest->bHciResetOk);
    json.EndObject();
  } else {
    json.Null();
  }
  WriteStation(json, result.station);
  json.EndObject();
  return json.Text();
}

std::string WriteResultJson(const std::string& strPath, const RunResult& result) {
  // ReplaceFileAtomically returns the cause of a failure, empty on success; the result is "" or
  // the prefixed text.
  const std::string strCause = ReplaceFileAtomically(strPath, FormatResultJson(result));
  return strCause.empty() ? "" : "Could not write the result file: " + strCause;
}
