// The help text names every option the loader takes: the option table's, the output files', the
// downloader tunables; every option the README's list shows; and the manual page documents each.
#include "ferrowind/cli/help_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ferrowind/cli/command_line.h"
#include "ferrowind/cli/command_line_table.h"
#include "ferrowind/cli/result_json.h"
#include "transport/capture_connector.h"

namespace {

const std::filesystem::path kSourceRoot = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();

std::string ReadSource(const char* pszRelativePath) {
  std::ifstream file(kSourceRoot / pszRelativePath);
  EXPECT_TRUE(file.is_open()) << pszRelativePath;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string Upper(std::string strText) {
  std::transform(strText.begin(), strText.end(), strText.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return strText;
}

bool IsNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }

// Whether strText names the option (as "-NAME", not as the start of a longer name), in any case.
// The manual page writes each "-" as "\-".
bool Names(const std::string& strText, const std::string& strOption, bool bManualPage = false) {
  std::string strWritten;
  for (char c : strOption) strWritten += (c == '-' && bManualPage) ? std::string("\\-") : std::string(1, c);
  const std::string strUpperText = Upper(strText);
  const std::string strUpperOption = Upper(strWritten);
  for (size_t nAt = strUpperText.find(strUpperOption); nAt != std::string::npos;
       nAt = strUpperText.find(strUpperOption, nAt + 1)) {
    const size_t nEnd = nAt + strUpperOption.size();
    const bool bPrecededByDash = nAt > 0 && strUpperText[nAt - 1] == '-';
    if (!bPrecededByDash && (nEnd == strUpperText.size() || !IsNameCharacter(strUpperText[nEnd]))) return true;
  }
  return false;
}

// The options the added section lists: the first column of each line, split at ", ", each
// item's first word ("-NAME value" is a placeholder, not an option).
std::vector<std::string> AddedOptions() {
  std::vector<std::string> arOptions;
  std::istringstream lines(AddedOptionsText());
  std::string strLine;
  while (std::getline(lines, strLine)) {
    if (strLine.rfind("    -", 0) != 0) continue;
    const std::string strColumn = strLine.substr(4, strLine.find("  ", 4) - 4);
    std::istringstream items(strColumn);
    std::string strItem;
    while (std::getline(items, strItem, ',')) {
      strItem.erase(0, strItem.find_first_not_of(' '));
      strItem = strItem.substr(0, strItem.find(' '));
      if (strItem != "-NAME") arOptions.push_back(strItem);
    }
  }
  return arOptions;
}

// Every option the loader takes, as typed: the table's and the extra ones it reads by name.
std::vector<std::string> EveryOption() {
  std::vector<std::string> arOptions;
  for (const OptionEntry& entry : OptionTable()) arOptions.push_back(std::string("-") + entry.pszName);
  for (const char* pszExtra : {kResultJsonSetting, kCaptureFileSetting, "FAST_RESET", "DL_TIMEOUT_MULTIPLIER",
                               "MAX_DLOP_RETRIES", "THREAD_SLEEP_INTERVAL_MS", "AUTOBAUD", "LISTPORTS"}) {
    arOptions.push_back(std::string("-") + pszExtra);
  }
  return arOptions;
}

TEST(HelpTextTest, IsTheUsageTextFollowedByTheAddedSection) {
  const std::string strUsage = UsageText("fw");
  const std::string strHelp = HelpText("fw");
  ASSERT_GT(strHelp.size(), strUsage.size());
  EXPECT_EQ(strHelp.substr(0, strUsage.size()), strUsage);
  EXPECT_EQ(strHelp.substr(strUsage.size()), AddedOptionsText());
}

TEST(HelpTextTest, EveryAddedLineIsOneOptionEndedByANewline) {
  const std::string strAdded = AddedOptionsText();
  ASSERT_FALSE(strAdded.empty());
  EXPECT_EQ(strAdded.back(), '\n');
  std::istringstream lines(strAdded);
  std::string strLine;
  std::getline(lines, strLine);  // the heading
  while (std::getline(lines, strLine)) {
    EXPECT_EQ(strLine.rfind("    -", 0), 0u) << strLine;
    EXPECT_NE(strLine.find("  ", 5), std::string::npos) << "no description: " << strLine;
  }
}

// The help names the option as "-NAME", or the fixed usage text has the paragraph that begins
// with its bare name ("    NOERASE is an optional parameter ...").
bool HelpNames(const std::string& strOption) {
  const std::string strHelp = HelpText("fw");
  return Names(strHelp, strOption) || strHelp.find("\n    " + Upper(strOption.substr(1)) + " ") != std::string::npos;
}

// An option the fixed usage text leaves out would otherwise be found only by reading the code.
TEST(HelpTextTest, NamesEveryOptionTheLoaderTakes) {
  for (const std::string& strOption : EveryOption()) {
    EXPECT_TRUE(HelpNames(strOption)) << strOption;
  }
}

TEST(HelpTextTest, NamesEveryOptionTheReadmeLists) {
  const std::string strReadme = ReadSource("README.md");
  const size_t nStart = strReadme.find("### Options most needed");
  ASSERT_NE(nStart, std::string::npos);
  const size_t nEnd = strReadme.find("\n#", nStart + 1);
  std::istringstream lines(strReadme.substr(nStart, nEnd - nStart));
  std::string strLine;
  size_t nChecked = 0;
  while (std::getline(lines, strLine)) {
    if (strLine.rfind("    -", 0) != 0) continue;
    std::istringstream words(strLine);
    std::string strWord;
    while (words >> strWord && strWord[0] == '-') {
      EXPECT_TRUE(HelpNames(strWord)) << strWord << " (README: " << strLine << ")";
      ++nChecked;
      if (!(words >> strWord)) break;  // skip the value; a "|" list of values is skipped below
      while (words >> strWord && strWord == "|") words >> strWord;
    }
  }
  EXPECT_GT(nChecked, 0u);
}

TEST(HelpTextTest, TheManualPageDocumentsEveryOption) {
  const std::string strManual = ReadSource("docs/man/ferrowind.1");
  std::vector<std::string> arOptions = EveryOption();
  const std::vector<std::string> arAdded = AddedOptions();
  arOptions.insert(arOptions.end(), arAdded.begin(), arAdded.end());
  for (const std::string& strOption : arOptions) {
    EXPECT_TRUE(Names(strManual, strOption, true)) << strOption;
  }
  EXPECT_NE(strManual.find("\\-BAUDRATE AUTO"), std::string::npos);
}

}  // namespace
