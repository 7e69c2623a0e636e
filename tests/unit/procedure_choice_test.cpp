/*
 * Checks how a download job picks its procedure and how the downloader then uses it.
 * ChooseDownloadProcedure maps the Sondrel flag and the custom download type to one of four
 * outcomes: a Sondrel procedure, a custom assistant, no procedure, or an error.
 * CChipDownloader::Initialize builds the job before preparing that procedure, and Build makes
 * images only for Sondrel-compatible jobs.
 */
#include "ferrowind/cli/procedure_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ferrowind/engine/chip_downloader.h"
#include "ferrowind/secure/b4_patch_assistant.h"
#include "ferrowind/secure/custom_download_type.h"
#include "ferrowind/sequence/sondrel_procedure.h"
#include "unit/intel_hex_test_support.h"

namespace {

TEST(ProcedureChoiceTest, FollowsTheModeAndTheCustomType) {
  struct Case {
    const char* pszType;
    bool bSondrel;
    std::optional<CustomDownloadVariant> variant;
  };
  // Type names match without regard to case, but not with extra blanks. So 37410b4 is B4, while
  // NFC followed by a space is unknown. 37410B5 is no known variant.
  const Case cases[] = {
      {"37410B3", false, CustomDownloadVariant::kB3},
      {"spd", false, CustomDownloadVariant::kB3},
      {"nfc", false, CustomDownloadVariant::kB3},
      {"37410b4", false, CustomDownloadVariant::kB4},
      {"37410B5", false, std::nullopt},
      {"NFC ", false, std::nullopt},
      {"", false, std::nullopt},
      {"", true, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecognizeCustomDownloadType(c.pszType), c.variant) << c.pszType;
    CDownloadJob job(CDownloadSourceSet{});
    job.bSondrelCompatible = c.bSondrel;
    job.strCustomDownloadType = c.pszType;
    const Result<std::unique_ptr<CDownloadProcedure>> choice = ChooseDownloadProcedure(job);
    // An error is expected only for a non-empty type that is not recognised outside Sondrel mode.
    // An empty type in rule mode gives no procedure and no error.
    const bool bUnknownType = !c.bSondrel && !c.variant && *c.pszType != '\0';
    EXPECT_EQ(choice.Error(), bUnknownType ? "Unrecognized custom download type " + std::string(c.pszType) : "")
        << c.pszType;
    if (!choice) continue;
    const CDownloadProcedure* pProcedure = choice.Value().get();
    if (c.bSondrel) {
      EXPECT_NE(dynamic_cast<const CSondrelDownloadProcedure*>(pProcedure), nullptr);
    } else if (!c.variant) {
      EXPECT_EQ(pProcedure, nullptr) << "a rule-mode job without a custom type has no procedure";
    } else {
      EXPECT_NE(dynamic_cast<const CCustomDownloadAssistant*>(pProcedure), nullptr) << c.pszType;
      // The B4 assistant is also a custom assistant, so every known type casts to the base class.
      // Only the B4 variant also casts to the derived B4 class.
      EXPECT_EQ(dynamic_cast<const CCustom37410B4DownloadAssistant*>(pProcedure) != nullptr,
                c.variant == CustomDownloadVariant::kB4)
          << c.pszType;
    }
  }
}

// Initialize builds the job and prepares the chosen procedure in that order; no connector is
// needed for any of these, since each ends before the procedure would talk to the chip.
TEST(ProcedureChoiceTest, InitializeBuildsTheJobThenPreparesTheProcedure) {
  hex_test::CScratchDir scratch;
  ASSERT_TRUE(scratch.Valid());
  CDownloadParameterSet rules;
  rules.SetParameter("DLMaxWriteSize", "240", false);
  CDownloadSourceSet sources;
  sources.parameterSets = {rules};
  sources.firmwareFiles = {
      scratch.Write("fw.hex", hex_test::Lines({hex_test::DataLine(0x1000, {1, 2}), ":00000001FF"}))};
  struct Case {
    const char* pszName;
    bool bSondrel;
    std::string strCustomType;
    std::string strOverrideValue;
    std::string strError;
    size_t nImages;
  };
  // The override check runs before the type is judged: an empty DLMaxWriteSize fails even with the
  // unknown type B9, and in Sondrel mode. With a known type, the custom procedure's own check
  // fails next because no config file is given. The Sondrel case builds no image, so the override
  // check also comes before Build.
  const Case cases[] = {
      {"rule mode builds nothing", false, "", "128", "", 0},
      {"unknown custom type", false, "B9", "128", "Unrecognized custom download type B9", 0},
      {"known custom type", false, "Nfc", "128", "Must load exactly one config file.", 0},
      {"bad override stops first", false, "B9", "", "NULL or empty parameter value", 0},
      {"bad override stops a Sondrel job", true, "", "", "NULL or empty parameter value", 0},
  };
  for (const Case& c : cases) {
    CDownloadJob job(sources);
    job.bSondrelCompatible = c.bSondrel;
    job.strCustomDownloadType = c.strCustomType;
    job.parameterOverrides.Add("DLMaxWriteSize", c.strOverrideValue);
    const Result<std::unique_ptr<CDownloadProcedure>> choice = ChooseDownloadProcedure(job);
    CChipDownloader downloader(job, nullptr, ProcedureForDownloader(choice));
    EXPECT_EQ(downloader.Initialize(), c.strError) << c.pszName;
    EXPECT_EQ(downloader.Job().ImageCount(), c.nImages) << c.pszName;
    if (c.strError.empty()) {
      // Once Initialize succeeds, the override of 128 replaces the rule set's 240.
      EXPECT_EQ(downloader.Job().FindParameter("DLMaxWriteSize"), "128") << c.pszName;
    }
  }
}

TEST(ProcedureChoiceTest, BuildMakesTheSondrelImagesOnly) {
  hex_test::CScratchDir scratch;
  ASSERT_TRUE(scratch.Valid());
  CDownloadSourceSet sources;
  sources.firmwareFiles = {
      scratch.Write("fw.hex", hex_test::Lines({hex_test::DataLine(0x1000, {1, 2}), ":00000001FF"}))};
  for (bool bSondrel : {true, false}) {
    CDownloadJob job(sources);
    job.bSondrelCompatible = bSondrel;
    EXPECT_EQ(job.Build(), "");
    // Build succeeds in both modes, but the single hex file becomes an image only when the job is
    // Sondrel-compatible.
    EXPECT_EQ(job.ImageCount(), bSondrel ? 1u : 0u);
  }
}

}  // namespace
