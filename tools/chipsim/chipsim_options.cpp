/*
 * Turns the command line into ChipsimOptions through a table of option specs. ParseChipsimOptions
 * finds each argument's spec, takes its value from after '=' or from the next argument, and calls
 * the spec's apply function. That function parses and range-checks the value into the model's
 * faults, radio or patch settings and returns an error text, which is empty on success. The first
 * error stops parsing, and '--' hands the remaining arguments to arProgram. The same table
 * produces the usage text, and ExpandPortPlaceholder puts the pty path into the program's
 * arguments.
 */
#include "chipsim/chipsim_options.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "formats/number_text.h"

namespace {

// Bounds on option values: large enough for any sensible test, small enough to stay harmless.
constexpr uint32_t kMaxCommandKey = kNciKeyFlag | 0xFFFF;  // an HCI opcode or an NCI key
constexpr uint32_t kMaxNoiseBytes = 65536;
constexpr uint32_t kMaxDelayMs = 3600000;  // an hour
constexpr uint32_t kMaxEraseProgressSeconds = 3600;
constexpr uint32_t kMaxStatus = 0xFF;
// Counts may use the full uint32 range; each option sets its own minimum of 0 or 1.
constexpr uint32_t kMaxCount = 0xFFFFFFFF;
constexpr uint32_t kMaxUint16 = 0xFFFF;
constexpr uint32_t kMaxUint8 = 0xFF;
// The peer's stream: enough for any throughput test, bounded so the queue stays small.
constexpr uint32_t kMaxStreamPackets = 100000;
constexpr uint32_t kMaxStreamBytes = 1021;  // an ACL packet within the host's 1024-byte reads
constexpr uint32_t kMaxStreamIntervalMs = 10000;
// Column where the usage text's option descriptions start.
constexpr size_t kHelpColumn = 30;

// A number in decimal, 0x or 0b form within [nMin, nMax]; a minus sign is refused.
bool ParseNumber(std::string_view text, uint32_t nMin, uint32_t nMax, uint32_t& nValue) {
  uint32_t nParsed = 0;
  // nValue is written only after every check passes, so a rejected value leaves the option's
  // earlier or default value in place.
  if (text.empty() || text[0] == '-' || !ParseUnsigned(text, nParsed) || nParsed < nMin || nParsed > nMax) {
    return false;
  }
  nValue = nParsed;
  return true;
}

// Splits on every colon and keeps empty fields: 'a::b' gives three fields with an empty middle
// one, and a text without a colon gives one field. The result is therefore never empty, so callers
// read arFields[0] without checking.
std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> arFields;
  size_t nStart = 0;
  for (;;) {
    const size_t nColon = text.find(':', nStart);
    // When no colon is left, nColon is npos and npos - nStart still exceeds what remains, so
    // substr takes the rest of the text.
    arFields.push_back(text.substr(nStart, nColon - nStart));
    if (nColon == std::string_view::npos) {
      return arFields;
    }
    nStart = nColon + 1;
  }
}

// Builds the message ParseChipsimOptions returns unchanged, e.g. invalid value for --baud: 'x'
// (expected a rate in bits per second above 0).
std::string Invalid(const char* szOption, const std::string& strValue, const char* szExpected) {
  return std::string("invalid value for ") + szOption + ": '" + strValue + "' (expected " + szExpected + ")";
}

// An optional field: absent leaves nValue alone.
bool ParseOptionalField(const std::vector<std::string_view>& arFields, size_t nIndex, uint32_t nMin, uint32_t nMax,
                        uint32_t& nValue) {
  // Example: for '0xFC4C' field 1 is absent and nNth keeps its default; for '0xFC4C:2' it becomes
  // 2; for '0xFC4C:' the empty field fails ParseNumber.
  return arFields.size() <= nIndex || ParseNumber(arFields[nIndex], nMin, nMax, nValue);
}

std::string ApplyBaud(const std::string& strValue, ChipsimOptions& options) {
  // A rate of 0 is refused; the rate is parsed straight into the model's starting line rate.
  if (!ParseNumber(strValue, 1, kMaxCount, options.model.nLineRate)) {
    return Invalid("--baud", strValue, "a rate in bits per second above 0");
  }
  return "";
}

std::string ApplyFollowBaud(const std::string&, ChipsimOptions& options) {
  options.bFollowBaud = true;
  return "";
}

std::string ApplyPace(const std::string&, ChipsimOptions& options) {
  options.bPace = true;
  return "";
}

std::string ApplyDrop(const std::string& strValue, ChipsimOptions& options) {
  const std::vector<std::string_view> arFields = SplitFields(strValue);
  ChipFaults::DropReply fault;
  // Here N defaults to 1, the first matching command, while --status keeps the struct's 0 and so
  // forces every matching command.
  fault.nNth = 1;
  // More than two fields are refused, and so is an empty opcode, because ParseNumber rejects empty
  // text.
  if (arFields.size() > 2 || !ParseNumber(arFields[0], 0, kMaxCommandKey, fault.nKey) ||
      !ParseOptionalField(arFields, 1, 0, kMaxCount, fault.nNth)) {
    return Invalid("--drop", strValue, "OPCODE[:N]");
  }
  options.model.faults.arDrops.push_back(fault);
  return "";
}

std::string ApplyStatus(const std::string& strValue, ChipsimOptions& options) {
  const std::vector<std::string_view> arFields = SplitFields(strValue);
  ChipFaults::ForceStatus fault;
  uint32_t nStatus = 0;
  // STATUS starts at 1, so a forced status is never 0. The optional N defaults to 0, which applies
  // the status to every command with the key.
  if (arFields.size() < 2 || arFields.size() > 3 || !ParseNumber(arFields[0], 0, kMaxCommandKey, fault.nKey) ||
      !ParseNumber(arFields[1], 1, kMaxStatus, nStatus) || !ParseOptionalField(arFields, 2, 0, kMaxCount, fault.nNth)) {
    return Invalid("--status", strValue, "OPCODE:STATUS[:N] with STATUS 1..0xFF");
  }
  fault.nStatus = static_cast<uint8_t>(nStatus);
  options.model.faults.arStatuses.push_back(fault);
  return "";
}

// COUNT-or-MS[:OPCODE], shared by --noise and --delay.
bool ParseAmountForKey(const std::string& strValue, uint32_t nMax, uint32_t& nAmount, std::optional<uint32_t>& nKey) {
  const std::vector<std::string_view> arFields = SplitFields(strValue);
  uint32_t nParsedKey = 0;
  // nAmount may already hold the new value when the key field then fails; the caller reports the
  // error and parsing stops.
  if (arFields.size() > 2 || !ParseNumber(arFields[0], 0, nMax, nAmount)) {
    return false;
  }
  if (arFields.size() == 2) {
    if (!ParseNumber(arFields[1], 0, kMaxCommandKey, nParsedKey)) {
      return false;
    }
    // nKey is set only when a key field is present, so a later option without one keeps the key an
    // earlier option set.
    nKey = nParsedKey;
  }
  return true;
}

std::string ApplyNoise(const std::string& strValue, ChipsimOptions& options) {
  ChipFaults& faults = options.model.faults;
  // COUNT 0 is accepted and sends no noise bytes; COUNT is capped at 65536 bytes before each
  // reply.
  if (!ParseAmountForKey(strValue, kMaxNoiseBytes, faults.nNoiseBytes, faults.nNoiseKey)) {
    return Invalid("--noise", strValue, "COUNT[:OPCODE] with COUNT up to 65536");
  }
  return "";
}

std::string ApplyDelay(const std::string& strValue, ChipsimOptions& options) {
  ChipFaults& faults = options.model.faults;
  if (!ParseAmountForKey(strValue, kMaxDelayMs, faults.nDelayMs, faults.nDelayKey)) {
    return Invalid("--delay", strValue, "MS[:OPCODE] with MS up to 3600000");
  }
  return "";
}

std::string ApplyFlip(const std::string& strValue, ChipsimOptions& options) {
  if (!ParseNumber(strValue, 1, kMaxCount, options.model.faults.nFlipAfterWrite)) {
    return Invalid("--flip-after-write", strValue, "a count from 1");
  }
  return "";
}

std::string ApplyEraseProgress(const std::string& strValue, ChipsimOptions& options) {
  // The default 0 gives Chip Erase no progress events; the cap of 3600 limits it to an hour of
  // one-second events.
  if (!ParseNumber(strValue, 0, kMaxEraseProgressSeconds, options.model.faults.nEraseProgressSeconds)) {
    return Invalid("--erase-progress", strValue, "seconds from 0 to 3600");
  }
  return "";
}

std::string ApplyUnplug(const std::string& strValue, ChipsimOptions& options) {
  // K starts at 1 because nUnplugAfter 0 means the chip never unplugs.
  if (!ParseNumber(strValue, 1, kMaxCount, options.model.faults.nUnplugAfter)) {
    return Invalid("--unplug-after", strValue, "a count from 1");
  }
  return "";
}

std::string ApplyCorrupt(const std::string& strValue, ChipsimOptions& options) {
  const std::vector<std::string_view> arFields = SplitFields(strValue);
  ChipFaults::CorruptReply fault;
  // The Nth defaults to 1, as for --drop; an explicit 0 corrupts every reply to the key.
  fault.nNth = 1;
  if (arFields.size() > 2 || !ParseNumber(arFields[0], 0, kMaxCommandKey, fault.nKey) ||
      !ParseOptionalField(arFields, 1, 0, kMaxCount, fault.nNth)) {
    return Invalid("--corrupt", strValue, "OPCODE[:N]");
  }
  options.model.faults.arCorruptions.push_back(fault);
  return "";
}

std::string ApplyLeTestPackets(const std::string& strValue, ChipsimOptions& options) {
  uint32_t nPackets = 0;
  if (!ParseNumber(strValue, 0, kMaxUint16, nPackets)) {
    return Invalid("--le-test-packets", strValue, "a count from 0 to 65535");
  }
  // The cast cannot truncate, because ParseNumber has already kept the value within 0..65535.
  options.model.radio.nLeTestPackets = static_cast<uint16_t>(nPackets);
  return "";
}

std::string ApplyLeAcl(const std::string& strValue, ChipsimOptions& options) {
  const std::vector<std::string_view> arFields = SplitFields(strValue);
  uint32_t nLength = 0;
  uint32_t nCount = 0;
  // Both fields are required; a LENGTH or COUNT of 0 passes the range check.
  if (arFields.size() != 2 || !ParseNumber(arFields[0], 0, kMaxUint16, nLength) ||
      !ParseNumber(arFields[1], 0, kMaxUint8, nCount)) {
    return Invalid("--le-acl", strValue, "LENGTH:COUNT with LENGTH up to 65535, COUNT up to 255");
  }
  options.model.radio.nLeAclLength = static_cast<uint16_t>(nLength);
  options.model.radio.nLeAclCount = static_cast<uint8_t>(nCount);
  return "";
}

std::string ApplyAclStream(const std::string& strValue, ChipsimOptions& options) {
  const std::vector<std::string_view> arFields = SplitFields(strValue);
  ChipRadioSettings& radio = options.model.radio;
  // Example: '50:100' streams 50 packets of 100 bytes each and keeps the interval, 10 ms by
  // default; '50:100:0' sends them with no time between.
  if (arFields.size() < 2 || arFields.size() > 3 ||
      !ParseNumber(arFields[0], 0, kMaxStreamPackets, radio.nStreamPackets) ||
      !ParseNumber(arFields[1], 0, kMaxStreamBytes, radio.nStreamBytes) ||
      !ParseOptionalField(arFields, 2, 0, kMaxStreamIntervalMs, radio.nStreamIntervalMs)) {
    return Invalid("--acl-stream", strValue,
                   "PACKETS:BYTES[:MS] with PACKETS up to 100000, BYTES up to 1021, MS up to "
                   "10000");
  }
  return "";
}

std::string ApplyNoPeer(const std::string&, ChipsimOptions& options) {
  options.model.radio.bPeer = false;
  return "";
}

std::string ApplyConnectionEvent(const std::string& strValue, ChipsimOptions& options) {
  ConnectionAnnouncement& eAnnouncement = options.model.radio.eAnnouncement;
  // Only these exact lowercase words match, while --patch-variant also accepts upper case.
  if (strValue == "vendor") {
    eAnnouncement = ConnectionAnnouncement::kVendor;
  } else if (strValue == "le") {
    eAnnouncement = ConnectionAnnouncement::kLeConnectionComplete;
  } else if (strValue == "enhanced") {
    eAnnouncement = ConnectionAnnouncement::kLeEnhancedConnectionComplete;
  } else {
    return Invalid("--connection-event", strValue, "vendor, le or enhanced");
  }
  return "";
}

std::string ApplyCompletedLimit(const std::string& strValue, ChipsimOptions& options) {
  if (!ParseNumber(strValue, 0, kMaxCount, options.model.radio.nCompletedLimit)) {
    return Invalid("--completed-limit", strValue, "a count from 0");
  }
  return "";
}

std::string ApplyPatchVariant(const std::string& strValue, ChipsimOptions& options) {
  // Both cases of the variant name are accepted; any other spelling is an error.
  if (strValue == "b3" || strValue == "B3") {
    options.model.patch.eVariant = ChipPatchVariant::kB3;
  } else if (strValue == "b4" || strValue == "B4") {
    options.model.patch.eVariant = ChipPatchVariant::kB4;
  } else {
    return Invalid("--patch-variant", strValue, "b3 or b4");
  }
  return "";
}

std::string ApplyNoResetNotification(const std::string& strValue, ChipsimOptions& options) {
  uint32_t nNth = 0;
  // 0 is stored as is and, as ChipPatchSettings reads it, suppresses the reset notification after
  // every signature record; each use of the option adds one entry.
  if (!ParseNumber(strValue, 0, kMaxCount, nNth)) {
    return Invalid("--no-reset-ntf", strValue, "a count from 1, or 0 for every");
  }
  options.model.patch.arNoResetNotification.push_back(nNth);
  return "";
}

std::string ApplyDump(const std::string& strValue, ChipsimOptions& options) {
  // Any text, even an empty one, is stored; the file is not opened here.
  options.strDumpFile = strValue;
  return "";
}

std::string ApplyLog(const std::string& strValue, ChipsimOptions& options) {
  options.strLogFile = strValue;
  return "";
}

std::string ApplyHelp(const std::string&, ChipsimOptions& options) {
  options.bHelp = true;
  return "";
}

// szHelp may contain '\n' to break its text; ChipsimUsage indents each following line by the help
// column.
struct OptionSpec {
  const char* szName;
  const char* szArgument;  // nullptr for a flag
  const char* szHelp;
  std::string (*pApply)(const std::string& strValue, ChipsimOptions& options);
};

// A slot with no initializer would be value-initialised with null pointers, and FindOption and
// ChipsimUsage skip entries whose pApply is null.
const std::array<OptionSpec, 22> kOptions = {{
    {"--help", nullptr, "show this text and exit", ApplyHelp},
    {"--baud", "RATE", "line rate the chip starts at (default 115200)", ApplyBaud},
    {"--follow-baud", nullptr,
     "answer only while the host's line speed equals the chip's\n"
     "rate; Update Baud Rate changes that rate once its reply has left",
     ApplyFollowBaud},
    {"--pace", nullptr, "bytes take 10 bits each at the current rate, both ways", ApplyPace},
    {"--drop", "OPCODE[:N]", "send no reply to the Nth command with OPCODE\n(default 1; 0 = every)", ApplyDrop},
    {"--status", "OPCODE:STATUS[:N]",
     "answer the Nth command with OPCODE (default 0 = every)\n"
     "with STATUS instead of carrying it out",
     ApplyStatus},
    {"--noise", "COUNT[:OPCODE]", "send COUNT noise bytes before every reply (or only\nbefore replies to OPCODE)",
     ApplyNoise},
    {"--flip-after-write", "N", "after the Nth memory write flip bit 0 of its first byte", ApplyFlip},
    {"--delay", "MS[:OPCODE]", "hold every reply (or only replies to OPCODE) back\nMS milliseconds", ApplyDelay},
    {"--erase-progress", "S",
     "Chip Erase sends the progress event FF 01 CE every\nsecond for S seconds before its reply", ApplyEraseProgress},
    {"--corrupt", "OPCODE[:N]",
     "flip bit 0 of the last return byte of the Nth reply to\n"
     "OPCODE (default 1; 0 = every): a name that comes back\n"
     "changed",
     ApplyCorrupt},
    {"--unplug-after", "K", "close the pty after answering K commands", ApplyUnplug},
    {"--le-test-packets", "N", "packets LE Test End reports after a receiver test\n(default 1000)", ApplyLeTestPackets},
    {"--le-acl", "LENGTH:COUNT", "LE Read Buffer Size answer (default 251:8)", ApplyLeAcl},
    {"--acl-stream", "PACKETS:BYTES[:MS]",
     "data the peer streams once it connected to\n"
     "advertising, MS apart (default 20:200:10); every fourth\n"
     "packet is followed by one for another connection",
     ApplyAclStream},
    {"--no-peer", nullptr, "no peer connects to advertising or answers LE Create\nConnection", ApplyNoPeer},
    {"--connection-event", "KIND",
     "how advertising learns of the peer's connection: vendor,\n"
     "the event FF 05 55 00 00 (default); le, the standard LE\n"
     "Connection Complete; enhanced, LE Enhanced Connection\n"
     "Complete",
     ApplyConnectionEvent},
    {"--completed-limit", "N", "acknowledge only the first N host ACL packets with\nNumber Of Completed Packets",
     ApplyCompletedLimit},
    {"--patch-variant", "b3|b4",
     "how the secure patch download is answered (default b3);\n"
     "b4 adds the reset notification [10] 60 00 02 00 01\n"
     "100 ms after each signature record's answer",
     ApplyPatchVariant},
    {"--no-reset-ntf", "N", "b4: no reset notification after the Nth signature\nrecord (0 = every)",
     ApplyNoResetNotification},
    {"--dump", "FILE",
     "write the memory (REGION and LAUNCH lines) and the\n"
     "secure patch download (SECUREMODE, PATCHRECORD and\n"
     "SIGNATURES lines) to FILE at exit",
     ApplyDump},
    {"--log", "FILE", "write every packet received to FILE, one line each in hex", ApplyLog},
}};

const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& option : kOptions) {
    // Testing pApply first also keeps a value-initialised slot's null szName from being compared
    // with the name.
    if (option.pApply != nullptr && name == option.szName) {
      return &option;
    }
  }
  return nullptr;
}

}  // namespace

// Options apply in order, so for single-value settings the last option given wins, while --drop,
// --status, --corrupt and --no-reset-ntf each add one entry.
std::string ParseChipsimOptions(const std::vector<std::string>& arArgs, ChipsimOptions& options) {
  for (size_t i = 0; i < arArgs.size(); ++i) {
    const std::string& strArg = arArgs[i];
    // Everything after '--' belongs to the program, even arguments that look like options.
    if (strArg == "--") {
      options.arProgram.assign(arArgs.begin() + static_cast<std::ptrdiff_t>(i) + 1, arArgs.end());
      if (options.arProgram.empty()) {
        return "'--' must be followed by a program to run";
      }
      return "";
    }
    // "--name=value" and "--name value" are both accepted.
    const size_t nEquals = strArg.find('=');
    // Without '=', find returns npos and substr takes the whole argument as the name. Names must
    // match exactly, so an abbreviation is reported as an unknown option.
    const std::string strName = strArg.substr(0, nEquals);
    const OptionSpec* pSpec = FindOption(strName);
    if (pSpec == nullptr) {
      return "unknown option '" + strArg + "'";
    }
    std::string strValue;
    if (pSpec->szArgument == nullptr) {
      // A flag written as --name=value is refused instead of having its value ignored.
      if (nEquals != std::string::npos) {
        return "option " + strName + " takes no value";
      }
    } else if (nEquals != std::string::npos) {
      strValue = strArg.substr(nEquals + 1);
    } else if (i + 1 < arArgs.size()) {
      // The next argument is taken as the value even if it starts with '--': '--baud 9600' uses
      // two arguments, and '--baud' as the last argument fails with RATE in the message.
      strValue = arArgs[++i];
    } else {
      return "option " + strName + " needs a value " + pSpec->szArgument;
    }
    const std::string strError = pSpec->pApply(strValue, options);
    if (!strError.empty()) {
      return strError;
    }
  }
  return "";
}

std::string ChipsimUsage() {
  std::string strUsage =
      "Usage: chipsim [options] [-- PROGRAM ARGS...]\n"
      "\n"
      "A virtual chip on a pseudo-terminal. Prints \"PORT <path>\" as its first line, then\n"
      "answers HCI Reset, the vendor download commands, the secure patch download's NCI\n"
      "commands and the test tool's HCI and LE commands as the chip does, until SIGTERM or\n"
      "SIGINT. With \"-- PROGRAM ARGS...\" it runs the program with every {port} in its\n"
      "arguments replaced by the pty's path and exits with the program's exit status\n"
      "(128 + signal number when the program was killed).\n"
      "\n"
      "Options:\n";
  for (const OptionSpec& option : kOptions) {
    if (option.pApply == nullptr) {
      continue;
    }
    std::string strLeft = std::string("  ") + option.szName;
    if (option.szArgument != nullptr) {
      strLeft += std::string(" ") + option.szArgument;
    }
    // Pads the left column to 30 characters, or to one space past a longer entry, so the help text
    // always has a space before it; '  --acl-stream PACKETS:BYTES[:MS]' is 33 characters and gets
    // one space.
    strLeft.resize(std::max(strLeft.size() + 1, kHelpColumn), ' ');
    // Continuation lines of a help text line up under its first line.
    std::string strHelp = option.szHelp;
    // Each search resumes right after the newline just found, so the 30 spaces inserted there are
    // passed over and every newline of the help text is indented once.
    for (size_t nAt = strHelp.find('\n'); nAt != std::string::npos; nAt = strHelp.find('\n', nAt + 1)) {
      strHelp.insert(nAt + 1, kHelpColumn, ' ');
    }
    strUsage += strLeft + strHelp + "\n";
  }
  strUsage +=
      "\n"
      "Numbers are decimal, 0x hexadecimal or 0b binary. OPCODE is an HCI opcode such as\n"
      "0xFC4C (Write RAM), or 0x10000 plus the two header bytes of an NCI command, such as\n"
      "0x12F0F; a secure patch record is 0x12F2E (--drop 0x12F2E:2 loses the answer to the\n"
      "second record, --status 0x12F2E:3:2 answers it with status 3). Counts N and K start\n"
      "at 1. An NCI command sent in segments (packet boundary flag set on all but the last)\n"
      "is joined and answered once; one whose payload outgrows 65536 bytes is answered with\n"
      "status 0x0A and not carried out. The dump's secure patch lines, in the order received:\n"
      "\"SECUREMODE <mode>\" per secure-mode command, \"PATCHRECORD <index from 1> <type, 2 hex\n"
      "digits> <length> <CRC-32, 8 hex digits>\" per record taken, length and CRC over its\n"
      "payload (the bytes behind its length byte, type byte first; segments joined), then\n"
      "\"SIGNATURES <count>\". A record answered with a forced status is not taken.\n"
      "Exit status: 0 after SIGTERM, SIGINT or an unplug, 1 when the pty cannot be served,\n"
      "2 for a bad command line.\n";
  return strUsage;
}

std::vector<std::string> ExpandPortPlaceholder(const std::vector<std::string>& arArgs, const std::string& strPort) {
  const std::string strPlaceholder = kPortPlaceholder;
  std::vector<std::string> arExpanded;
  // Each argument is copied so it can be edited in place and then moved into the result.
  for (std::string strArg : arArgs) {
    // The search resumes past the inserted path, so every placeholder in an argument is replaced,
    // but a path that itself contains the placeholder is not expanded again.
    for (size_t nAt = strArg.find(strPlaceholder); nAt != std::string::npos;
         nAt = strArg.find(strPlaceholder, nAt + strPort.size())) {
      strArg.replace(nAt, strPlaceholder.size(), strPort);
    }
    arExpanded.push_back(std::move(strArg));
  }
  return arExpanded;
}
