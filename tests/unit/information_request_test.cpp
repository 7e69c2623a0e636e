// Rolkan's help and version requests: which first arguments ask for them, and what they print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rolkan/command_table.h"
#include "rolkan/information_request.h"
#include "rolkan/rolkan_output.h"

namespace {

using Args = std::vector<std::string>;

// Only argument 1 is examined, and only in these exact spellings. Upper case, a single dash before
// "version", or a help word in a later position all give kNone, while arguments after a help word
// do not change the answer.
TEST(RolkanInformationRequest, OnlyTheHelpWordsAndVersionAsFirstArgumentAreRequests) {
  struct Case {
    Args arArgs;
    InformationRequest eExpected;
  };
  const std::vector<Case> kCases = {
      {{"rolkan", "-h"}, InformationRequest::kHelp},
      {{"rolkan", "-help"}, InformationRequest::kHelp},
      {{"rolkan", "--help"}, InformationRequest::kHelp},
      {{"rolkan", "-?"}, InformationRequest::kHelp},
      {{"rolkan", "-h", "COM3"}, InformationRequest::kHelp},
      {{"rolkan", "--version"}, InformationRequest::kVersion},
      {{"rolkan"}, InformationRequest::kNone},
      {{"rolkan", "help"}, InformationRequest::kNone},  // a command name: the usage error path
      {{"rolkan", "--HELP"}, InformationRequest::kNone},
      {{"rolkan", "-version"}, InformationRequest::kNone},
      {{"rolkan", "reset", "--help"}, InformationRequest::kNone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arArgs.size() > 1 ? c.arArgs[1] : "(none)");
    EXPECT_EQ(FindInformationRequest(c.arArgs), c.eExpected);
  }
}

// Captures everything AnswerInformationRequest writes by installing a sink that appends to a local
// string. It then removes the sink so that later output no longer writes into that string. With
// the version "9.8.7", the version answer is "rolkan version 9.8.7\n".
std::string Answer(InformationRequest eRequest) {
  std::string strText;
  SetRolkanOutputSink([&strText](std::string_view text) { strText.append(text); });
  AnswerInformationRequest(eRequest, "9.8.7");
  SetRolkanOutputSink(nullptr);
  return strText;
}

TEST(RolkanInformationRequest, HelpIsTheUsageListingWithAFinalLineFeedAndVersionNamesTheProgram) {
  EXPECT_EQ(Answer(InformationRequest::kHelp), RolkanHelpListing() + "\n");
  EXPECT_EQ(Answer(InformationRequest::kVersion), "rolkan version 9.8.7\n");
  EXPECT_EQ(Answer(InformationRequest::kNone), "");
}

}  // namespace
