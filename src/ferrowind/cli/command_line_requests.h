// Requests the command line can make instead of a download.
#pragma once

// The parser's results that are requests rather than errors, besides "VERSION" and "TEST_":
// -h, -help, --help or -? asks for the help text, --version for the version on standard output.
inline constexpr const char* kHelpRequest = "HELP";
inline constexpr const char* kVersionOnStandardOutputRequest = "--VERSION";
