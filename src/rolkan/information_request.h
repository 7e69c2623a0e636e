// Requests for information instead of a command: help and version. They open no port and exit 0.
#pragma once

#include <string>
#include <vector>

enum class InformationRequest { kNone, kHelp, kVersion };

// What the first argument after the program name asks for: -h, -help, --help or -? ask for the
// help listing, --version for the version. No command name begins with "-", so none is taken.
InformationRequest FindInformationRequest(const std::vector<std::string>& arArgs);

// Prints the help listing (ended by a line feed, so a shell prompt starts on a line of its own)
// or "rolkan version <szVersion>" on standard output. Nothing for kNone.
void AnswerInformationRequest(InformationRequest eRequest, const char* szVersion);
