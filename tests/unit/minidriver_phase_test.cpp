/*
 * Runs the minidriver step of the download sequence against a simulated chip; the fixture adds a
 * minidriver in SetUp. A failed write or launch command ends the sequence with an error before any
 * image area is written. An unanswered baud-rate change is logged while the download continues.
 * Called on its own, SondrelDownloadMinidriver refuses a wrong state, a missing minidriver file or
 * a canceled download, and sends no command in the last two cases.
 */
#include "ferrowind/sequence/minidriver_phase.h"

#include <gtest/gtest.h>

#include "ferrowind/sequence/sequence_settings.h"
#include "sequence_test_support.h"

namespace {

using namespace seq_test;

class MinidriverPhaseTest : public CSequenceFixture {
 protected:
  void SetUp() override {
    CSequenceFixture::SetUp();
    AddMinidriver();
  }
};

TEST_F(MinidriverPhaseTest, FailuresEndTheSequenceBeforeAnyImageIsWritten) {
  struct Case {
    const char* pszName;
    uint32_t nKey;
    std::string strError;
  };
  const std::vector<Case> cases = {
      {"write", kOpWriteRam, "Download minidriver error trying to write 32 bytes to address 0x00080000"},
      {"launch", kOpLaunchRam, "Launch minidriver at 0x00080000 failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    ChipModelOptions options;
    options.faults.arDrops.push_back({c.nKey, 1});
    CChipModelConnector chip(options);
    EXPECT_FALSE(Run(chip));
    EXPECT_EQ(State(), kStateTerminatedWithError);
    EXPECT_EQ(LastError(), c.strError);
    EXPECT_TRUE(Areas().empty());
    // Each RAM write the chip saw shares kMinidriver's upper 16 bits, so nothing outside the
    // minidriver's area was written.
    for (const auto& [nAddress, nCount] : chip.WriteRamChunks()) EXPECT_EQ(nAddress & 0xFFFF0000u, kMinidriver);
  }
}

TEST_F(MinidriverPhaseTest, ARebaudRateThatDoesNotTakeIsLoggedAndTheDownloadGoesOn) {
  SetRule("MinidriverRebaudRate", "0xE1000");  // 921600
  // The chip does not answer the rate change, so the host stays at its rate.
  CChipModelConnector chip(ChipWith([](ChipFaults& f) { f.arDrops.push_back({kOpUpdateBaudRate, 0}); }));
  ASSERT_TRUE(Run(chip)) << LastError();
  const auto messages = Messages();
  // The failure message is searched for only after the attempt, so the two messages must come in
  // that order.
  const auto at = std::find(messages.begin(), messages.end(), "Attempting to change minidriver baudrate to 921600 bps");
  ASSERT_NE(at, messages.end());
  EXPECT_NE(std::find(at, messages.end(), "Failed to change minidriver baudrate to 921600 bps"), messages.end());
  ExpectChipHoldsImages(chip);
}

TEST_F(MinidriverPhaseTest, RefusesAnotherStateOrAMissingImage) {
  CChipModelConnector chip;
  CChipDownloader& downloader = Initialized(chip);
  const SequenceSettings settings = ComputeSequenceSettings(m_job);
  // The state is forced here so the call finds a state it does not accept; the error quotes that
  // state's name.
  downloader.SetState(kStateReadyToDownload);
  EXPECT_FALSE(SondrelDownloadMinidriver(downloader, settings));
  EXPECT_EQ(LastError(), "SondrelDownloadMinidriver: unexpected state Executing -- ready to download code or data");

  m_job.sources.minidriverFiles.clear();
  CChipDownloader& without = Initialized(chip);
  EXPECT_FALSE(SondrelDownloadMinidriver(without, settings));
  EXPECT_EQ(LastError(), "MINIDRIVER chunk not found!");
  EXPECT_TRUE(chip.Commands().empty());
}

TEST_F(MinidriverPhaseTest, CancelStopsTheMinidriverWithoutAReport) {
  CChipModelConnector chip;
  CChipDownloader& downloader = Initialized(chip);
  // Cancelling before the step starts leaves the state canceled and LastError empty, so the cancel
  // is not reported as a failure.
  ASSERT_EQ(downloader.CancelDownload(0), "");
  EXPECT_FALSE(SondrelDownloadMinidriver(downloader, ComputeSequenceSettings(m_job)));
  EXPECT_EQ(State(), kStateCanceled);
  EXPECT_EQ(LastError(), "");
  EXPECT_TRUE(chip.Commands().empty());
}

}  // namespace
