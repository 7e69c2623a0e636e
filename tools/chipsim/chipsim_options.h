// chipsim's command line: one table of options gives both the parser and the usage text.
#pragma once

#include <string>
#include <vector>

#include "chipsim/chip_model.h"

struct ChipsimOptions {
  ChipModelOptions model;
  bool bFollowBaud = false;            // answer only while the host's line speed equals the chip's rate
  bool bPace = false;                  // bytes take 10 bits each at the current rate, both ways
  std::string strDumpFile;             // memory dump written at exit ("" = none)
  std::string strLogFile;              // one line per received packet ("" = none)
  std::vector<std::string> arProgram;  // after "--": the program to run and its arguments
  bool bHelp = false;
};

// Placeholder that the arguments of the program run after "--" carry for the pty's path.
constexpr const char* kPortPlaceholder = "{port}";

// Parses the arguments after the program name. Returns an error text (empty on success), which
// names the offending option.
std::string ParseChipsimOptions(const std::vector<std::string>& arArgs, ChipsimOptions& options);

// The usage text printed by --help, every option listed.
std::string ChipsimUsage();

// Every occurrence of {port} in every argument replaced by strPort.
std::vector<std::string> ExpandPortPlaceholder(const std::vector<std::string>& arArgs, const std::string& strPort);
