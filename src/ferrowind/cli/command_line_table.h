// The loader's option table: each option's name, whether it takes a value, what it does and its
// paragraph of the usage text, so dispatch and usage cannot drift apart. Internal to the parser.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ferrowind/cli/command_line_options.h"
#include "ferrowind/cli/output_files.h"
#include "ferrowind/job/download_source_set.h"
#include "formats/memory_block.h"

// Everything one parse works on.
struct CommandLineParse {
  CommandLineParse(CDownloadSourceSet& sourceSet, CommandLineOptions& parsedOptions,
                   std::vector<MemoryBlock>& overrides, const std::vector<std::string>& arguments)
      : sources(sourceSet), options(parsedOptions), rawOverrides(overrides), args(arguments) {}

  CDownloadSourceSet& sources;
  CommandLineOptions& options;
  std::vector<MemoryBlock>& rawOverrides;
  const std::vector<std::string>& args;  // args[0] is the program path
  size_t nIndex = 1;                     // the option being handled
  size_t nConsumed = 1;                  // arguments it uses, itself included
  std::string strError;
  bool bReturnAtOnce = false;  // strError ends the parse without the ERROR! line and usage
  std::string strPortText;
  std::string strBaudRateText;
  std::vector<std::string> rawParameterOverrides;  // "name:value" texts, checked after the loop
  std::vector<NamedFile> extraOutputs;             // output files named by extra options (RESULTJSON, BTSNOOP)
};

enum class OptionResult {
  kHandled,
  kNotRecognized,  // its condition does not hold: the option is handled as an unknown one
};

// strValue is the next argument for an option that takes a value (empty when there is none).
using OptionHandler = OptionResult (*)(CommandLineParse& parse, const std::string& strValue);

struct OptionEntry {
  const char* pszName;  // upper case, without the leading "-" or "/"
  bool bTakesValue;
  OptionHandler handler;
  const char* pszUsage;  // its usage paragraph, every line ended by "\n"; null: not described
};

// The options, in the order their paragraphs appear in the usage text. Names are distinct, so the
// order does not change which entry acts.
const std::vector<OptionEntry>& OptionTable();

// The entry for an upper-cased option name, or null.
const OptionEntry* FindOption(const std::string& strUpperName);

// The connection text's line for an option the table does not know: " NAME=value\n".
std::string ConnectionParameterLine(const std::string& strName, const std::string& strValue);
