// The usage text: two calling formats, then the paragraph of every described option in the
// order of the option table, then a closing note.
#include "ferrowind/cli/command_line.h"
#include "ferrowind/cli/command_line_table.h"

namespace {

constexpr char kCallingFormatsHead[] = "Calling format (2 variations): \n either\n    ";
constexpr char kRuleModeFormat[] =
    " -RULES rulefile [-RULES rulefile2] ... [-RULES rulefileN] [-PORT portid] [-BAUDRATE nnnn] "
    "[-MINIDRIVER minidriverfile] [-CONFIG configdatafile] [-FIRMWARE firmwarefile] [-LOGTO optionallogfile] "
    "[-DLMINIDRIVERCHUNKSIZE bytesize] [more options]\n";
constexpr char kSecondFormatHead[] = " or\n    ";
constexpr char kSondrelModeFormat[] =
    " -SONDRELMODE [-BAUDRATE nnnn] [-MINIDRIVER minidriverfile] [-CONFIG configdatafile] "
    "[-FIRMWARE firmwarefile] [-NWP nwpfilename] [-ENTERDOWNLOADMODE] [-NODLMINIDRIVER] "
    "[-LOGTO[X] optionallogfile] [-DLMINIDRIVERCHUNKSIZE bytesize] [more options]\n";
constexpr char kParagraphsHead[] = "  where \n\n";
constexpr char kParagraphEnd[] = "\n";
constexpr char kClosingNote[] =
    "\n"
    "    Note that text files with rules or payload data such as CGS, NWP, etc. may\n"
    "    be provided in the raw text form or in the binary encrypted form.\n"
    "\n\n\n\n";

}  // namespace

// Builds the text in one pass by concatenation. The program path appears once in each calling
// format, right after that format's opening words.
std::string UsageText(const std::string& strProgramPath) {
  std::string strText = kCallingFormatsHead + strProgramPath + kRuleModeFormat;
  strText += kSecondFormatHead + strProgramPath + kSondrelModeFormat;
  strText += kParagraphsHead;
  // Entries whose pszUsage is null are left out, so an option can be accepted yet not listed. The
  // rest keep table order, and each paragraph gets one more newline after it.
  for (const OptionEntry& entry : OptionTable()) {
    if (entry.pszUsage != nullptr) {
      strText += entry.pszUsage;
      strText += kParagraphEnd;
    }
  }
  // The closing note always ends the text, even when no entry has a paragraph.
  strText += kClosingNote;
  return strText;
}
