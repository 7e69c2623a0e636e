// Rolkan's commands as one table: name, argument check, handler, and the usage lines, from which
// both the help listing and every usage block are printed, so the two cannot drift apart.
#pragma once

#include <string>
#include <vector>

#include "rolkan/command_arguments.h"

class CHciExchange;

enum class ArgumentVerdict {
  kRun,          // the arguments are fine: run the handler
  kUsage,        // print the command's usage block (or the help listing when it has none)
  kHelpListing,  // print the help listing
};

struct RolkanCommand {
  const char* szName;
  // Its lines in the help listing; they also open its usage block.
  const char* szHelpLines;
  // The rest of its usage block; nullptr when the command has no usage block, so bad arguments
  // print the help listing.
  const char* szUsageDetail;
  // arArgs holds every argument, program name first. strNotice is printed before the usage.
  ArgumentVerdict (*pCheck)(const std::vector<std::string>& arArgs, RolkanArguments& args, std::string& strNotice);
  RolkanHandler pHandler;
  // A command about the station rather than a chip: it takes no port, and its usage line stays
  // out of the help listing, whose text scripts know.
  bool bStationCommand = false;
};

// What an invocation asks for: the command (null when none matched), the verdict on its
// arguments, the checked arguments and a notice to print before a usage block.
struct RolkanDecision {
  const RolkanCommand* pCommand = nullptr;
  ArgumentVerdict eVerdict = ArgumentVerdict::kHelpListing;
  RolkanArguments args;
  std::string strNotice;
};

// Picks the command by the first argument after the program name, without regard to case,
// and checks its arguments.
RolkanDecision DecideRolkanCommand(const std::vector<std::string>& arArgs);

std::string RolkanHelpListing();
// The usage block of a command that has one, else the help listing.
std::string RolkanUsageText(const RolkanCommand& command);

// One invocation: dispatch, print usage or run the handler. Returns the process exit status.
int RunRolkan(const std::vector<std::string>& arArgs, CHciExchange& hci);
