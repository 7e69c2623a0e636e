/*
 * Holds the table of known command-line options and their handlers. Each handler gets the shared
 * CommandLineParse and the option's value (the next argument when its row takes one). It either
 * records its effect in the options, the sources or the connection text and answers kHandled, or
 * answers kNotRecognized so that the parser treats the argument as an unknown option. Errors go
 * into strError with kHandled, and FailAtOnce also sets bReturnAtOnce so that the parser returns
 * without printing. Several handlers depend on what earlier arguments set, so the order of options
 * matters.
 */
#include "ferrowind/cli/command_line_table.h"

#include <cstdint>
#include <iterator>

#include "ferrowind/cli/command_line_requests.h"
#include "ferrowind/cli/log_file_name.h"
#include "ferrowind/job/download_parameter_set.h"
#include "ferrowind/job/job_text_case.h"
#include "ferrowind/job/override_data.h"
#include "formats/number_text.h"
#include "formats/readable_file.h"
#include "platform/local_time.h"

namespace {

// The chip's write command carries the length in a byte and its header takes four of the 255.
constexpr uint32_t kMaxMinidriverChunkSize = 251;
// The connection settings read a rate as a signed 32-bit number; 0 is no rate.
constexpr uint32_t kMaxBaudRate = INT32_MAX;
// Autobaud starts from the rate every chip answers at after reset.
constexpr char kAutoBaudRate[] = "AUTO";
// AUTO still puts a BAUDRATE line into the connection text, with this rate.
constexpr char kAutoBaudStartRate[] = "115200";
// A rate ending in NFC asks for RTS held on and no flow control (the NFC controller's wiring).
constexpr char kNfcSuffix[] = "NFC";
// Appended to the connection text ahead of the BAUDRATE line that an NFC rate produces.
constexpr char kNfcLineSettings[] = " RTS=1\n  CTS=0\n  NOFLOWCONTROL=1\n";
// -BDADDR POOL takes the address from the station database's pool.
constexpr char kBdAddrPoolWord[] = "POOL";

// True only for the argument right after the program path.
bool IsFirstOption(const CommandLineParse& parse) { return parse.nIndex == 1; }

// The parser returns strError as it stands, printing neither it nor the usage text.
OptionResult FailAtOnce(CommandLineParse& parse, std::string strError) {
  parse.strError = std::move(strError);
  parse.bReturnAtOnce = true;
  return OptionResult::kHandled;
}

// An ordinary error: the loop stops, and the parser prints it together with the usage text.
OptionResult Fail(CommandLineParse& parse, std::string strError) {
  parse.strError = std::move(strError);
  return OptionResult::kHandled;
}

// The member pointer and the value are template arguments, so each table row gets its own handler
// with the plain handler signature.
template <int CommandLineOptions::*pField, int nValue>
OptionResult SetTriState(CommandLineParse& parse, const std::string& /*strValue*/) {
  parse.options.*pField = nValue;
  return OptionResult::kHandled;
}

// Same pattern for the plain flags; NODLMINIDRIVER stores false, NOHCIRESET stores true.
template <bool CommandLineOptions::*pField, bool bValue>
OptionResult SetFlag(CommandLineParse& parse, const std::string& /*strValue*/) {
  parse.options.*pField = bValue;
  return OptionResult::kHandled;
}

// Sets a process-wide flag of command_line_options.h instead of a field of the parse.
template <bool* pGlobal>
OptionResult SetProcessFlag(CommandLineParse& /*parse*/, const std::string& /*strValue*/) {
  *pGlobal = true;
  return OptionResult::kHandled;
}

OptionResult HandleSondrelMode(CommandLineParse& parse, const std::string& /*strValue*/) {
  // Anywhere but first, the name goes the unknown-option way: with a following argument it becomes
  // a SONDRELMODE connection line if CheckExtraOptionValue accepts it, and as the last argument it
  // is an unrecognized-argument error.
  if (!IsFirstOption(parse)) {
    return OptionResult::kNotRecognized;
  }
  parse.options.bSondrelMode = true;
  return OptionResult::kHandled;
}

OptionResult HandleVersion(CommandLineParse& parse, const std::string& /*strValue*/) {
  return FailAtOnce(parse, "VERSION");
}

// The usual ways of asking for help and the version end the parse like VERSION does.
OptionResult HandleHelp(CommandLineParse& parse, const std::string& /*strValue*/) {
  return FailAtOnce(parse, kHelpRequest);
}

OptionResult HandleVersionOnStandardOutput(CommandLineParse& parse, const std::string& /*strValue*/) {
  return FailAtOnce(parse, kVersionOnStandardOutputRequest);
}

// Only the connection lines of arguments before -TEST are included: "-PORT COM3 -TEST" returns
// "TEST_ PORT=COM3\n".
OptionResult HandleTest(CommandLineParse& parse, const std::string& /*strValue*/) {
  return FailAtOnce(parse, "TEST_" + parse.options.strConnectionParameters);
}

// Loads one rule or NWP file; a set whose load failed is dropped.
bool LoadRuleSet(CommandLineParse& parse, const std::string& strFileSpec) {
  // Built with an empty name; only a set whose load succeeded is added, and only then is the file
  // name recorded in ruleFiles.
  CDownloadParameterSet parameterSet("");
  std::string strError = parameterSet.LoadFromDownloadParametersFile(strFileSpec);
  if (!strError.empty()) {
    parse.strError = std::move(strError);
    return false;
  }
  parse.sources.parameterSets.push_back(std::move(parameterSet));
  parse.sources.ruleFiles.push_back(strFileSpec);
  return true;
}

OptionResult HandleRules(CommandLineParse& parse, const std::string& strValue) {
  // SONDRELMODE can only be the first argument, so it is always known by the time RULES is seen.
  if (parse.options.bSondrelMode) {
    return Fail(parse, "RULES files not allowed with SONDRELMODE option!");
  }
  // A failed load has already set strError, which ends the parse.
  LoadRuleSet(parse, strValue);
  return OptionResult::kHandled;
}

OptionResult HandleNwp(CommandLineParse& parse, const std::string& strValue) {
  // Outside SONDRELMODE, NWP is handled like an unknown option with a value.
  if (!parse.options.bSondrelMode) {
    return OptionResult::kNotRecognized;
  }
  if (LoadRuleSet(parse, strValue)) {
    // The NWP name is kept only for a file that loaded.
    parse.options.strNwpFileName = strValue;
  }
  return OptionResult::kHandled;
}

OptionResult HandleParamOverride(CommandLineParse& parse, const std::string& strValue) {
  // An empty value, which is what the last argument gives, is dropped without an error; the texts
  // themselves are checked only after the loop.
  if (!strValue.empty()) {
    parse.rawParameterOverrides.push_back(strValue);
  }
  return OptionResult::kHandled;
}

OptionResult HandlePort(CommandLineParse& parse, const std::string& strValue) {
  // A second PORT is not handled here and goes the unknown-option way; strPortText marks that one
  // was seen.
  if (!parse.strPortText.empty()) {
    return OptionResult::kNotRecognized;
  }
  parse.strPortText = strValue;
  parse.options.strConnectionParameters += ConnectionParameterLine("PORT", strValue);
  return OptionResult::kHandled;
}

OptionResult HandleRebaudRate(CommandLineParse& parse, const std::string& strValue) {
  // REBAUDRATE and BDADDR need SONDRELMODE, which only the first argument can set.
  if (!parse.options.bSondrelMode) {
    return FailAtOnce(parse, "REBAUDRATE option can only be used in SONDRELMODE");
  }
  // 0 keeps its meaning "no rate change"; a minus or trailing text is no rate at all.
  if (!ParseUnsignedInRange(strValue, 0, kMaxBaudRate, parse.options.nRebaudRate)) {
    return FailAtOnce(parse, "Invalid rebaud rate " + strValue);
  }
  return OptionResult::kHandled;
}

OptionResult HandleBdAddr(CommandLineParse& parse, const std::string& strValue) {
  if (!parse.options.bSondrelMode) {
    return FailAtOnce(parse, "BDADDR override option can only be used in SONDRELMODE");
  }
  // POOL in any letter case selects the pool and clears an address from an earlier BDADDR; the
  // last BDADDR given wins.
  if (EqualsIgnoringCase(strValue, kBdAddrPoolWord)) {
    parse.options.bBdAddrFromPool = true;
    parse.options.strBdAddrOverride.clear();
    return OptionResult::kHandled;
  }
  parse.options.bBdAddrFromPool = false;
  // The colon-separated form names the same address; the job takes the 12 digits.
  if (!BdAddrDigits(strValue, parse.options.strBdAddrOverride)) {
    return FailAtOnce(parse, "BDADDR must be specified as exactly 12 contiguous hexadecimal digits");
  }
  return OptionResult::kHandled;
}

// Kept out of the connection text: the address may carry a password, and that text is printed.
OptionResult HandleStationDb(CommandLineParse& parse, const std::string& strValue) {
  if (strValue.empty()) return Fail(parse, "STATIONDB needs the station database's address");
  parse.options.strStationDb = strValue;
  return OptionResult::kHandled;
}

// Shared by SHIFTADDRESS and LAUNCHADDRESS, whose failures end the parse at once.
bool ParseHexAddress(const std::string& strValue, uint32_t& nAddress) {
  return IsHexadecimalText(strValue) && ParseUnsigned(strValue, nAddress);
}

OptionResult HandleShiftAddress(CommandLineParse& parse, const std::string& strValue) {
  if (!ParseHexAddress(strValue, parse.options.nShiftAddress)) {
    return FailAtOnce(parse, "Invalid shift hex address " + strValue);
  }
  return OptionResult::kHandled;
}

OptionResult HandleLaunchAddress(CommandLineParse& parse, const std::string& strValue) {
  // The field starts at all ones as the not-given mark, so an explicit 0xFFFFFFFF leaves it
  // looking as if the option was absent.
  if (!ParseHexAddress(strValue, parse.options.nLaunchAddress)) {
    return FailAtOnce(parse, "Invalid launch hex address " + strValue);
  }
  return OptionResult::kHandled;
}

// WP is the byte the write-protect command carries; the delays and the prompt switch are 16-bit
// fields where a negative value would mean "not given" or a sleep of the wrong length.
constexpr int64_t kMaxWpValue = 0xFF;
constexpr int64_t kMaxSmallNumber = INT16_MAX;

// A decimal value from 0 to nMax, all of the text; anything else is a command-line error.
template <int16_t CommandLineOptions::*pField, int64_t nMax>
OptionResult SetSmallNumber(CommandLineParse& parse, const std::string& strValue) {
  int64_t nValue = 0;
  if (!ParseDecimalInRange(strValue, 0, nMax, nValue)) {
    // The name in the message comes from the argument itself, so "-rts_delay 40000" fails as
    // "Invalid RTS_DELAY value 40000", 40000 being above 32767.
    return Fail(parse,
                "Invalid " + ToUpperAscii(std::string_view(parse.args[parse.nIndex]).substr(1)) + " value " + strValue);
  }
  // The cast keeps the value, since nMax is at most INT16_MAX.
  parse.options.*pField = static_cast<int16_t>(nValue);
  return OptionResult::kHandled;
}

OptionResult HandleChunkSize(CommandLineParse& parse, const std::string& strValue) {
  // A second DLMINIDRIVERCHUNKSIZE after a non-zero one goes the unknown-option way; after a value
  // of 0 it is read again, since 0 is also the not-given mark.
  if (parse.options.nMinidriverChunkSize != 0) {
    return OptionResult::kNotRecognized;
  }
  uint32_t nSize = 0;
  // 251 is the 255 that a byte holds, less the four header bytes.
  if (!ParseUnsignedInRange(strValue, 0, kMaxMinidriverChunkSize, nSize)) {
    return Fail(parse, "Invalid UINT value for DLMINIDRIVERCHUNKSIZE argument " + strValue);
  }
  parse.options.nMinidriverChunkSize = nSize;
  return OptionResult::kHandled;
}

OptionResult HandleBaudRate(CommandLineParse& parse, const std::string& strValue) {
  // Only the first BAUDRATE is handled; strBaudRateText is set even when that one then fails.
  if (!parse.strBaudRateText.empty()) {
    return OptionResult::kNotRecognized;
  }
  std::string& strRate = parse.strBaudRateText;
  // Upper-cased so that "auto" and "nfc" match; strRate is the same string as strBaudRateText.
  strRate = ToUpperAscii(strValue);
  if (strRate == kAutoBaudRate) {
    parse.options.bAutobaud = true;
    strRate = kAutoBaudStartRate;
  } else if (const size_t nNfc = strRate.find(kNfcSuffix); nNfc != std::string::npos) {
    // Everything from the first NFC on is cut: "921600nfc" leaves "921600" and adds the NFC line
    // settings.
    strRate.erase(nNfc);
    parse.options.strConnectionParameters += kNfcLineSettings;
  }
  // The serial line would take a rate it cannot read as its default, without a word; NFC is a
  // suffix, so nothing may follow it either.
  const bool bNfcInside = strRate.size() + std::size(kNfcSuffix) - 1 < ToUpperAscii(strValue).size();
  uint32_t nRate = 0;
  // 0 is refused as well as anything above INT32_MAX.
  if (bNfcInside || !ParseUnsignedInRange(strRate, 1, kMaxBaudRate, nRate)) {
    return Fail(parse, "Invalid BAUDRATE value " + strValue);
  }
  // The rate goes in as upper-cased text, "115200" for AUTO.
  parse.options.strConnectionParameters += ConnectionParameterLine("BAUDRATE", strRate);
  return OptionResult::kHandled;
}

OptionResult HandleBaudRateFile(CommandLineParse& parse, const std::string& strValue) {
  // The name is not checked here; a later BAUDRATEFILE replaces an earlier one.
  parse.options.strBaudRateFileName = strValue;
  return OptionResult::kHandled;
}

OptionResult AddExistingFile(CommandLineParse& parse, const std::string& strValue, std::vector<std::string>& files,
                             const char* pszMissingText) {
  // The message is the handler's prefix followed by the path as given.
  if (!FileExists(strValue)) {
    return Fail(parse, pszMissingText + strValue);
  }
  files.push_back(strValue);
  return OptionResult::kHandled;
}

OptionResult HandleMinidriver(CommandLineParse& parse, const std::string& strValue) {
  return AddExistingFile(parse, strValue, parse.sources.minidriverFiles, "Minidriver file not found -- ");
}

OptionResult HandleFirmware(CommandLineParse& parse, const std::string& strValue) {
  return AddExistingFile(parse, strValue, parse.sources.firmwareFiles, "Firmware file not found -- ");
}

OptionResult HandleConfig(CommandLineParse& parse, const std::string& strValue) {
  return AddExistingFile(parse, strValue, parse.sources.configFiles, "Config file not found -- ");
}

template <bool bExtended>
OptionResult HandleLogTo(CommandLineParse& parse, const std::string& strValue) {
  // Expanded with the local time at the moment the option is read; a later LOGTO or LOGTOX
  // replaces both the name and the extended choice.
  TimeStamp now;
  GetLocalTimeStamp(now);
  parse.sources.logFileName = ExpandLogFileName(strValue, now);
  parse.sources.bExtendedLog = bExtended;
  parse.options.bOwnLogFile = HasTimeStampMarker(strValue);
  return OptionResult::kHandled;
}

OptionResult HandleOverrideData(CommandLineParse& parse, const std::string& strAddress) {
  // OVERRIDEDLDATA takes two values: the address, already handed in as strAddress, and the data
  // two places on.
  const size_t nDataIndex = parse.nIndex + 2;
  if (nDataIndex >= parse.args.size()) {
    return Fail(parse, "2 arguments (address and data expected) for overrides");
  }
  // Raised from the 2 the parser set, so that the loop steps over both values.
  parse.nConsumed = 3;
  MemoryBlock block;
  std::string strError = BuildOverrideBlock(strAddress, parse.args[nDataIndex], block);
  if (!strError.empty()) {
    return Fail(parse, std::move(strError));
  }
  parse.rawOverrides.push_back(std::move(block));
  return OptionResult::kHandled;
}

using O = CommandLineOptions;

// Names are upper case with no leading sign because FindOption compares them exactly against the
// upper-cased argument less its first character; "-HELP" and "-VERSION" thus match "--help" and
// "--version". The second field says whether the next argument is the value; the last is the help
// text, null for rows without one.
const std::vector<OptionEntry> kOptionTable = {
    {"RULES", true, HandleRules,
     "    For the first variation, at least one rulefile is mandatory -- \n"
     "    it provides the information controlling the download process.\n"
     "    This can be a NWP file or some other future file format.\n"
     "    When multiple rule files are specified, then they will be processed\n"
     "    in the order listed on the command line, with later files overriding\n"
     "    the earlier ones, if the same information exists in more than one place.\n"
     "    Some of the fields stored in a rule file may be identical to\n"
     "    those specified on the command line.\n"
     "    In general, command-line arguments will override rule file entries.\n"},
    {"SONDRELMODE", false, HandleSondrelMode,
     "    For the second variation (-SONDRELMODE) no rules are specified and the downloading proceeds \n"
     "    in the same way as in Sondrel. In the simplest case, the NWP file is not specified\n"
     "    and the config and firmware are in the Intel hex format.\n"},
    {"PORT", true, HandlePort,
     "    PORT is a standard platform-specific transport specifier, e.g. COM3 or USB1\n"
     "    In the Sondrel-compatible case, PORT must be specified. However, with some\n"
     "    future setups, the PORT information may be stored in the rulefile as well.\n"},
    // clang-format off
    {"BAUDRATE", true, HandleBaudRate,
     "    BAUDRATE, just like PORT, is a platform-specific speed spec" "ification, e.g. 115200\n"
     "    In the Sondrel-compatible case with UART, BAUDRATE must be specified. However, in other\n"
     "    setups, the BAUDRATE may be stored in the rulefile.\n"},
    // clang-format on
    {"LOGTO", true, HandleLogTo<false>,
     "    LOGTO (or LOGTOX) is an optional parameter allowing to print stdout info to a text file, LOGTOX prints "
     "more information\n"},
    {"LOGTOX", true, HandleLogTo<true>, nullptr},
    {"NODLMINIDRIVER", false, SetFlag<&O::bDownloadMinidriver, false>,
     "    NODLMINIDRIVER is an optional parameter that prevents the DownloadMinidriver command from being issued\n"},
    {"ERASE", false, SetTriState<&O::nErase, 1>,
     "    ERASE is an optional parameter that forces the CHIP ERASE execution REGARDLESS of what is specified in "
     "the NWP file (overriding the NWP setting)\n"},
    {"NOERASE", false, SetTriState<&O::nErase, 0>,
     "    NOERASE is an optional parameter that prevents the CHIP ERASE execution REGARDLESS of what is specified "
     "in the NWP file (overriding the NWP setting)\n"},
    {"WRITE", false, SetTriState<&O::nWrite, 1>,
     "    WRITE is an optional parameter that forces the writing of bytes to the device REGARDLESS of what is "
     "specified in the NWP file (overriding the NWP setting)\n"},
    {"NOWRITE", false, SetTriState<&O::nWrite, 0>,
     "    NOWRITE is an optional parameter that prevents writing of the bytes REGARDLESS of what is specified in "
     "the NWP file (overriding the NWP setting)\n"},
    {"VERIFY", false, SetTriState<&O::nVerify, 1>,
     "    VERIFY is an optional parameter that forces verification of the bytes REGARDLESS of what is specified "
     "in the NWP file (overriding the NWP setting)\n"},
    {"CHECKCRC", false, SetTriState<&O::nCheckCrc, 1>,
     "    CHECKCRC is an optional parameter that directs the Ferrowinder to do CRC checks on loaded areas\n"},
    {"NOVERIFY", false, SetTriState<&O::nVerify, 0>,
     "    NOVERIFY is an optional parameter that prevents verification of the bytes REGARDLESS of what is "
     "specified in the NWP file (overriding the NWP setting)\n"},
    {"REPROGRAMONERROR", false, SetTriState<&O::nReprogramOnError, 1>,
     "    REPROGRAMONERROR is an optional parameter that reprograms the flash one time if verification fails\n"},
    {"ENTERDOWNLOADMODE", false, SetTriState<&O::nEnterDownloadMode, 1>,
     "    ENTERDOWNLOADMODE is an optional parameter that sends HCI Enter Download Mode command after optional "
     "HCI_RESET and prior to performing the download\n"},
    {"DLMINIDRIVERCHUNKSIZE", true, HandleChunkSize,
     "    DLMINIDRIVERCHUNKSIZE is an optional parameter to override the download chunk size (1..251) for the "
     "minidriver downloading phase\n"
     "    By default it uses the same size as specified by the DLMaxWriteSize parameter in the NWP file\n"},
    {"SHIFTADDRESS", true, HandleShiftAddress,
     "    SHIFTADDRESS is an optional parameter (hexadecimal with 0x prefix) that tells to shift config data "
     "addresses for downloading.\n"
     "    Should be used in very rare cases when the hex file for some reason does not have the correct absolute "
     "addresses.\n"},
    {"LAUNCHADDRESS", true, HandleLaunchAddress,
     "    LAUNCHADDRESS is an optional parameter (hexadecimal with 0x prefix) that tells where to jump after reset "
     "(the default is 0xFFFFFFFF).\n"},
    {"VERSION", false, HandleVersion, "    VERSION parameter prints program version and exits\n"},
    {"CONFIG", true, HandleConfig,
     "    There must be at least one configuration data file or firmware file\n"
     "    specified since these files provide the actual data bytes to be loaded.\n"
     "    In the Sondrel-compatible case, there can be at most one of each.\n"
     "    Moreover, in this case, these files can be specified inside the NWP.\n"
     "    For some future configurations, multiple config and/or firmware files\n"
     "    may be used as long as the RULES explain how these files are to be loaded.\n"
     "    The firmware will be in the intel hex format or some other format that\n"
     "    has the address information.\n"},
    {"FIRMWARE", true, HandleFirmware, nullptr},
    {"MINIDRIVER", true, HandleMinidriver,
     "    the minidriver file is optional, and there can be at most one.\n"
     "    Just like firmware, it will be in the intel hex or similar format.\n"},
    {"TEST", false, HandleTest, nullptr},
    {"RECORDDLTIME", false, SetProcessFlag<&g_bRecordDownloadTime>, nullptr},
    {"QUIET", false, SetProcessFlag<&g_bQuietMessages>, nullptr},
    {"NOHCIRESET", false, SetFlag<&O::bSkipInitialHciReset, true>, nullptr},
    {"NWP", true, HandleNwp, nullptr},
    {"PARAMOVERRIDE", true, HandleParamOverride, nullptr},
    {"REBAUDRATE", true, HandleRebaudRate, nullptr},
    {"BDADDR", true, HandleBdAddr, nullptr},
    {"STATIONDB", true, HandleStationDb, nullptr},
    {"WP", true, SetSmallNumber<&O::nWpValue, kMaxWpValue>, nullptr},
    {"RTSRESET", true, SetSmallNumber<&O::nRtsReset, kMaxSmallNumber>, nullptr},
    {"RTS_DELAY", true, SetSmallNumber<&O::nRtsDelay, kMaxSmallNumber>, nullptr},
    {"BAUDRATEFILE", true, HandleBaudRateFile, nullptr},
    {"OVERRIDEDLDATA", true, HandleOverrideData, nullptr},
    {"H", false, HandleHelp, nullptr},
    {"HELP", false, HandleHelp, nullptr},
    {"-HELP", false, HandleHelp, nullptr},
    {"?", false, HandleHelp, nullptr},
    {"-VERSION", false, HandleVersionOnStandardOutput, nullptr},
};

}  // namespace

const std::vector<OptionEntry>& OptionTable() { return kOptionTable; }

// Linear search; the first row with the name wins.
const OptionEntry* FindOption(const std::string& strUpperName) {
  for (const OptionEntry& entry : kOptionTable) {
    if (strUpperName == entry.pszName) {
      return &entry;
    }
  }
  return nullptr;
}

// Every connection line has this form: PORT with COM3 gives " PORT=COM3\n".
std::string ConnectionParameterLine(const std::string& strName, const std::string& strValue) {
  return " " + strName + "=" + strValue + "\n";
}
