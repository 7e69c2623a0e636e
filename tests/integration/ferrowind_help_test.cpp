// The real ferrowind asked for help or its version the usual ways: what it prints, on which
// stream, with which exit status; and that the fixed usage text keeps its stream and bytes where
// it was printed before (no arguments, a command-line error).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ferrowind/cli/command_line.h"
#include "ferrowind/cli/help_text.h"
#include "ferrowind_run.h"

namespace {

using namespace ferrowind_test;
using Args = std::vector<std::string>;

constexpr int kExitCommandLine = 255;  // -1 as a shell sees it
constexpr char kVersionLinePrefix[] = "Tavrell Semiconductor Ferrowind version ";

std::string ReadFile(const std::string& strPath) {
  std::ifstream file(strPath);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class FerrowindHelpTest : public ::testing::Test {
 protected:
  ProcessResult Run(const Args& arArgs) {
    Args arCommand{kFerrowind};
    arCommand.insert(arCommand.end(), arArgs.begin(), arArgs.end());
    ProcessResult result = RunProcess(arCommand, m_folder.Path().string());
    EXPECT_FALSE(result.bTimedOut) << result.strOut << result.strErr;
    return result;
  }

  CTempFolder m_folder;
};

TEST_F(FerrowindHelpTest, EveryHelpSpellingPrintsUsageAndAddedOptionsOnStandardOutput) {
  for (const char* pszHelp : {"-h", "-help", "--help", "-?", "/?", "-H", "--HELP", "/help"}) {
    SCOPED_TRACE(pszHelp);
    const ProcessResult result = Run({pszHelp});
    EXPECT_EQ(result.nExitCode, 0);
    EXPECT_EQ(result.strOut, HelpText(kFerrowind));
    EXPECT_EQ(result.strErr, "");
  }
}

TEST_F(FerrowindHelpTest, HelpIsTheFixedUsageTextByteForByteThenTheAddedSection) {
  // Without arguments the usage text comes first on standard error, the transport error after it.
  const size_t nUsageSize = UsageText(kFerrowind).size();
  const ProcessResult bare = Run({});
  const ProcessResult help = Run({"--help"});
  ASSERT_GT(bare.strErr.size(), nUsageSize);
  EXPECT_EQ(help.strOut.substr(0, nUsageSize), bare.strErr.substr(0, nUsageSize));
  EXPECT_EQ(help.strOut.substr(nUsageSize), AddedOptionsText());
}

// Help ends the parse wherever it stands, like -VERSION: nothing before it is acted on, so the
// port named is never opened and no file is loaded.
TEST_F(FerrowindHelpTest, HelpAfterOtherOptionsEndsTheParseWithoutOpeningThePort) {
  const ProcessResult result =
      Run({"-SONDRELMODE", "-PORT", "/nonexistent/tty", "-BAUDRATE", "115200", "--help", "-FIRMWARE", "missing.hex"});
  EXPECT_EQ(result.nExitCode, 0) << result.strErr;
  EXPECT_EQ(result.strOut, HelpText(kFerrowind));
  EXPECT_EQ(result.strErr, "");
}

TEST_F(FerrowindHelpTest, VersionOnStandardOutputWhileDashVersionStaysOnStandardError) {
  const ProcessResult gnu = Run({"--version"});
  EXPECT_EQ(gnu.nExitCode, 0);
  EXPECT_EQ(gnu.strErr, "");
  EXPECT_EQ(gnu.strOut.rfind(kVersionLinePrefix, 0), 0u) << gnu.strOut;
  ASSERT_FALSE(gnu.strOut.empty());
  EXPECT_EQ(gnu.strOut.find('\n'), gnu.strOut.size() - 1) << "one line: " << gnu.strOut;

  const ProcessResult fixed = Run({"-VERSION"});
  EXPECT_EQ(fixed.nExitCode, 0);
  EXPECT_EQ(fixed.strOut, "");
  EXPECT_EQ(fixed.strErr, gnu.strOut);
}

// Where the usage text went before help existed, it still goes, without the added section.
TEST_F(FerrowindHelpTest, NoArgumentsAndErrorsKeepTheFixedUsageTextOnStandardError) {
  const std::string strUsage = UsageText(kFerrowind);
  const ProcessResult bare = Run({});
  EXPECT_EQ(bare.strOut, "");
  EXPECT_EQ(bare.strErr.substr(0, strUsage.size()), strUsage);
  EXPECT_EQ(bare.strErr.find(AddedOptionsText()), std::string::npos);

  const ProcessResult wrong = Run({"-SONDRELMODE", "-PORT", "/nonexistent/tty", "-help-me"});
  EXPECT_EQ(wrong.nExitCode, kExitCommandLine);
  EXPECT_EQ(wrong.strOut, "");
  EXPECT_NE(wrong.strErr.find("ERROR! Unrecognized command-line argument HELP-ME\n\n\n" + strUsage), std::string::npos)
      << wrong.strErr;
  EXPECT_EQ(wrong.strErr.find(AddedOptionsText()), std::string::npos);
}

// A help spelling in the place of another option's value is that value, not a request.
TEST_F(FerrowindHelpTest, HelpSpellingAsAValueIsNoRequest) {
  const ProcessResult result = Run({"-SONDRELMODE", "-FIRMWARE", "-h"});
  EXPECT_EQ(result.nExitCode, kExitCommandLine);
  EXPECT_EQ(result.strOut, "");
  EXPECT_NE(result.strErr.find("ERROR! Firmware file not found -- -h\n"), std::string::npos) << result.strErr;
}

TEST_F(FerrowindHelpTest, ResultFileSaysHelpWasAsked) {
  const ProcessResult result = Run({"-RESULTJSON", "result.json", "-?"});
  EXPECT_EQ(result.nExitCode, 0);
  const std::string strJson = ReadFile(m_folder.File("result.json"));
  EXPECT_NE(strJson.find("\"request\": \"help\""), std::string::npos) << strJson;
  EXPECT_NE(strJson.find("\"outcome\": \"success\""), std::string::npos) << strJson;
}

}  // namespace
