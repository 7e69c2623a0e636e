/*
 * Tests the write phase and its CRC checks against a simulated chip. Each test sets job options
 * such as CRC checking, reprogram-on-error, erase, shift address or writing off, runs the sequence
 * with faults injected into particular Write RAM commands, and checks the final state, the exact
 * error or log text, the listed written areas and the commands the chip received. Block sizes
 * follow from the expected texts: firmware A is 70 bytes (chunks 32, 32, 6), firmware B 40 bytes
 * (32, 8) and the configuration 50 bytes (two chunks).
 */
#include "ferrowind/sequence/write_phase.h"

#include <gtest/gtest.h>

#include "ferrowind/sequence/sequence_settings.h"
#include "ferrowind/sequence/verify_phase.h"
#include "formats/crc32.h"
#include "sequence_test_support.h"

namespace {

using namespace seq_test;

// Write RAM commands of the first pass: firmware A (32, 32, 6), firmware B (32, 8), then config.
constexpr uint32_t kFirstConfigWrite = 6;

class WritePhaseTest : public CSequenceFixture {
 protected:
  // Source label as it appears in errors and the log, e.g. Label("CONFIG", "Configuration data",
  // path) gives "   (SOURCE:  CONFIG   Configuration data   path)".
  std::string Label(const char* pszTag, const char* pszDescription, const std::string& strPath) {
    return std::string("   (SOURCE:  ") + pszTag + "   " + pszDescription + "   " + strPath + ")";
  }
};

// Flipping a bit in the first write makes the CRC over firmware A's 70 bytes differ; the run stops
// after that block without launching.
TEST_F(WritePhaseTest, CrcMismatchAfterABitFlipNamesBothValuesAndStops) {
  m_job.nCheckCrc = kTriStateOn;
  CChipModelConnector chip(ChipWith([](ChipFaults& f) { f.nFlipAfterWrite = 1; }));
  EXPECT_FALSE(Run(chip));

  Bytes flipped = m_firmware[0].data;
  flipped[0] ^= 0x01;
  const uint32_t nHostCrc = Crc32(m_firmware[0].data.data(), kFirmwareASize);
  // The chip's CRC is recomputed over a copy holding the same flipped bit, so both values in the
  // message are known.
  const uint32_t nChipCrc = Crc32(flipped.data(), kFirmwareASize);
  char arExpected[160];
  std::snprintf(arExpected, sizeof(arExpected),
                "CRC mismatch while checking 70 bytes starting at address 0x00100000; host computed %08X, firmware "
                "computed %08X",
                nHostCrc, nChipCrc);
  EXPECT_EQ(State(), kStateTerminatedWithError);
  EXPECT_EQ(LastError(), arExpected);
  // The block was written and is listed; nothing after it was sent.
  const auto areas = Areas();
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0].nStartAddress, kFirmwareA);
  // Only firmware A's three chunks were sent before the check failed.
  EXPECT_EQ(chip.WriteRamChunks().size(), 3u);
  EXPECT_TRUE(chip.Launches().empty());
}

// Losing the reply to write 1 fails firmware A's first chunk; losing write 6 fails the
// configuration's first chunk.
TEST_F(WritePhaseTest, WriteErrorsNameChunkAddressAndImage) {
  struct Case {
    uint32_t nNth;
    std::string strError;
  };
  const std::vector<Case> cases = {
      {1, "Download firmware error trying to write 32 bytes to address 0x00100000 " +
              Label("FIRMWARE", "Firmware code", FirmwarePath())},
      {kFirstConfigWrite, "Download config error trying to write 32 bytes to address 0x00200000 " +
                              Label("CONFIG", "Configuration data", ConfigPath())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nNth);
    ChipModelOptions options;
    options.faults.arDrops.push_back({kOpWriteRam, c.nNth});
    CChipModelConnector chip(options);
    EXPECT_FALSE(Run(chip));
    EXPECT_EQ(State(), kStateTerminatedWithError);
    EXPECT_EQ(LastError(), c.strError);
    // The block whose write failed is not listed as written.
    EXPECT_EQ(Areas().size(), c.nNth == 1 ? 0u : 2u);
  }
}

// With both reprogram and the CRC check on, a failed pass is repeated once in full; if either is
// off the run stops at the first failed write.
TEST_F(WritePhaseTest, ReprogramOnErrorRepeatsTheWritePassOnceWhenTheCrcCheckIsOn) {
  struct Case {
    const char* pszName;
    void (*fnFault)(ChipFaults&);
    int nReprogram, nCheckCrc;
    bool bSucceeds;
    size_t nWrites;  // Write RAM commands in all
  };
  // Firmware A 3 chunks, firmware B 2 and the configuration 2: 7 Write RAM commands per pass.
  constexpr size_t kPass = 3 + 2 + 2;  // chunks of one whole pass
  auto dropFirst = [](ChipFaults& f) { f.arDrops.push_back({kOpWriteRam, 1}); };
  auto dropAll = [](ChipFaults& f) { f.arDrops.push_back({kOpWriteRam, 0}); };
  auto flipFirst = [](ChipFaults& f) { f.nFlipAfterWrite = 1; };
  const std::vector<Case> cases = {
      {"write error, repeated", dropFirst, 1, 1, true, 1 + kPass},
      {"CRC mismatch, repeated", flipFirst, 1, 1, true, 3 + kPass},
      {"write error without CRC check", dropFirst, 1, 0, false, 1},
      {"write error without reprogram", dropFirst, 0, 1, false, 1},
      {"every write fails: one repeat only", dropAll, 1, 1, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    m_job.nReprogramOnError = c.nReprogram;
    m_job.nCheckCrc = c.nCheckCrc;
    CChipModelConnector chip(ChipWith(c.fnFault));
    EXPECT_EQ(Run(chip), c.bSucceeds) << LastError();
    EXPECT_EQ(State(), c.bSucceeds ? kStateCompleted : kStateTerminatedWithError);
    EXPECT_EQ(chip.WriteRamChunks().size(), c.nWrites);
    if (c.bSucceeds) ExpectChipHoldsImages(chip);
  }
}

// The flipped second write makes the first pass fail its CRC, and the repeated pass erases the
// flash again before writing.
TEST_F(WritePhaseTest, ReprogrammingRepeatsTheEraseToo) {
  SetRule("DLConfigTargeting", "FLASH");
  m_job.nErase = kTriStateOn;
  m_job.nCheckCrc = kTriStateOn;
  m_job.nReprogramOnError = kTriStateOn;
  CChipModelConnector chip(ChipWith([](ChipFaults& f) { f.nFlipAfterWrite = 2; }));
  ASSERT_TRUE(Run(chip)) << LastError();
  EXPECT_EQ(chip.CommandsWithKey(kOpChipErase).size(), 2u);
  ExpectChipHoldsImages(chip);
}

// A 0x10000 shift moves the configuration from 0x00200000 to 0x00210000 while firmware addresses
// stay put.
TEST_F(WritePhaseTest, ConfigurationMovesByTheShiftAddressForWritingAndChecking) {
  constexpr uint32_t kShift = 0x00010000;
  m_job.sources.nShiftAddress = kShift;
  m_job.nCheckCrc = kTriStateOn;
  CChipModelConnector chip;
  ASSERT_TRUE(Run(chip)) << LastError();
  ExpectChipHoldsImages(chip, kShift);
  // The unshifted configuration address reads as all 0xFF, showing nothing was written there.
  EXPECT_EQ(chip.ReadMemory(kConfig, kConfigSize), Bytes(kConfigSize, 0xFF));
  EXPECT_EQ(Areas().back().nStartAddress, kConfig + kShift);

  // A later CRC-only check looks where the configuration was written.
  m_job.nWrite = kTriStateOff;
  ASSERT_TRUE(Run(chip)) << LastError();
  char arExpected[128];
  std::snprintf(arExpected, sizeof(arExpected),
                "Correct CRC verification of 50 CONFIG bytes at address 0x00210000 (CRC=0x%08X)",
                Crc32(m_config[0].data.data(), kConfigSize));
  EXPECT_TRUE(HasMessage(arExpected));
}

// With writing off, a chip that was never written fails the first block's CRC; only the message's
// prefix is compared because the chip's CRC value is not fixed here.
TEST_F(WritePhaseTest, CrcOnlyCheckReportsEachBlockAndFailsOnAnEmptyChip) {
  m_job.nWrite = kTriStateOff;
  m_job.nCheckCrc = kTriStateOn;
  CChipModelConnector empty;
  EXPECT_FALSE(Run(empty));
  EXPECT_EQ(LastError().rfind("CRC mismatch while checking 70 bytes starting at address 0x00100000; ", 0), 0u)
      << LastError();
  EXPECT_TRUE(empty.WriteRamChunks().empty());

  CChipModelConnector loaded;
  {
    // A copy of the job with writing on loads the chip through its own downloader, leaving m_job's
    // writing off for the CRC-only run.
    CDownloadJob writer = m_job;
    writer.nWrite = kTriStateOn;
    CChipDownloader downloader(writer, &loaded);
    ASSERT_EQ(downloader.Initialize(), "");
    ASSERT_TRUE(RunDownloadSequence(downloader));
  }
  const size_t nWrites = loaded.WriteRamChunks().size();
  ASSERT_TRUE(Run(loaded)) << LastError();
  // The CRC-only run sends no further writes and reports a correct CRC for each block, e.g.
  // firmware B's 40 bytes at 0x00108000.
  EXPECT_EQ(loaded.WriteRamChunks().size(), nWrites);
  char arExpected[128];
  std::snprintf(arExpected, sizeof(arExpected),
                "Correct CRC verification of 40 FIRMWARE bytes at address 0x00108000 (CRC=0x%08X)",
                Crc32(m_firmware[1].data.data(), kFirmwareBSize));
  EXPECT_TRUE(HasMessage(arExpected));
}

// Each image kind is announced in the log with its source label before its data is written.
TEST_F(WritePhaseTest, ImagesAreAnnouncedInTheLogWithTheirLabel) {
  KeepLog();
  SetRule("DLWriteVerifyMode", "WRITE VERIFY");
  CChipModelConnector chip;
  ASSERT_TRUE(Run(chip)) << LastError();
  const std::string strLog = ReadText(LogPath());
  EXPECT_NE(strLog.find("  Downloading firmware ...  " + Label("FIRMWARE", "Firmware code", FirmwarePath()) + "\n"),
            std::string::npos);
  EXPECT_NE(strLog.find("  Downloading config ...  " + Label("CONFIG", "Configuration data", ConfigPath()) + "\n"),
            std::string::npos);
}

// After only initializing, calling a phase directly returns false, leaves the state and last error
// untouched and sends no command.
TEST_F(WritePhaseTest, PhasesRefuseToRunInAnotherStateWithoutAReport) {
  CChipModelConnector chip;
  CChipDownloader& downloader = Initialized(chip);
  const SequenceSettings settings = ComputeSequenceSettings(m_job);
  EXPECT_FALSE(WriteImages(downloader, ImageKind::kFirmware, settings));
  EXPECT_FALSE(VerifyImages(downloader, ImageKind::kConfig, settings));
  EXPECT_FALSE(VerifyImageCrc(downloader, ImageKind::kFirmware));
  EXPECT_EQ(State(), kStateInitialized);
  EXPECT_EQ(LastError(), "");
  EXPECT_TRUE(chip.Commands().empty());
}

}  // namespace
