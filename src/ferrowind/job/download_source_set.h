// What one run is to download: the rule parameter sets and the source files named on the command
// line. Filled by the command-line parser, copied into the download job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ferrowind/job/download_parameter_set.h"
#include "formats/memory_block.h"

struct CDownloadSourceSet {
  // One set per rule or NWP file, in command-line order; the parser's default set is appended here.
  std::vector<CDownloadParameterSet> parameterSets;
  // The RULES and NWP files loaded, as given (path and @preset), in command-line order (reports only).
  std::vector<std::string> ruleFiles;
  std::vector<std::string> minidriverFiles;
  std::vector<std::string> firmwareFiles;
  std::vector<std::string> configFiles;
  // One block per OVERRIDEDLDATA option, in command-line order.
  std::vector<MemoryBlock> overrideData;
  std::string logFileName;     // empty: no log file (LOGTO / LOGTOX)
  bool bExtendedLog = false;   // LOGTOX
  uint32_t nShiftAddress = 0;  // SHIFTADDRESS, added to configuration data addresses
};
