/*
 * Tests of the download sequence that CChipDownloader runs against CChipModelConnector, a
 * simulated chip. The simulated chip records every command, write chunk and launch, and it can
 * drop, delay or refuse replies, prepend noise or disconnect. CSequenceFixture supplies the job
 * m_job, rule setting, prepared firmware/config images, Run and Initialized, and accessors for
 * state, last error, messages and written areas. The tests check, in turn, the order of phases,
 * which phases the rules and tri-state overrides switch on, chunk sizes, bring-up and launch
 * commands, noisy and USB lines, cancellation, and how refusals and disconnects are reported.
 */
#include "ferrowind/sequence/download_sequence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>

#include "ferrowind/engine/lock_scope.h"
#include "ferrowind/sequence/launch.h"
#include "formats/crc32.h"
#include "sequence_test_support.h"

namespace {

using namespace seq_test;

// All helpers and state come from CSequenceFixture; each TEST_F gets a fresh instance.
class DownloadSequenceTest : public CSequenceFixture {};

// ---- The whole sequence ----

TEST_F(DownloadSequenceTest, FullDownloadMovesThroughEveryPhaseAndLeavesTheImagesInTheChip) {
  // Minidriver, flash target with chip erase, write plus verify, CRC check and a write-protect
  // value: every phase of the sequence runs.
  AddMinidriver();
  SetRule("DLConfigTargeting", "Flash");
  SetRule("DLSectorEraseMode", "chip ERASE");
  SetRule("DLWriteVerifyMode", "write+verify");
  m_job.nCheckCrc = kTriStateOn;
  m_job.nWpValue = 0;
  CChipModelConnector chip;
  CChipDownloader& downloader = Initialized(chip);

  std::mutex mutex;
  std::vector<int32_t> states;
  // The callback may run on the worker thread while the test thread reads the list later, so the
  // mutex guards it. A state is stored only when it differs from the last one, which keeps just
  // the transitions.
  ASSERT_EQ(downloader.StartDownload([&](uint32_t, uint32_t, int32_t nState, const char*) {
    std::lock_guard<std::mutex> lock(mutex);
    if (states.empty() || states.back() != nState) states.push_back(nState);
  }),
            "");
  // Poll as the runner does: under the device lock, between the worker's chunks.
  size_t nAreasSeen = 0;
  // The change count is read before the lock is taken. A change made while the checks run then
  // makes WaitForChange return at once instead of being missed; in any case the wait lasts at most
  // 1000 ms.
  while (!downloader.HasWorkerEnded()) {
    const uint64_t nSeen = downloader.GetChangeCount();
    {
      CLockScope lock(downloader.DeviceLock());
      // Written areas only ever grow while the download runs.
      EXPECT_GE(downloader.WrittenAreas().size(), nAreasSeen);
      nAreasSeen = downloader.WrittenAreas().size();
      uint32_t nFirmwareTotal = 0;
      uint32_t nConfigTotal = 0;
      float fFirmwarePercent = 0;
      downloader.GetWriteProgress(nFirmwareTotal, nConfigTotal, nullptr, nullptr, &fFirmwarePercent);
      EXPECT_LE(fFirmwarePercent, 100.0f);
    }
    downloader.WaitForChange(nSeen, 1000);
  }

  ASSERT_EQ(State(), kStateCompleted) << LastError();
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Repeated reports of one state were collapsed by the callback, so this list pins the exact
    // order of distinct states, including the returns to 4 and 7.
    EXPECT_EQ(states, (std::vector<int32_t>{2, 3, 4, 5, 4, 6, 7, 8, 7, 9, 10}));
  }
  ExpectChipHoldsImages(chip);
  // The minidriver was erased by the chip erase except for the region it runs in.
  EXPECT_EQ(chip.ReadMemory(kMinidriver, kMinidriverSize), Pattern(kMinidriverSize, 0x44));
  EXPECT_EQ(chip.Launches(), (std::vector<uint32_t>{kMinidriver, kLaunch}));
  EXPECT_EQ(chip.WriteProtectValue(), 0);
  uint32_t nFirmwareWritten = 0, nConfigWritten = 0, nFirmwareVerified = 0, nConfigVerified = 0;
  downloader.GetStatus(&nFirmwareWritten, &nConfigWritten, &nFirmwareVerified, &nConfigVerified);
  EXPECT_EQ(nFirmwareWritten, kFirmwareASize + kFirmwareBSize);  // the minidriver is not counted
  EXPECT_EQ(nConfigWritten, kConfigSize);
  EXPECT_EQ(nFirmwareVerified, kFirmwareASize + kFirmwareBSize);
  EXPECT_EQ(nConfigVerified, kConfigSize);
  // One area per image block, in write order: both firmware blocks, then the configuration. The
  // minidriver gets no area.
  const auto areas = Areas();
  ASSERT_EQ(areas.size(), 3u);
  EXPECT_EQ(std::make_tuple(areas[0].nStartAddress, areas[0].nByteCount, areas[0].bCode),
            std::make_tuple(kFirmwareA, kFirmwareASize, true));
  EXPECT_EQ(std::make_tuple(areas[1].nStartAddress, areas[1].nByteCount, areas[1].bCode),
            std::make_tuple(kFirmwareB, kFirmwareBSize, true));
  EXPECT_EQ(std::make_tuple(areas[2].nStartAddress, areas[2].nByteCount, areas[2].bCode),
            std::make_tuple(kConfig, kConfigSize, false));
}

TEST_F(DownloadSequenceTest, MessagesNameEveryChunkAndTheLaunch) {
  AddMinidriver();
  SetRule("DLWriteVerifyMode", "WRITE VERIFY");
  CChipModelConnector chip;
  ASSERT_TRUE(Run(chip)) << LastError();
  const auto messages = Messages();
  const std::set<std::string> all(messages.begin(), messages.end());
  const Bytes& first = m_firmware[0].data;
  const Bytes& config = m_config[0].data;
  // The sizes follow from 32-byte chunks. The 36-byte minidriver goes out as 32 plus 4, the
  // 70-byte first firmware block ends with 6 bytes at offset 64, and the 50-byte configuration is
  // verified as 32 plus 18. The exact wording differs between the minidriver, firmware and config
  // messages, and these strings pin it.
  for (const std::string& strExpected : {
           std::string("Download minidriver successfully had written 32 bytes to address 0x00080000"),
           std::string("Download minidriver successfully had written 4 bytes to address 0x00080020"),
           std::string("Launch minidriver at 0x00080000 succeeded"),
           "Download firmware successfully had written 6 bytes to address 0x00100040: " +
               HexDumpText(first.data() + 64, 6),
           "Download config successfully had written 32 bytes to address 0x00200000: " + HexDumpText(config.data(), 32),
           "Download firmware successfully verified 32 bytes at address 0x00100000: " + HexDumpText(first.data(), 32),
           "Download config successfully had verified 18 bytes at address 0x00200020: " +
               HexDumpText(config.data() + 32, 18),
           std::string("Chip reset to address 0x00100010 succeeded"),
       }) {
    // The set removes duplicates, so this checks that the message is present, not that it appears
    // only once.
    EXPECT_EQ(all.count(strExpected), 1u) << strExpected;
  }
}

// ---- Which phases run ----

struct PhaseCase {
  // The n fields are tri-state overrides copied into the job. The b fields say whether that
  // phase's command must be seen.
  const char* pszName;
  std::vector<std::pair<const char*, const char*>> rules;
  int nErase, nWrite, nVerify, nCheckCrc, nEnterDownloadMode;
  bool bErase, bWrite, bReadBack, bCrc, bDownloadMode, bReset;
};

TEST_F(DownloadSequenceTest, RuleParametersAndOverridesSwitchEachPhase) {
  // X leaves a phase to the rule parameters and the defaults.
  constexpr int X = kTriStateNotGiven;
  // The rules below are pinned. DLWriteVerifyMode is matched without regard to case or separator.
  // Job overrides beat rules in both directions. Erasing needs a target plus either the chip-erase
  // mode or override 1, and a RAM target or a missing target never erases. CRC and verify checks
  // can run without a write. CustomSkipInitialHCIReset drops the reset.
  const std::vector<PhaseCase> cases = {
      {"defaults: write only", {}, X, X, X, X, X, false, true, false, false, false, true},
      {"verify by rule, any case",
       {{"DLWriteVerifyMode", "Write_Verify"}},
       X,
       X,
       X,
       X,
       X,  //
       false,
       true,
       true,
       false,
       false,
       true},
      {"verify without write",
       {{"DLWriteVerifyMode", "verify"}},
       X,
       X,
       X,
       X,
       X,
       false,
       false,
       true,
       false,
       false,
       true},
      {"write off by override", {}, X, 0, X, X, X, false, false, false, false, false, true},
      {"verify off by override",
       {{"DLWriteVerifyMode", "WRITEVERIFY"}},
       X,
       X,
       0,
       X,
       X,  //
       false,
       true,
       false,
       false,
       false,
       true},
      {"verify on by override", {}, X, X, 1, X, X, false, true, true, false, false, true},
      {"write on by override", {{"DLWriteVerifyMode", "VERIFY"}}, X, 1, X, X, X, false, true, true, false, false, true},
      {"erase by rule on flash",
       {{"DLConfigTargeting", "FLASH"}, {"DLSectorEraseMode", "Chip erase"}},
       X,
       X,
       X,
       X,
       X,
       true,
       true,
       false,
       false,
       false,
       true},
      {"erase by rule on RAM target",
       {{"DLConfigTargeting", "RAM"}, {"DLSectorEraseMode", "Chip erase"}},
       X,
       X,
       X,
       X,
       X,
       false,
       true,
       false,
       false,
       false,
       true},
      {"erase by override on EEPROM",
       {{"DLConfigTargeting", "serial eeprom"}},
       1,
       X,
       X,
       X,
       X,  //
       true,
       true,
       false,
       false,
       false,
       true},
      {"erase override ignored without target", {}, 1, X, X, X, X, false, true, false, false, false, true},
      {"erase off by override",
       {{"DLConfigTargeting", "FLASH"}, {"DLSectorEraseMode", "Chip erase"}},
       0,
       X,
       X,
       X,
       X,
       false,
       true,
       false,
       false,
       false,
       true},
      {"other erase mode",
       {{"DLConfigTargeting", "FLASH"}, {"DLSectorEraseMode", "Sector erase"}},
       X,
       X,
       X,
       X,
       X,
       false,
       true,
       false,
       false,
       false,
       true},
      {"CRC with write", {}, X, X, X, 1, X, false, true, false, true, false, true},
      {"CRC only", {}, X, 0, X, 1, X, false, false, false, true, false, true},
      {"download mode", {}, X, X, X, X, 1, false, true, false, false, true, true},
      {"reset skipped by rule",
       {{"CustomSkipInitialHCIReset", "1"}},
       X,
       X,
       X,
       X,
       X,  //
       false,
       true,
       false,
       false,
       false,
       false},
  };
  for (const PhaseCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    // Rules from the previous case are removed so that only this case's rules apply.
    m_job.sources.parameterSets.front().Parameters().Clear();
    for (const auto& [pszName, pszValue] : c.rules) SetRule(pszName, pszValue);
    m_job.nErase = c.nErase;
    m_job.nWrite = c.nWrite;
    m_job.nVerify = c.nVerify;
    m_job.nCheckCrc = c.nCheckCrc;
    m_job.nEnterDownloadMode = c.nEnterDownloadMode;
    CChipModelConnector chip;
    // A CRC-only or verify-only run checks what an earlier download left in the chip.
    if (!c.bWrite) {
      // A write-only copy of the job fills the chip first, so the checked run has correct data to
      // verify or CRC.
      CDownloadJob written = m_job;
      written.nWrite = 1;
      written.nVerify = 0;
      written.nCheckCrc = 0;
      CChipDownloader writer(written, &chip);
      ASSERT_EQ(writer.Initialize(), "");
      ASSERT_TRUE(RunDownloadSequence(writer));
    }
    // Counts are taken after that preparatory run, so only the checked run's writes and resets are
    // compared.
    const size_t nWritesBefore = chip.WriteRamChunks().size();
    const size_t nResetsBefore = chip.CommandsWithKey(kOpHciReset).size();
    EXPECT_TRUE(Run(chip)) << LastError();
    EXPECT_EQ(State(), kStateCompleted);
    EXPECT_EQ(chip.CommandsWithKey(kOpChipErase).size(), c.bErase ? 1u : 0u);
    EXPECT_EQ(chip.WriteRamChunks().size() > nWritesBefore, c.bWrite);
    EXPECT_EQ(chip.CommandsWithKey(kOpReadRam).empty(), !c.bReadBack);
    EXPECT_EQ(chip.CommandsWithKey(kOpVerifyCrc).empty(), !c.bCrc);
    EXPECT_EQ(chip.CommandsWithKey(kOpEnterDownloadMode).size(), c.bDownloadMode ? 1u : 0u);
    EXPECT_EQ(chip.CommandsWithKey(kOpHciReset).size() - nResetsBefore, c.bReset ? 1u : 0u);
    // Whichever phases ran, the chip must end up holding the images.
    ExpectChipHoldsImages(chip);
  }
}

TEST_F(DownloadSequenceTest, ChunkSizesFollowDLMaxWriteSizeAndTheMinidriverOverride) {
  AddMinidriver();
  struct Case {
    const char* pszMaxWriteSize;  // null: absent
    uint32_t nMinidriverChunkSize;
    uint32_t nExpectedChunk;
    uint32_t nExpectedMinidriverChunk;
  };
  // DLMaxWriteSize accepts decimal, 0x hex and 0b binary. Junk or 0 falls back to 32, and anything
  // above 251 is capped at 251. A nonzero minidriver chunk size replaces the size for the
  // minidriver only and is capped the same way: 300 gives 251.
  const std::vector<Case> cases = {
      {nullptr, 0, 32, 32}, {"16", 0, 16, 16}, {"0x40", 8, 64, 8},   {"0b1000", 0, 8, 8},
      {"junk", 0, 32, 32},  {"0", 0, 32, 32},  {"300", 0, 251, 251}, {"251", 300, 251, 251},
  };
  // The second firmware block and the configuration block are small; make the first one large
  // enough to show a chunk of 251.
  m_firmware[0].data = Pattern(600, 0x55);
  // The firmware file is rewritten so that the enlarged 600-byte block is what gets loaded.
  m_job.sources.firmwareFiles.front() = m_scratch.Write("firmware.hex", HexText(m_firmware));
  SetRule("DLWriteVerifyMode", "WRITE,VERIFY");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszMaxWriteSize ? c.pszMaxWriteSize : "(absent)");
    m_job.sources.parameterSets.front().Parameters().Clear();
    // Clear removed the verify rule as well, so it is set again for every case.
    SetRule("DLWriteVerifyMode", "WRITE,VERIFY");
    if (c.pszMaxWriteSize != nullptr) SetRule("DLMaxWriteSize", c.pszMaxWriteSize);
    m_job.nMinidriverChunkSize = c.nMinidriverChunkSize;
    CChipModelConnector chip;
    ASSERT_TRUE(Run(chip)) << LastError();
    ExpectChipHoldsImages(chip);

    // Every block goes out in chunks of the size at increasing addresses, the last one shorter.
    std::vector<std::pair<uint32_t, uint32_t>> expected;
    // For example, a 600-byte block with chunk 251 yields 251, 251 and then 98 bytes at offsets 0,
    // 251 and 502.
    auto addChunks = [&expected](uint32_t nAddress, uint32_t nSize, uint32_t nChunk) {
      for (uint32_t nOffset = 0; nOffset < nSize; nOffset += nChunk)
        expected.emplace_back(nAddress + nOffset, std::min(nChunk, nSize - nOffset));
    };
    addChunks(kMinidriver, kMinidriverSize, c.nExpectedMinidriverChunk);
    for (const Block& block : m_firmware)
      addChunks(block.nAddress, static_cast<uint32_t>(block.data.size()), c.nExpectedChunk);
    addChunks(kConfig, kConfigSize, c.nExpectedChunk);
    EXPECT_EQ(chip.WriteRamChunks(), expected);

    // Read-back uses the write chunk size.
    const auto reads = chip.CommandsWithKey(kOpReadRam);
    ASSERT_FALSE(reads.empty());
    // The first read-back starts at the first firmware block: address 0x00100000 as four
    // little-endian bytes, then the chunk length in one byte.
    EXPECT_EQ(reads.front().parameters, (Bytes{0x00, 0x00, 0x10, 0x00, static_cast<uint8_t>(c.nExpectedChunk)}));
  }
}

// With the default 32-byte chunks, the 70-byte first firmware block splits as 32 + 32 + 6.
TEST_F(DownloadSequenceTest, SeventyByteBlockGoesOutAsThirtyTwoThirtyTwoAndSix) {
  CChipModelConnector chip;
  ASSERT_TRUE(Run(chip)) << LastError();
  const auto chunks = chip.WriteRamChunks();
  ASSERT_GE(chunks.size(), 3u);
  using Chunks = std::vector<std::pair<uint32_t, uint32_t>>;
  const Chunks expected = {{kFirmwareA, 32}, {kFirmwareA + 32, 32}, {kFirmwareA + 64, 6}};
  EXPECT_EQ(Chunks(chunks.begin(), chunks.begin() + 3), expected);
}

// ---- Bring-up ----

TEST_F(DownloadSequenceTest, FailedHciResetEndsBeforeAnythingElseIsSent) {
  // The reset gets no reply at all.
  CChipModelConnector chip(ChipWith([](ChipFaults& f) { f.arDrops.push_back({kOpHciReset, 0}); }));
  EXPECT_FALSE(Run(chip));
  EXPECT_EQ(State(), kStateTerminatedWithError);
  // The baud-rate hint comes before the command error, on its own line.
  EXPECT_EQ(LastError(),
            "The chip did not answer at 115200 baud; if its rate is unknown, try -BAUDRATE AUTO\n"
            "Failed to execute HCI Reset");
  // Nothing follows a failed reset: only the reset itself was sent.
  EXPECT_EQ(chip.Commands().size(), 1u);
  EXPECT_TRUE(Areas().empty());
}

TEST_F(DownloadSequenceTest, HciResetWaitsAsLongAsTheRuleSays) {
  struct Case {
    const char* pszTimeout;  // null: absent
    bool bSucceeds;
  };
  // The reply comes 150 ms late: beyond the default 100 ms, within 400 ms.
  for (const Case& c : {Case{nullptr, false}, Case{"400", true}, Case{"0", false}, Case{"-5", false}}) {
    SCOPED_TRACE(c.pszTimeout ? c.pszTimeout : "(absent)");
    m_job.sources.parameterSets.front().Parameters().Clear();
    if (c.pszTimeout != nullptr) SetRule("CustomHCIResetTimeoutMS", c.pszTimeout);
    CChipModelConnector chip(ChipWith([](ChipFaults& f) {
      f.nDelayMs = 150;
      f.nDelayKey = kOpHciReset;
    }));
    EXPECT_EQ(Run(chip), c.bSucceeds) << LastError();
  }
}

TEST_F(DownloadSequenceTest, BringUpFailuresNameTheCommand) {
  struct Case {
    const char* pszName;
    uint32_t nKey;
    std::string strError;
  };
  // Each dropped bring-up command ends the run with an error naming it, before any image data is
  // written.
  const std::vector<Case> cases = {
      {"download mode", kOpEnterDownloadMode, "Failed to execute HCI Enter Download Mode"},
      {"minidriver command", kOpDownloadMinidriver, "Failed to execute DownloadMinidriver command"},
      {"write protect", kOpWriteProtect, "Failed to disable WP "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    // Download mode and write protect are switched on so that their commands are sent at all.
    m_job.nEnterDownloadMode = kTriStateOn;
    m_job.nWpValue = 1;
    const uint32_t nKey = c.nKey;
    ChipModelOptions options;
    options.faults.arDrops.push_back({nKey, 0});
    CChipModelConnector chip(options);
    EXPECT_FALSE(Run(chip));
    EXPECT_EQ(State(), kStateTerminatedWithError);
    EXPECT_EQ(LastError(), c.strError);
    EXPECT_TRUE(chip.WriteRamChunks().empty());
  }
}

TEST_F(DownloadSequenceTest, NoMinidriverCommandWhenTheJobSaysSo) {
  m_job.bDownloadMinidriver = false;
  CChipModelConnector chip;
  ASSERT_TRUE(Run(chip)) << LastError();
  EXPECT_TRUE(chip.CommandsWithKey(kOpDownloadMinidriver).empty());
}

TEST_F(DownloadSequenceTest, RebaudToTheRateInEffectGoesOn) {
  m_job.nRebaudRate = 115200;  // the rate the connector is at
  CChipModelConnector chip;
  EXPECT_TRUE(Run(chip)) << LastError();
}

// ---- Launch ----

struct LaunchCase {
  const char* pszName;
  std::vector<std::pair<const char*, const char*>> rules;
  bool bFastReset;
  std::vector<uint32_t> launches;
  const char* pszMessage;  // null: none expected
};

TEST_F(DownloadSequenceTest, LaunchFollowsRulesAndTunables) {
  KeepLog();  // messages reach the list either way; the log shows they are written too
  // An OverrideLaunchAddress given as a number replaces the job's address; one that is not a
  // number is ignored. CustomSkipLaunchCommand skips the launch when nonzero, and "0x0" counts as
  // zero. The FAST_RESET tunable sends no launch at all.
  const std::vector<LaunchCase> cases = {
      {"job address", {}, false, {kLaunch}, "Chip reset to address 0x00100010 succeeded"},
      {"override",
       {{"OverrideLaunchAddress", "0x00300000"}},
       false,
       {0x00300000},
       "Chip reset to address 0x00300000 succeeded"},
      {"override not a number", {{"OverrideLaunchAddress", "later"}}, false, {kLaunch}, nullptr},
      {"skipped", {{"CustomSkipLaunchCommand", "1"}}, false, {}, "Skipped launch command"},
      {"skip flag zero", {{"CustomSkipLaunchCommand", "0x0"}}, false, {kLaunch}, nullptr},
      {"fast reset", {}, true, {}, nullptr},
  };
  for (const LaunchCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    // Tunables are reset for every case, so FAST_RESET from one case cannot reach the next.
    ResetTunables();
    if (c.bFastReset) {
      ASSERT_EQ(LoadTunables(" FAST_RESET=1\n"), "");
    }
    m_job.sources.parameterSets.front().Parameters().Clear();
    for (const auto& [pszName, pszValue] : c.rules) SetRule(pszName, pszValue);
    CChipModelConnector chip;
    ASSERT_TRUE(Run(chip)) << LastError();
    EXPECT_EQ(State(), kStateCompleted);
    EXPECT_EQ(chip.Launches(), c.launches);
    if (c.pszMessage != nullptr) {
      EXPECT_TRUE(HasMessage(c.pszMessage));
      // The same message must also appear in the log file.
      EXPECT_NE(ReadText(LogPath()).find(c.pszMessage), std::string::npos);
    }
  }
}

TEST_F(DownloadSequenceTest, UnansweredLaunchFailsWithTheAddress) {
  CChipModelConnector chip(ChipWith([](ChipFaults& f) { f.arDrops.push_back({kOpLaunchRam, 0}); }));
  EXPECT_FALSE(Run(chip));
  EXPECT_EQ(State(), kStateTerminatedWithError);
  // The launch comes last, so the images are already written when it fails.
  EXPECT_EQ(LastError(), "Chip reset to address 0x00100010 failed ");
  ExpectChipHoldsImages(chip);
}

TEST_F(DownloadSequenceTest, ResetToLaunchAddressSendsLaunchWithoutWaiting) {
  // The chip never answers: the reset still counts, as only the transmission is waited for.
  CChipModelConnector chip(ChipWith([](ChipFaults& f) { f.arDrops.push_back({kOpLaunchRam, 0}); }));
  CChipDownloader& downloader = Initialized(chip);
  // Called directly, outside a download, it reports success once the command is sent and leaves
  // the state at Initialized.
  EXPECT_TRUE(ResetToLaunchAddress(downloader));
  EXPECT_EQ(chip.Launches(), std::vector<uint32_t>{kLaunch});
  EXPECT_TRUE(HasMessage("Chip reset to address 0x00100010 succeeded"));
  EXPECT_EQ(State(), kStateInitialized);
}

// ---- Line conditions ----

TEST_F(DownloadSequenceTest, NoiseBeforeEveryReplyIsSkipped) {
  AddMinidriver();
  SetRule("DLConfigTargeting", "FLASH");
  SetRule("DLSectorEraseMode", "Chip erase");
  SetRule("DLWriteVerifyMode", "WRITE VERIFY");
  m_job.nCheckCrc = kTriStateOn;
  // More noise than an exchange's receive buffer holds.
  CChipModelConnector chip(ChipWith([](ChipFaults& f) { f.nNoiseBytes = 140; }));
  ASSERT_TRUE(Run(chip)) << LastError();
  EXPECT_EQ(State(), kStateCompleted);
  ExpectChipHoldsImages(chip);
}

TEST_F(DownloadSequenceTest, WithoutTransmitPrefixRepliesComeWithoutTheEventIndicator) {
  SetRule("DLWriteVerifyMode", "WRITE VERIFY");
  m_job.nCheckCrc = kTriStateOn;
  m_job.nWpValue = 3;
  // USB framing has no transmit prefix, so no sent packet may start with 0x01. The write-protect
  // value 3 still reaches the chip.
  CChipModelConnector chip(ChipModelOptions(), CChipModelConnector::Framing::kUsb);
  ASSERT_TRUE(Run(chip)) << LastError();
  ExpectChipHoldsImages(chip);
  EXPECT_EQ(chip.WriteProtectValue(), 3);
  for (const Bytes& packet : chip.Transmitted()) EXPECT_NE(packet.front(), 0x01);
}

// ---- Cancel ----

TEST_F(DownloadSequenceTest, CancelDuringTheWriteStopsAtTheNextChunk) {
  // With 2-byte chunks and 40 ms per write, the 70-byte first block needs 35 chunks, about 1.4 s,
  // so a cancel issued after StartDownload's 500 ms lands inside it.
  SetRule("DLMaxWriteSize", "2");
  m_job.nCheckCrc = kTriStateOn;
  // Slow writes, so the cancel lands in the middle of the first block.
  CChipModelConnector chip(ChipWith([](ChipFaults& f) {
    f.nDelayMs = 40;
    f.nDelayKey = kOpWriteRam;
  }));
  CChipDownloader& downloader = Initialized(chip);
  ASSERT_EQ(downloader.StartDownload(), "");  // returns after 500 ms: some chunks are written
  ASSERT_EQ(downloader.CancelDownload(5000), "");
  EXPECT_TRUE(downloader.HasWorkerEnded());
  EXPECT_EQ(State(), kStateCanceled);
  EXPECT_EQ(LastError(), "");
  const size_t nChunks = chip.WriteRamChunks().size();
  EXPECT_GT(nChunks, 0u);
  // Fewer than the 35 chunks the block needs: the write stopped part way through.
  EXPECT_LT(nChunks, kFirmwareASize / 2);
  // The block under way is listed as far as it was written; it is not checked, and nothing is
  // launched.
  const auto areas = Areas();
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0].nStartAddress, kFirmwareA);
  // Each chunk wrote 2 bytes, so the area covers exactly what reached the chip.
  EXPECT_EQ(areas[0].nByteCount, 2 * nChunks);
  EXPECT_TRUE(chip.CommandsWithKey(kOpVerifyCrc).empty());
  EXPECT_TRUE(chip.Launches().empty());
  // Once the worker has ended, a second cancel is refused.
  EXPECT_EQ(downloader.CancelDownload(5000), "Not running!");
}

TEST_F(DownloadSequenceTest, CancelBeforeTheWriteSendsNoData) {
  m_job.nCheckCrc = kTriStateOn;
  m_job.nReprogramOnError = kTriStateOn;
  CChipModelConnector chip;
  CChipDownloader& downloader = Initialized(chip);
  // The cancel is set before the sequence starts, and the sequence then runs on this thread and
  // stops at its first check.
  ASSERT_EQ(downloader.CancelDownload(0), "");  // noticed at the first check
  EXPECT_FALSE(RunDownloadSequence(downloader));
  EXPECT_EQ(State(), kStateCanceled);
  EXPECT_TRUE(chip.WriteRamChunks().empty());
  EXPECT_TRUE(chip.Launches().empty());
}

TEST_F(DownloadSequenceTest, RefusedCommandEndsThePhaseAtOnceWithTheStatusBeforeItsError) {
  struct Case {
    const char* pszName;
    uint32_t nKey;
    uint32_t nNth;
    std::string strFixed;  // the phase's own error line, last
  };
  // Firmware write errors end with this source label, which names the firmware file.
  const std::string strFirmwareLabel = "   (SOURCE:  FIRMWARE   Firmware code   " + FirmwarePath() + ")";
  // Each case refuses the given occurrence of one command with status 0x12. The error must be the
  // refusal line first, then the phase's own error. The second firmware chunk is the one at
  // 0x00100020.
  const std::vector<Case> cases = {
      {"reset", kOpHciReset, 1, "Failed to execute HCI Reset"},
      {"download mode", kOpEnterDownloadMode, 1, "Failed to execute HCI Enter Download Mode"},
      {"rate change", kOpUpdateBaudRate, 1, "Failed to change baudrate to 921600"},
      {"write protect", kOpWriteProtect, 1, "Failed to disable WP "},
      {"second firmware chunk", kOpWriteRam, 2,
       "Download firmware error trying to write 32 bytes to address 0x00100020 " + strFirmwareLabel},
      {"crc check", kOpVerifyCrc, 1, "CRC timeout while checking 70 bytes starting at address 0x00100000"},
      {"launch", kOpLaunchRam, 1, "Chip reset to address 0x00100010 failed "},
  };
  // A timeout would take seconds at this multiplier; a refusal must not wait for it.
  ASSERT_EQ(LoadTunables(" DL_TIMEOUT_MULTIPLIER=30\n"), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    m_job.nEnterDownloadMode = kTriStateOn;
    m_job.nRebaudRate = 921600;
    m_job.nWpValue = 1;
    m_job.nCheckCrc = kTriStateOn;
    ChipModelOptions options;
    options.faults.arStatuses.push_back({c.nKey, 0x12, c.nNth});
    CChipModelConnector chip(options);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Run(chip));
    // At a timeout multiplier of 30, waiting for a timeout would exceed 1.5 s, so this shows the
    // refusal ended the phase without waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(State(), kStateTerminatedWithError);
    char arOpcode[8];
    // The opcode appears in the message as 0x followed by four upper-case hex digits.
    std::snprintf(arOpcode, sizeof(arOpcode), "0x%04X", c.nKey);
    EXPECT_EQ(LastError(), std::string("The chip refused command ") + arOpcode +
                               " with status 0x12 (Invalid HCI Command Parameters)\n" + c.strFixed);
  }
}

TEST_F(DownloadSequenceTest, DeviceGoneMidDownloadIsReportedAsDisconnectedAtOnce) {
  ASSERT_EQ(LoadTunables(" DL_TIMEOUT_MULTIPLIER=30\n"), "");
  // Reset, minidriver command, then the first Write RAM is answered and the device goes.
  CChipModelConnector chip(ChipWith([](ChipFaults& f) { f.nUnplugAfter = 3; }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Run(chip));
  // The disconnect is reported at once instead of after the long timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(LastError(),
            "The device disconnected before it answered command 0xFC4C\n"
            "Download firmware error trying to write 32 bytes to address 0x00100020    (SOURCE:  "
            "FIRMWARE   Firmware code   " +
                FirmwarePath() + ")");
}

TEST_F(DownloadSequenceTest, ACauseIsShownOnlyWithTheErrorOfTheCommandThatMetIt) {
  // The minidriver's rate change is refused, which is no error; the download goes on and a later,
  // unrelated failure must not carry the old refusal.
  AddMinidriver();
  // Asking for a minidriver rate change makes the sequence send the rate command that gets
  // refused.
  SetRule("MinidriverRebaudRate", "921600");
  ChipModelOptions options;
  options.faults.arStatuses.push_back({kOpUpdateBaudRate, 0x0C, 1});
  // The second launch is the one that fails: the first launch starts the minidriver, the second
  // launches the firmware.
  options.faults.arDrops.push_back({kOpLaunchRam, 2});
  CChipModelConnector chip(options);
  EXPECT_FALSE(Run(chip));
  EXPECT_TRUE(HasMessage("Failed to change minidriver baudrate to 921600 bps"));
  // The earlier refusal only produced a message; the final error carries no cause line.
  EXPECT_EQ(LastError(), "Chip reset to address 0x00100010 failed ");
}

}  // namespace
