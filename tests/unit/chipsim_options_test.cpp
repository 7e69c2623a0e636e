/*
 * Checks ParseChipsimOptions, which fills a ChipsimOptions from argument strings and returns an
 * empty string on success or an error text otherwise, and ExpandPortPlaceholder, which puts the
 * port path into the command line of the program to run. Each fault option appends a rule with a
 * key (an opcode or a wider key such as kNciPatchRecord) and an nNth that picks which occurrence
 * it hits, plus a status for --status. A value may follow as the next argument or after '='.
 * Everything after "--" is kept untouched as the program's arguments.
 */
#include "chipsim/chipsim_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

TEST(ChipsimOptions, FaultOptionsFillTheModelOptions) {
  ChipsimOptions options;
  // One value of each form: --drop both bare and with ":0", --status with two and three parts, a
  // count and key for --noise, and a binary number for --flip-after-write.
  ASSERT_EQ(ParseChipsimOptions({"--baud",
                                 "3000000",
                                 "--follow-baud",
                                 "--pace",
                                 "--drop",
                                 "0xFC4C",
                                 "--drop=0x0C03:0",
                                 "--status",
                                 "0xFC4D:0x12",
                                 "--status",
                                 "0x12F0F:3:2",
                                 "--noise",
                                 "140:0xFCCC",
                                 "--flip-after-write",
                                 "0b11",
                                 "--delay",
                                 "25",
                                 "--erase-progress",
                                 "12",
                                 "--unplug-after",
                                 "7",
                                 "--dump",
                                 "d.txt",
                                 "--log",
                                 "l.txt"},
                                options),
            "");
  const ChipFaults& faults = options.model.faults;
  EXPECT_EQ(options.model.nLineRate, 3000000u);
  EXPECT_TRUE(options.bFollowBaud);
  EXPECT_TRUE(options.bPace);
  ASSERT_EQ(faults.arDrops.size(), 2u);
  EXPECT_EQ(faults.arDrops[0].nKey, 0xFC4Cu);
  EXPECT_EQ(faults.arDrops[0].nNth, 1u);  // the first, unless told
  // An explicit ":0" is kept as given, so drop rules can target every occurrence as well.
  EXPECT_EQ(faults.arDrops[1].nNth, 0u);
  ASSERT_EQ(faults.arStatuses.size(), 2u);
  EXPECT_EQ(faults.arStatuses[0].nStatus, 0x12);
  EXPECT_EQ(faults.arStatuses[0].nNth, 0u);  // every one, unless told
  // Keys wider than 16 bits are accepted, as 0x12F0F here; among the bad cases, --drop 0x20000 is
  // refused.
  EXPECT_EQ(faults.arStatuses[1].nKey, 0x12F0Fu);
  EXPECT_EQ(faults.arStatuses[1].nStatus, 3);
  EXPECT_EQ(faults.arStatuses[1].nNth, 2u);
  EXPECT_EQ(faults.nNoiseBytes, 140u);
  EXPECT_EQ(faults.nNoiseKey, 0xFCCCu);
  // "0b11" is read as a binary number, 3.
  EXPECT_EQ(faults.nFlipAfterWrite, 3u);
  EXPECT_EQ(faults.nDelayMs, 25u);
  // A delay given without a key leaves nDelayKey empty.
  EXPECT_FALSE(faults.nDelayKey.has_value());
  EXPECT_EQ(faults.nEraseProgressSeconds, 12u);
  EXPECT_EQ(faults.nUnplugAfter, 7u);
  EXPECT_EQ(options.strDumpFile, "d.txt");
  EXPECT_EQ(options.strLogFile, "l.txt");
  EXPECT_TRUE(options.arProgram.empty());
}

TEST(ChipsimOptions, SecurePatchOptionsSetVariantAndMissingResetNotifications) {
  ChipsimOptions defaults;
  // An empty argument list is valid and leaves every default in place.
  ASSERT_EQ(ParseChipsimOptions({}, defaults), "");
  EXPECT_EQ(defaults.model.patch.eVariant, ChipPatchVariant::kB3);
  EXPECT_TRUE(defaults.model.patch.arNoResetNotification.empty());

  ChipsimOptions options;
  ASSERT_EQ(ParseChipsimOptions(
                {"--patch-variant", "b4", "--no-reset-ntf", "2", "--no-reset-ntf=0", "--drop", "0x12F2E:3"}, options),
            "");
  EXPECT_EQ(options.model.patch.eVariant, ChipPatchVariant::kB4);
  // Each --no-reset-ntf value is appended in the order given; 0 is kept as well, and the error
  // text calls 0 "every".
  EXPECT_EQ(options.model.patch.arNoResetNotification, (std::vector<uint32_t>{2, 0}));
  ASSERT_EQ(options.model.faults.arDrops.size(), 1u);
  // The drop key 0x12F2E given above is the same number as kNciPatchRecord.
  EXPECT_EQ(options.model.faults.arDrops[0].nKey, kNciPatchRecord);
  EXPECT_EQ(options.model.faults.arDrops[0].nNth, 3u);

  // Parsing into options already filled overwrites the variant, and "B3" in capitals is read the
  // same as "b3".
  ASSERT_EQ(ParseChipsimOptions({"--patch-variant=B3"}, options), "");
  EXPECT_EQ(options.model.patch.eVariant, ChipPatchVariant::kB3);
}

TEST(ChipsimOptions, EverythingAfterTheSeparatorIsTheProgram) {
  ChipsimOptions options;
  // The second --pace comes after "--", so it goes to the program and is not read as chipsim's own
  // option.
  ASSERT_EQ(ParseChipsimOptions({"--pace", "--", "ferrowind", "--pace", "-PORT", "{port}"}, options), "");
  EXPECT_EQ(options.arProgram, (Args{"ferrowind", "--pace", "-PORT", "{port}"}));
  EXPECT_EQ(ExpandPortPlaceholder(options.arProgram, "/dev/pts/7"),
            (Args{"ferrowind", "--pace", "-PORT", "/dev/pts/7"}));
  // Every "{port}" is replaced, but text that came from the replacement is not searched again, and
  // "{port" without its closing brace stays as it is.
  EXPECT_EQ(ExpandPortPlaceholder({"x={port},{port}", "{port"}, "{port}/a"), (Args{"x={port}/a,{port}/a", "{port"}));
}

TEST(ChipsimOptions, BadCommandLinesNameTheProblem) {
  struct Case {
    Args arArgs;
    const char* szError;
  };
  // Only the start of each error is given, so a case may stop after the option's name; "--drop
  // 0x20000" only needs to begin with "invalid value for --drop".
  const Case kCases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--baud"}, "option --baud needs a value RATE"},
      {{"--pace=1"}, "option --pace takes no value"},
      {{"--baud", "0"}, "invalid value for --baud: '0' (expected a rate in bits per second above 0)"},
      {{"--baud", "-5"}, "invalid value for --baud: '-5'"},
      {{"--baud", "fast"}, "invalid value for --baud: 'fast'"},
      {{"--drop", "0xFC4C:1:2"}, "invalid value for --drop: '0xFC4C:1:2' (expected OPCODE[:N])"},
      {{"--drop", "0x20000"}, "invalid value for --drop"},
      {{"--status", "0xFC4C"}, "invalid value for --status: '0xFC4C'"},
      {{"--status", "0xFC4C:0"}, "invalid value for --status: '0xFC4C:0'"},
      {{"--status", "0xFC4C:0x100"}, "invalid value for --status"},
      {{"--noise", "65537"}, "invalid value for --noise"},
      {{"--noise", "5:"}, "invalid value for --noise"},
      {{"--delay", "3600001"}, "invalid value for --delay"},
      {{"--flip-after-write", "0"}, "invalid value for --flip-after-write"},
      {{"--erase-progress", "3601"}, "invalid value for --erase-progress"},
      {{"--unplug-after", "0"}, "invalid value for --unplug-after"},
      {{"--patch-variant", "b5"}, "invalid value for --patch-variant: 'b5' (expected b3 or b4)"},
      {{"--patch-variant"}, "option --patch-variant needs a value b3|b4"},
      {{"--no-reset-ntf", "-1"}, "invalid value for --no-reset-ntf: '-1' (expected a count from 1, or 0 for every)"},
      {{"--no-reset-ntf", "x"}, "invalid value for --no-reset-ntf: 'x'"},
      {{"--"}, "'--' must be followed by a program to run"},
  };
  for (const Case& c : kCases) {
    ChipsimOptions options;
    const std::string strError = ParseChipsimOptions(c.arArgs, options);
    // rfind from position 0 can only match at index 0, so this checks that the error begins with
    // szError.
    EXPECT_EQ(strError.rfind(c.szError, 0), 0u) << c.arArgs[0] << " gave: " << strError;
  }
}

}  // namespace
