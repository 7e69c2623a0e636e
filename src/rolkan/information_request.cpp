/*
 * Recognises help and version requests in the first argument after the program name and prints
 * their answers. FindInformationRequest decides which request it is, and AnswerInformationRequest
 * prints the answer.
 */
#include "rolkan/information_request.h"

#include "rolkan/command_table.h"
#include "rolkan/rolkan_output.h"

namespace {

constexpr const char* kHelpWords[] = {"-h", "-help", "--help", "-?"};
constexpr const char* kVersionWord = "--version";

}  // namespace

InformationRequest FindInformationRequest(const std::vector<std::string>& arArgs) {
  // With only the program name there is no argument to test.
  if (arArgs.size() < 2) {
    return InformationRequest::kNone;
  }
  for (const char* szWord : kHelpWords) {
    if (arArgs[1] == szWord) {
      return InformationRequest::kHelp;
    }
  }
  // Only an exact match counts; any other first argument gives kNone.
  return arArgs[1] == kVersionWord ? InformationRequest::kVersion : InformationRequest::kNone;
}

void AnswerInformationRequest(InformationRequest eRequest, const char* szVersion) {
  switch (eRequest) {
    case InformationRequest::kNone:
      return;
    case InformationRequest::kHelp:
      // The listing itself ends without a line feed, as the usage error prints it.
      RolkanPrint(RolkanHelpListing() + "\n");
      return;
    case InformationRequest::kVersion:
      RolkanPrintf("rolkan version %s\n", szVersion);
      return;
  }
}
