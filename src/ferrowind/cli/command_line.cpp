/*
 * Drives the parse: each argument is looked up in the option table and handed to its handler,
 * which records its effect in the shared CommandLineParse (options, sources, error text, how many
 * arguments it used). Anything the table leaves unhandled becomes a connection parameter line.
 * Once the loop ends with no error, the output files are checked against the inputs and against
 * each other, and then the PARAMOVERRIDE texts are moved into the options' store. Errors and the
 * usage text are printed here, except when a handler marked its result to be returned at once.
 */
#include "ferrowind/cli/command_line.h"

#include "ferrowind/cli/command_line_table.h"
#include "ferrowind/cli/extra_option_values.h"
#include "ferrowind/cli/output_files.h"
#include "ferrowind/cli/result_json.h"
#include "ferrowind/job/job_text_case.h"
#include "ferrowind/job/param_defaults.h"
#include "transport/capture_connector.h"

namespace {

// Splits a PARAMOVERRIDE text at its first colon, so "A:B:C" stores name "A" with value "B:C".
constexpr char kParameterOverrideSeparator = ':';

// Both a leading '-' and a leading '/' mark an option; HandleArgument drops exactly that one
// character.
bool IsOptionArgument(const std::string& strArgument) {
  return !strArgument.empty() && (strArgument[0] == '-' || strArgument[0] == '/');
}

// Empty when nIndex is the last argument, which the callers treat as a missing value.
std::string ValueAfter(const std::vector<std::string>& args, size_t nIndex) {
  return nIndex + 1 < args.size() ? args[nIndex + 1] : std::string();
}

// An option the table does not know (or whose condition does not hold) passes its value on to the
// transport and the downloader tunables as a connection parameter line.
void HandleUnknownOption(CommandLineParse& parse, const std::string& strName) {
  const std::string strValue = ValueAfter(parse.args, parse.nIndex);
  // Two arguments are used even when the value is missing, since that case ends the parse anyway.
  // Whatever follows the name is taken as its value, even text that starts with '-'.
  parse.nConsumed = 2;
  if (strValue.empty()) {
    parse.strError = "Unrecognized command-line argument " + strName;
    return;
  }
  parse.strError = CheckExtraOptionValue(strName, strValue);
  if (!parse.strError.empty()) {
    return;
  }
  // Only these two names also name output files, so CheckOutputs can compare them; they still go
  // into the connection text below.
  if (strName == kResultJsonSetting || strName == kCaptureFileSetting) {
    parse.extraOutputs.push_back({strName, strValue});
  }
  parse.options.strConnectionParameters += ConnectionParameterLine(strName, strValue);
}

// No output may overwrite a file the run reads, or another output, whatever path names it.
std::string CheckOutputs(const CommandLineParse& parse) {
  const CDownloadSourceSet& sources = parse.sources;
  std::vector<NamedFile> outputs;
  if (!sources.logFileName.empty()) {
    // Named after whichever of LOGTO or LOGTOX set the file, as HandleLogTo records in
    // bExtendedLog.
    outputs.push_back({sources.bExtendedLog ? "LOGTOX" : "LOGTO", sources.logFileName});
  }
  outputs.insert(outputs.end(), parse.extraOutputs.begin(), parse.extraOutputs.end());
  // RECORDDLTIME is a process-wide flag set during the parse, so its fixed file joins the outputs
  // here.
  if (g_bRecordDownloadTime) {
    outputs.push_back({"RECORDDLTIME", kDownloadTimesPath});
  }
  return CheckOutputFiles(InputFiles(sources, parse.options), outputs);
}

void HandleArgument(CommandLineParse& parse) {
  const std::string& strArgument = parse.args[parse.nIndex];
  parse.nConsumed = 1;
  if (!IsOptionArgument(strArgument)) {
    parse.strError = "Unexpected argument " + strArgument;
    return;
  }
  // Drops the '-' or '/' and upper-cases the rest, so "--help" looks up "-HELP" and "/port" looks
  // up "PORT".
  const std::string strName = ToUpperAscii(std::string_view(strArgument).substr(1));
  const OptionEntry* pEntry = FindOption(strName);
  if (pEntry != nullptr) {
    // Set before the handler runs so that a handler needing more arguments, such as
    // OVERRIDEDLDATA, can raise it; the value is empty when the option is last.
    parse.nConsumed = pEntry->bTakesValue ? 2 : 1;
    const std::string strValue = pEntry->bTakesValue ? ValueAfter(parse.args, parse.nIndex) : std::string();
    // A handler answers kNotRecognized when its condition fails (SONDRELMODE past the first place,
    // a second PORT or BAUDRATE), and the argument then goes the unknown-option way.
    if (pEntry->handler(parse, strValue) == OptionResult::kHandled) {
      return;
    }
  }
  HandleUnknownOption(parse, strName);
}

// "name:value" texts into the options' override store. A repeated name keeps its first value.
std::string StoreParameterOverrides(const std::vector<std::string>& rawOverrides, CNameValueStore& store) {
  for (const std::string& strRaw : rawOverrides) {
    const size_t nSeparator = strRaw.find(kParameterOverrideSeparator);
    if (nSeparator == std::string::npos || nSeparator == 0) {
      return "invalid override " + strRaw;
    }
    // Checked after the name, so "A:" fails as an empty value while ":B" fails as invalid.
    if (nSeparator + 1 == strRaw.size()) {
      return "empty override value " + strRaw;
    }
    store.Add(strRaw.substr(0, nSeparator), strRaw.substr(nSeparator + 1));
  }
  return "";
}

void ReportError(std::FILE* pErrorStream, const std::string& strError) {
  std::fprintf(pErrorStream, "ERROR! %s\n", strError.c_str());
  std::fputs("\n\n", pErrorStream);
}

}  // namespace

std::string ParseCommandLine(int argc, const char* const* argv, CDownloadSourceSet& sourceSet,
                             CommandLineOptions& options, std::vector<MemoryBlock>& rawOverrides,
                             std::FILE* pErrorStream) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  }
  CommandLineParse parse(sourceSet, options, rawOverrides, args);
  // Each pass advances by the count the handler set; the loop stops at the first error, so later
  // arguments are never looked at.
  for (parse.nIndex = 1; parse.nIndex < args.size() && parse.strError.empty(); parse.nIndex += parse.nConsumed) {
    HandleArgument(parse);
  }
  // Requests and at-once errors skip the output check, the overrides and all printing.
  if (parse.bReturnAtOnce) {
    return parse.strError;
  }
  if (parse.strError.empty()) {
    parse.strError = CheckOutputs(parse);
  }
  // Overrides are stored only once the outputs have passed; the first bad text ends the storing
  // with its error.
  if (parse.strError.empty() && !parse.rawParameterOverrides.empty()) {
    parse.strError = StoreParameterOverrides(parse.rawParameterOverrides, options.parameterOverrides);
    // Overrides need a set to land in; without a rule file that is the plain download's defaults.
    if (parse.strError.empty() && sourceSet.parameterSets.empty()) {
      sourceSet.parameterSets.push_back(MakeDefaultParameterSet());
    }
  }
  if (!parse.strError.empty()) {
    ReportError(pErrorStream, parse.strError);
  }
  // args.size() <= 1 means nothing beyond the program path: the usage text is printed and the
  // empty result is returned.
  if (!parse.strError.empty() || args.size() <= 1) {
    std::fputs(UsageText(args.empty() ? std::string() : args[0]).c_str(), pErrorStream);
  }
  return parse.strError;
}
