/*
 * Tests how ComputeSequenceSettings derives write, verify, erase, CRC, HCI reset and chunk
 * settings from a download job. It combines the job's rule parameters with its command-line
 * tri-state fields. ReadWriteVerifyMode reads the DLWriteVerifyMode rule word by word, and
 * CheckWriteVerifyMode turns an unreadable value into an error that names its origin. JobWith
 * builds a job holding the given rules, and each test then sets the job's command-line fields and
 * compares the results. X is an alias for kTriStateNotGiven, a command-line value left to the
 * rules.
 */
#include "ferrowind/sequence/sequence_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ferrowind/job/download_job.h"

namespace {

constexpr int X = kTriStateNotGiven;

// Every rule goes into the one parameter set named "Preset". A failing Add marks the test failed,
// but the job is still returned so the case can run on.
CDownloadJob JobWith(const std::vector<std::pair<const char*, const char*>>& rules) {
  CDownloadJob job{CDownloadSourceSet{}};
  job.bSondrelCompatible = true;
  job.sources.parameterSets.emplace_back("Preset");
  for (const auto& [pszName, pszValue] : rules) {
    // Straight into the store, which also takes an empty value.
    EXPECT_EQ(job.sources.parameterSets.front().Parameters().Add(pszName, pszValue), "");
  }
  return job;
}

TEST(SequenceSettings, WithoutAnyParameterSetEverythingHasItsDefault) {
  // Unlike JobWith, this job has no parameter set at all, so every value must come from the
  // defaults.
  const SequenceSettings s = ComputeSequenceSettings(CDownloadJob{CDownloadSourceSet{}});
  EXPECT_TRUE(s.bWrite);
  EXPECT_FALSE(s.bVerify);
  EXPECT_FALSE(s.bErase);
  EXPECT_FALSE(s.bCheckCrc);
  EXPECT_FALSE(s.bReprogramOnError);
  EXPECT_TRUE(s.bInitialHciReset);
  EXPECT_EQ(s.nHciResetTimeLimitMs, 100u);
  EXPECT_FALSE(s.bEnterDownloadMode);
  EXPECT_EQ(s.nRepeatBudget, 1u);
  EXPECT_EQ(s.nWriteChunkSize, 32u);
  EXPECT_EQ(s.nMinidriverChunkSize, 32u);
}

TEST(SequenceSettings, WriteVerifyModeNamesWritingAndVerifyingInAnyCase) {
  struct Case {
    const char* pszMode;
    int nWrite, nVerify;
    bool bWrite, bVerify;
  };
  // A command-line value of 1 forces a step on and 0 forces it off, whatever the mode says. X
  // leaves the step to the mode, and other numbers such as 2 or -7 turn it off. An empty or
  // unreadable mode asks for nothing, so with X both steps stay off. Case is ignored, as
  // "write_and_Verify" and "VeRiFy" show.
  const std::vector<Case> cases = {
      {"WRITE", X, X, true, false},  {"write_and_Verify", X, X, true, true}, {"VeRiFy", X, X, false, true},
      {"", X, X, false, false},      {"none", X, X, false, false},           {"WRITE", 0, 1, false, true},
      {"VERIFY", 1, 0, true, false}, {"VERIFY", 2, -7, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pszMode) + " " + std::to_string(c.nWrite) + "/" + std::to_string(c.nVerify));
    CDownloadJob job = JobWith({{"DLWriteVerifyMode", c.pszMode}});
    job.nWrite = c.nWrite;
    job.nVerify = c.nVerify;
    const SequenceSettings s = ComputeSequenceSettings(job);
    EXPECT_EQ(s.bWrite, c.bWrite);
    EXPECT_EQ(s.bVerify, c.bVerify);
  }
}

struct ModeCase {
  const char* pszValue;
  bool bReadable;
  bool bWrite, bVerify;
};

TEST(SequenceSettings, WriteVerifyModeIsReadWordByWord) {
  // Words are compared without case and may be separated by spaces or by signs such as +, _,
  // comma, & and -. Each word must be WRITE, VERIFY or a filler such as "and", "then" or "only".
  // Run-together forms such as WriteVerify and verifywrite count as both, but a word with extra
  // letters or digits, like Writer or Write2, is refused.
  const std::vector<ModeCase> cases = {
      {"Write", true, true, false},
      {"Verify", true, false, true},
      {"Write and Verify", true, true, true},
      {"WriteVerify", true, true, true},
      {"write+verify", true, true, true},
      {"Write_Verify", true, true, true},
      {"WRITE,VERIFY", true, true, true},
      {"write & verify", true, true, true},
      {"Write then Verify", true, true, true},
      {"Verify only", true, false, true},
      {" write ", true, true, false},
      {"verifywrite", true, true, true},
      // A word that is neither is a typo: the value does not say what the user meant.
      {"Write and Verfy", false, false, false},
      {"Wrte and Verfy", false, false, false},
      {"Wrte and Verify", false, false, false},
      {"Writer", false, false, false},
      {"Write2", false, false, false},
      {"No verify", false, false, false},
      {"Write, not Verify", false, false, false},
      // Readable words, but nothing asked for.
      {"and", false, false, false},
      {"only", false, false, false},
      {"", false, false, false},
      {" - ", false, false, false},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.pszValue);
    const std::optional<WriteVerifyMode> mode = ReadWriteVerifyMode(c.pszValue);
    // ASSERT ends the whole test at the first mismatch, so mode is dereferenced only when it
    // actually holds a value.
    ASSERT_EQ(mode.has_value(), c.bReadable);
    if (mode) {
      EXPECT_EQ(mode->bWrite, c.bWrite);
      EXPECT_EQ(mode->bVerify, c.bVerify);
    }
  }
}

struct CheckCase {
  const char* pszName;
  const char* pszValue;  // null: absent
  int nWrite, nVerify;
  const char* pszRuleFile;  // null: none named
  bool bByOverride;         // the value came with PARAMOVERRIDE
  // strError holds the expected error text, and is empty when the value is accepted.
  std::string strError;
};

TEST(SequenceSettings, UnreadableWriteVerifyModeIsRefusedNamingValueAndOrigin) {
  const std::string kExpected = " (expected Write, Verify or Write and Verify)";
  // The error quotes the value, then gives its origin: the rule file as named, including any
  // @section, or PARAMOVERRIDE, or "the rule parameters" when no file is named. It then names the
  // offending word as written, or says nothing is asked for, and ends with kExpected. The value is
  // checked unless both nWrite and nVerify are set on the command line.
  const std::vector<CheckCase> cases = {
      {"absent", nullptr, X, X, "chip.nwp", false, ""},
      {"readable", "Write and Verify", X, X, "chip.nwp", false, ""},
      {"typo in a rule file", "Write and Verfy", X, X, "boards.nwp@fast", false,
       "Invalid DLWriteVerifyMode \"Write and Verfy\" in rule file boards.nwp@fast: the word \"Verfy\" is neither "
       "WRITE "
       "nor VERIFY" +
           kExpected},
      {"whole word named as written", "Writer", X, X, "chip.nwp", false,
       "Invalid DLWriteVerifyMode \"Writer\" in rule file chip.nwp: the word \"Writer\" is neither WRITE nor VERIFY" +
           kExpected},
      {"nothing asked for", "and", X, X, "chip.nwp", false,
       "Invalid DLWriteVerifyMode \"and\" in rule file chip.nwp: it asks neither to write nor to verify" + kExpected},
      {"given with PARAMOVERRIDE", "none", X, X, "chip.nwp", true,
       "Invalid DLWriteVerifyMode \"none\" given with PARAMOVERRIDE: the word \"none\" is neither WRITE nor VERIFY" +
           kExpected},
      {"no rule file named", "none", X, X, nullptr, false,
       "Invalid DLWriteVerifyMode \"none\" in the rule parameters: the word \"none\" is neither WRITE nor VERIFY" +
           kExpected},
      // Whatever the command line leaves to the rule still needs a readable value.
      {"only write decided", "Verfy", 1, X, "chip.nwp", false,
       "Invalid DLWriteVerifyMode \"Verfy\" in rule file chip.nwp: the word \"Verfy\" is neither WRITE nor VERIFY" +
           kExpected},
      {"only verify decided", "Verfy", X, 0, "chip.nwp", false,
       "Invalid DLWriteVerifyMode \"Verfy\" in rule file chip.nwp: the word \"Verfy\" is neither WRITE nor VERIFY" +
           kExpected},
      {"both decided on the command line", "Verfy", 1, 0, "chip.nwp", false, ""},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    CDownloadJob job = c.pszValue ? JobWith({{"DLWriteVerifyMode", c.pszValue}}) : JobWith({});
    if (c.pszRuleFile) job.sources.ruleFiles.push_back(c.pszRuleFile);
    // The override repeats the value held in the rule set, yet the expected error names
    // PARAMOVERRIDE instead of the rule file, which is also present.
    if (c.bByOverride) {
      EXPECT_EQ(job.parameterOverrides.Add("DLWriteVerifyMode", c.pszValue), "");
    }
    job.nWrite = c.nWrite;
    job.nVerify = c.nVerify;
    EXPECT_EQ(CheckWriteVerifyMode(job), c.strError);
  }
}

TEST(SequenceSettings, EraseOnlyForEepromOrFlashTargets) {
  struct Case {
    const char* pszTarget;  // null: absent
    const char* pszEraseMode;
    int nErase;
    bool bErase;
  };
  // Erase needs a target such as FLASH or "external eeprom", in any case; RAM, "other" or no
  // target never erase. With X, the erase mode must be exactly "Chip erase" in any case, so a
  // trailing space or "Sector erase" fails. nErase of 1 forces erasing on an eligible target, and
  // 0 or 5 turn it off.
  const std::vector<Case> cases = {
      {"FLASH", "Chip erase", X, true},   {"external eeprom", "CHIP ERASE", X, true},
      {"RAM", "Chip erase", X, false},    {"RAM", "Chip erase", 1, false},
      {nullptr, "Chip erase", 1, false},  {"other", "Chip erase", 1, false},
      {"FLASH", "Chip erase ", X, false}, {"FLASH", "Sector erase", X, false},
      {"FLASH", "Sector erase", 1, true}, {"FLASH", "Chip erase", 0, false},
      {"FLASH", "Chip erase", 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pszTarget ? c.pszTarget : "(absent)") + " / " + c.pszEraseMode + " / " +
                 std::to_string(c.nErase));
    CDownloadJob job = c.pszTarget
                           ? JobWith({{"DLConfigTargeting", c.pszTarget}, {"DLSectorEraseMode", c.pszEraseMode}})
                           : JobWith({{"DLSectorEraseMode", c.pszEraseMode}});
    job.nErase = c.nErase;
    EXPECT_EQ(ComputeSequenceSettings(job).bErase, c.bErase);
  }
}

TEST(SequenceSettings, OverridesWithoutRulesAreOnOnlyAtOne) {
  // With no rules set, X, 0 and 2 all leave the three options off, and only 1 turns them on.
  for (const int nValue : {X, 0, 1, 2}) {
    SCOPED_TRACE(nValue);
    CDownloadJob job = JobWith({});
    job.nCheckCrc = nValue;
    job.nReprogramOnError = nValue;
    job.nEnterDownloadMode = nValue;
    const SequenceSettings s = ComputeSequenceSettings(job);
    EXPECT_EQ(s.bCheckCrc, nValue == 1);
    EXPECT_EQ(s.bReprogramOnError, nValue == 1);
    EXPECT_EQ(s.bEnterDownloadMode, nValue == 1);
  }
}

TEST(SequenceSettings, HciResetRulesReadLeadingDecimalNumbers) {
  struct Case {
    const char* pszSkip;  // null: absent
    const char* pszTimeout;
    bool bReset;
    uint32_t nTimeLimitMs;
  };
  // CustomSkipInitialHCIReset skips the reset when its leading decimal number is non-zero. "1",
  // "-1" and "2x" skip it, while "yes", which has no number, and "0x1", whose leading number is 0,
  // do not. The timeout takes the leading positive decimal after spaces, so "250ms" gives 250 and
  // " 40" gives 40. "0", "-300" and "0x200" keep 100.
  const std::vector<Case> cases = {
      {nullptr, nullptr, true, 100}, {"0", "250", true, 250},    {"1", "250ms", false, 250},  {"-1", " 40", false, 40},
      {"yes", "0", true, 100},       {"2x", "-300", false, 100}, {"0x1", "0x200", true, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pszSkip ? c.pszSkip : "(absent)") + " / " + (c.pszTimeout ? c.pszTimeout : "(absent)"));
    std::vector<std::pair<const char*, const char*>> rules;
    if (c.pszSkip) rules.emplace_back("CustomSkipInitialHCIReset", c.pszSkip);
    if (c.pszTimeout) rules.emplace_back("CustomHCIResetTimeoutMS", c.pszTimeout);
    const SequenceSettings s = ComputeSequenceSettings(JobWith(rules));
    EXPECT_EQ(s.bInitialHciReset, c.bReset);
    EXPECT_EQ(s.nHciResetTimeLimitMs, c.nTimeLimitMs);
  }
}

TEST(SequenceSettings, UnsignedRuleParametersTakeEveryNumberForm) {
  // Worked reads: "1234" is found under "a", so names match in any case, and " 0x1F " gives 31
  // with its spaces trimmed. "0b101" gives 5. Trailing letters, an empty value and 99999999999,
  // which is too large, give nullopt.
  const CDownloadJob job =
      JobWith({{"A", "1234"}, {"B", " 0x1F "}, {"C", "0b101"}, {"D", "12abc"}, {"E", ""}, {"F", "99999999999"}});
  EXPECT_EQ(UnsignedRuleParameter(job, "a"), 1234u);
  EXPECT_EQ(UnsignedRuleParameter(job, "B"), 0x1Fu);
  EXPECT_EQ(UnsignedRuleParameter(job, "C"), 5u);
  EXPECT_EQ(UnsignedRuleParameter(job, "D"), std::nullopt);
  EXPECT_EQ(UnsignedRuleParameter(job, "E"), std::nullopt);
  EXPECT_EQ(UnsignedRuleParameter(job, "F"), std::nullopt);
  EXPECT_EQ(UnsignedRuleParameter(job, "missing"), std::nullopt);
  // The leading-decimal reader clamps the same too-large value to 2147483647, the int32 maximum,
  // instead of refusing it.
  EXPECT_EQ(LeadingDecimalRuleParameter(job, "F"), 2147483647);
}

}  // namespace
