// Output files that would overwrite an input file, or another output, are found before anything
// is opened or written.
#pragma once

#include <string>
#include <vector>

#include "ferrowind/cli/command_line_options.h"
#include "ferrowind/job/download_source_set.h"

// A file named on the command line, with the option that named it (for the error text).
struct NamedFile {
  std::string strOption;
  std::string strPath;
};

// Compares files, not path texts: another path to the same file (a link, "./", a different
// spelling of the folder) counts as the same file. An output that does not exist yet is known by
// its folder and name. Returns "<OUTPUT> <path> would overwrite the <INPUT> file <path>" for the
// first output (in the order given) that is an input or an earlier output, else "". Empty paths
// are skipped.
std::string CheckOutputFiles(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs);

// The files a run reads: minidriver, firmware and config files, the rule or NWP files (without a
// "@preset" suffix) and the baud-rate file, each with its option's name.
std::vector<NamedFile> InputFiles(const CDownloadSourceSet& sources, const CommandLineOptions& options);
