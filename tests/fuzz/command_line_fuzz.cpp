// Arbitrary argument vectors (the input split at NUL bytes) through the loader's command-line
// parser: no crash, and a successful parse leaves only values the rest of the loader accepts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ferrowind/cli/command_line.h"
#include "ferrowind/job/override_data.h"

namespace {

// File options open what they name; keep the fuzzer away from device and process files that
// never end or block (/dev/zero, /dev/stdin, /proc/self/fd/0).
bool NamesSpecialFile(const std::string& strArgument) {
  for (const char* pszPart : {"dev/", "proc/", "sys/", "fd/"}) {
    if (strArgument.find(pszPart) != std::string::npos) {
      return true;
    }
  }
  return false;
}

std::FILE* Sink() {
  static std::FILE* pSink = std::fopen("/dev/null", "w");
  return pSink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  std::vector<std::string> args = {"ferrowind"};
  std::string strCurrent;
  for (size_t i = 0; i < nSize; ++i) {
    if (pData[i] == 0) {
      args.push_back(strCurrent);
      strCurrent.clear();
    } else {
      strCurrent += static_cast<char>(pData[i]);
    }
  }
  if (nSize > 0) {
    args.push_back(strCurrent);
  }
  for (const std::string& strArgument : args) {
    if (NamesSpecialFile(strArgument)) {
      return 0;
    }
  }
  std::vector<const char*> argv;
  for (const std::string& strArgument : args) {
    argv.push_back(strArgument.c_str());
  }
  CDownloadSourceSet sources;
  CommandLineOptions options;
  std::vector<MemoryBlock> overrides;
  const std::string strResult =
      ParseCommandLine(static_cast<int>(argv.size()), argv.data(), sources, options, overrides, Sink());
  if (!strResult.empty()) {
    return 0;
  }
  for (const MemoryBlock& block : overrides) {
    if (block.Empty() || block.Size() > kMaxOverrideBytes) std::abort();
  }
  if (options.nMinidriverChunkSize > 251) std::abort();
  if (!options.strBdAddrOverride.empty() && options.strBdAddrOverride.size() != 12) std::abort();
  if (options.nWpValue < -1 || options.nRtsReset < 0 || options.nRtsDelay < 0) std::abort();
  if (!options.strConnectionParameters.empty() && options.strConnectionParameters.back() != '\n') std::abort();
  if (options.parameterOverrides.Count() > 0 && sources.parameterSets.empty()) std::abort();
  return 0;
}
