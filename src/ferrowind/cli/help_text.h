// What -h, -help, --help and -? print: the usage text, then one line for every option that the
// usage text does not describe (the ones this loader added, the extra connection settings and
// downloader tunables), so the whole command line is found in one place.
#pragma once

#include <string>

// The usage text with strProgramPath in its calling formats, then the added options' section.
std::string HelpText(const std::string& strProgramPath);

// The added options' section alone: a heading, then one line per option, each ended by "\n".
std::string AddedOptionsText();
