// Ferrowind's command line: options, source files, rule sets and the connection parameter text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "ferrowind/cli/command_line_options.h"
#include "ferrowind/cli/command_line_requests.h"
#include "ferrowind/job/download_source_set.h"
#include "formats/memory_block.h"

// Parses args[1..argc-1] (args[0] is the program's path) into the source set, the options (the
// connection parameter text included) and the raw override list, and sets the process-wide
// flags of command_line_options.h. Returns the error text, empty on success, or one of two
// requests: exactly "VERSION", kHelpRequest, kVersionOnStandardOutputRequest, or "TEST_"
// followed by the connection text built so far.
// On an ordinary error, "ERROR! <text>" and the usage text go to pErrorStream; the usage text
// alone when there is no argument at all. The requests and the REBAUDRATE, BDADDR, SHIFTADDRESS
// and LAUNCHADDRESS errors return at once and print nothing. Options before an error keep their
// effect on the outputs.
std::string ParseCommandLine(int argc, const char* const* argv, CDownloadSourceSet& sourceSet,
                             CommandLineOptions& options, std::vector<MemoryBlock>& rawOverrides,
                             std::FILE* pErrorStream = stderr);

// The usage text, every line ended by "\n", with strProgramPath where the calling formats name
// the program.
std::string UsageText(const std::string& strProgramPath);
