/*
 * Drives CChipModel directly, with no connector in between. Each test calls Start to build a fresh
 * chip whose emission callback appends every ChipEmission to a vector. Send feeds host bytes in
 * one Receive call and joins the bytes of the emissions that call produced. The builder helpers
 * encode Write RAM, Read RAM, Verify CRC and Launch RAM in UART framing with little-endian fields.
 * A table of exact replies is checked three ways: whole, at every split point, and as one
 * concatenated stream. Further tests inspect Core() state, line-rate changes and the fault options
 * (drops, forced statuses, noise, bit flips, delays, erase progress, unplug).
 */
#include "chipsim/chip_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/crc32.h"
#include "test_bytes.h"

namespace {

using test_bytes::Bytes;
using test_bytes::Concat;
using test_bytes::Hex;

Bytes Repeat(uint8_t nByte, size_t nCount) { return Bytes(nCount, nByte); }

// Command bytes as a host sends them over the UART.
Bytes WriteRam(uint32_t nAddress, const Bytes& arData) {
  // 01 leads every UART command and 4C FC is opcode 0xFC4C in little-endian order; the fault tests
  // below use that same key for Write RAM. The length byte counts the 4 address bytes plus the
  // data. Because it is cast to uint8_t, arData must stay at or below 251 bytes for the length to
  // fit.
  Bytes arCommand = {0x01, 0x4C, 0xFC, static_cast<uint8_t>(arData.size() + 4)};
  // Lowest address byte first: for example, 0x00201028 goes out as 28 10 20 00.
  for (int i = 0; i < 4; ++i) {
    arCommand.push_back(static_cast<uint8_t>(nAddress >> (8 * i)));
  }
  arCommand.insert(arCommand.end(), arData.begin(), arData.end());
  return arCommand;
}

// Little-endian, so 0x04000001 becomes 01 00 00 04, the count the over-64-MiB case sends.
Bytes Le32(uint32_t nValue) {
  return {static_cast<uint8_t>(nValue), static_cast<uint8_t>(nValue >> 8), static_cast<uint8_t>(nValue >> 16),
          static_cast<uint8_t>(nValue >> 24)};
}

// Five parameter bytes: the address, then a one-byte count. The reply's length byte must hold 4
// header bytes (01, opcode, status) plus the data. So 251 bytes gives FF, which is why 252 is
// refused in the table.
Bytes ReadRam(uint32_t nAddress, uint8_t nCount) { return Concat({Hex("01 4D FC 05"), Le32(nAddress), {nCount}}); }

// Eight parameter bytes: the start address and a 32-bit byte count.
Bytes VerifyCrc(uint32_t nAddress, uint32_t nCount) {
  return Concat({Hex("01 CC FC 08"), Le32(nAddress), Le32(nCount)});
}

Bytes LaunchRam(uint32_t nAddress) { return Concat({Hex("01 4E FC 04"), Le32(nAddress)}); }

const Bytes kHciReset = Hex("01 03 0C 00");
// The Write RAM completion event: indicator 04, event 0E, 4 parameter bytes, then 01, the opcode
// echoed as 4C FC and status 00.
const Bytes kWriteRamOk = Hex("04 0E 04 01 4C FC 00");
const Bytes kChipEraseFlash = Hex("01 CE FF 04 EF EE BE FC");

// A chip with its emissions recorded.
class ChipModelTest : public ::testing::Test {
 protected:
  // Replaces the chip and clears the record, so a test can restart midway with other options. The
  // callback captures this, and the fixture owns the chip, so it never outlives the fixture.
  void Start(const ChipModelOptions& options = {}) {
    m_arEmissions.clear();
    m_pChip = std::make_unique<CChipModel>(options,
                                           [this](const ChipEmission& emission) { m_arEmissions.push_back(emission); });
  }

  // Feeds bytes and returns the reply bytes emitted meanwhile, joined.
  Bytes Send(const Bytes& arCommand) {
    // Counting the emissions before Receive isolates the ones this call produced. The tests rely
    // on the model emitting from inside Receive. Delays are ignored here; only the bytes are
    // joined.
    const size_t nFirst = m_arEmissions.size();
    m_pChip->Receive(arCommand.data(), arCommand.size());
    Bytes arReply;
    for (size_t i = nFirst; i < m_arEmissions.size(); ++i) {
      arReply.insert(arReply.end(), m_arEmissions[i].arBytes.begin(), m_arEmissions[i].arBytes.end());
    }
    return arReply;
  }

  std::unique_ptr<CChipModel> m_pChip;
  std::vector<ChipEmission> m_arEmissions;
};

struct ReplyCase {
  const char* szName;
  Bytes arCommand;
  Bytes arReply;
};

// Every command on a fresh chip, with the exact bytes it answers. Read at addresses nothing in
// this table writes, so the commands can also run one after another as one stream.
const std::vector<ReplyCase>& ReplyCases() {
  // Built once on first use and shared by both stream tests. Writes go to 0x00200000 and reads and
  // CRCs to 0x00300000, so an earlier case's write never changes a later case's reply. That is why
  // the concatenated stream expects the plain concatenation of the replies.
  static const std::vector<ReplyCase> kCases = {
      {"HCI Reset", kHciReset, Hex("04 0E 04 01 03 0C 00")},
      {"Enter Download Mode", Concat({Hex("01 ED FF 14"), Repeat(0xFF, 16), Hex("ED FF 01 00")}),
       Concat({Hex("04 0E 1A 01 ED FF 00"), Repeat(0x00, 22)})},
      {"Download Minidriver", Hex("01 2E FC 00"), Hex("04 0E 04 01 2E FC 00")},
      {"Download Minidriver NCI prefixed", Hex("10 2F 0F 00"), Hex("10 4F 0F 01 00")},
      {"Download Minidriver NCI plain", Hex("2F 0F 00"), Hex("4F 0F 01 00")},
      {"Write RAM", WriteRam(0x00200000, Hex("0A 0B 0C 0D")), kWriteRamOk},
      {"Write RAM of 0 bytes", WriteRam(0x00200000, {}), kWriteRamOk},
      {"Read RAM of erased memory", ReadRam(0x00300000, 2), Hex("04 0E 06 01 4D FC 00 FF FF")},
      {"Read RAM of 0 bytes", ReadRam(0x00300000, 0), Hex("04 0E 04 01 4D FC 00")},
      {"Read RAM of 251 bytes", ReadRam(0x00300000, 251), Concat({Hex("04 0E FF 01 4D FC 00"), Repeat(0xFF, 251)})},
      {"Launch RAM", LaunchRam(0x00200000), Hex("04 0E 04 01 4E FC 00")},
      // The CRC-32 of four erased bytes is FFFFFFFF.
      {"Verify CRC", VerifyCrc(0x00300000, 4), Hex("04 0E 08 01 CC FC 00 FF FF FF FF")},
      {"Verify CRC of 0 bytes", VerifyCrc(0x00300000, 0), Hex("04 0E 08 01 CC FC 00 00 00 00 00")},
      {"Chip Erase flash", kChipEraseFlash, Hex("04 0E 04 01 CE FF 00")},
      {"Chip Erase EEPROM", Hex("01 CE FF 04 00 00 00 FF"), Hex("04 0E 04 01 CE FF 00")},
      {"Write Protect", Hex("01 ED FC 01 00"), Hex("04 0E 04 01 ED FC 00")},
      {"Update Baud Rate", Hex("01 18 FC 06 00 00 C0 C6 2D 00"), Hex("04 0E 04 01 18 FC 00")},
      // Unknown commands: status 01, "unknown command".
      {"unknown HCI opcode", Hex("01 34 12 02 AA BB"), Hex("04 0E 04 01 34 12 01")},
      {"unknown NCI command", Hex("10 2F 3A 01 55"), Hex("10 4F 3A 01 01")},
      // Malformed parameters: status 12, "invalid parameters".
      {"HCI Reset with parameters", Hex("01 03 0C 01 00"), Hex("04 0E 04 01 03 0C 12")},
      {"Write RAM without address", Hex("01 4C FC 03 00 00 20"), Hex("04 0E 04 01 4C FC 12")},
      {"Write RAM past 4 GiB", WriteRam(0xFFFFFFFE, Hex("01 02 03")), Hex("04 0E 04 01 4C FC 12")},
      {"Read RAM of 252 bytes", ReadRam(0x00300000, 252), Hex("04 0E 04 01 4D FC 12")},
      {"Read RAM past 4 GiB", ReadRam(0xFFFFFFFF, 2), Hex("04 0E 04 01 4D FC 12")},
      {"Read RAM short", Hex("01 4D FC 04 00 00 30 00"), Hex("04 0E 04 01 4D FC 12")},
      {"Launch RAM short", Hex("01 4E FC 03 00 00 20"), Hex("04 0E 04 01 4E FC 12")},
      {"Verify CRC past 4 GiB", VerifyCrc(0xFFFFFFF0, 0x20), Hex("04 0E 04 01 CC FC 12")},
      {"Verify CRC over 64 MiB", VerifyCrc(0, 0x04000001), Hex("04 0E 04 01 CC FC 12")},
      {"Chip Erase unknown code", Hex("01 CE FF 04 01 02 03 04"), Hex("04 0E 04 01 CE FF 12")},
      {"Write Protect without value", Hex("01 ED FC 00"), Hex("04 0E 04 01 ED FC 12")},
      {"Update Baud Rate to 0", Hex("01 18 FC 06 00 00 00 00 00 00"), Hex("04 0E 04 01 18 FC 12")},
  };
  return kCases;
}

TEST_F(ChipModelTest, EachCommandAnswersExactlyWhateverTheSplit) {
  // Every case first runs whole on a fresh chip. It then runs at each split from 1 to size-1, each
  // on a new chip so that buffered bytes from the last try cannot leak. For example, the 4-byte
  // kHciReset is split after byte 1, 2 and 3.
  for (const ReplyCase& c : ReplyCases()) {
    SCOPED_TRACE(c.szName);
    Start();
    EXPECT_EQ(Send(c.arCommand), c.arReply) << "whole";
    for (size_t nSplit = 1; nSplit < c.arCommand.size(); ++nSplit) {
      Start();
      const Bytes arHead(c.arCommand.begin(), c.arCommand.begin() + nSplit);
      const Bytes arTail(c.arCommand.begin() + nSplit, c.arCommand.end());
      // The head alone must produce nothing: the parser has to hold a partial packet rather than
      // answer it or throw it away.
      EXPECT_TRUE(Send(arHead).empty()) << "answered before the packet was whole, split " << nSplit;
      EXPECT_EQ(Send(arTail), c.arReply) << "split at " << nSplit;
    }
  }
}

TEST_F(ChipModelTest, ManyPacketsInOneStreamAnswerInOrderWhetherWholeOrByteByByte) {
  Bytes arStream;
  Bytes arExpected;
  for (const ReplyCase& c : ReplyCases()) {
    arStream.insert(arStream.end(), c.arCommand.begin(), c.arCommand.end());
    arExpected.insert(arExpected.end(), c.arReply.begin(), c.arReply.end());
  }
  // One buffer holding every packet checks that the parser finds each boundary. The byte-by-byte
  // pass then checks that a partial packet survives between calls.
  Start();
  EXPECT_EQ(Send(arStream), arExpected);
  Start();
  Bytes arReplies;
  for (uint8_t nByte : arStream) {
    const Bytes arReply = Send({nByte});
    arReplies.insert(arReplies.end(), arReply.begin(), arReply.end());
  }
  EXPECT_EQ(arReplies, arExpected);
}

TEST_F(ChipModelTest, NoiseAndAclDataFromTheHostAreSkippedAndReported) {
  Start();
  std::vector<std::string> arLog;
  m_pChip->SetPacketObserver([&arLog](const HostPacket& packet) { arLog.push_back(FormatPacketLogLine(packet)); });
  // ACL data carries a 16-bit length: 0x0103 bytes follow, none of which may be taken as a command.
  Bytes arAcl = Hex("02 01 00 03 01");
  // The length field 03 01 reads little-endian as 0x0103 = 259 bytes of 0x01. Each of those bytes
  // equals the command indicator, so skipping them proves the length was honoured.
  for (size_t i = 0; i < 0x0103; ++i) {
    arAcl.push_back(0x01);
  }
  EXPECT_EQ(Send(Concat({Hex("00 7F"), kHciReset, arAcl, Hex("FF"), kHciReset})),
            Concat({Hex("04 0E 04 01 03 0C 00"), Hex("04 0E 04 01 03 0C 00")}));
  // Five entries: the discarded 00 7F, the first reset, the ACL packet, the discarded FF and the
  // second reset. The ACL entry is compared on its first 14 characters only, the formatted header,
  // because its 259 payload bytes follow.
  ASSERT_EQ(arLog.size(), 5u);
  EXPECT_EQ(arLog[0], "DISCARDED 00 7F");
  EXPECT_EQ(arLog[1], "01 03 0C 00");
  EXPECT_EQ(arLog[2].substr(0, 14), "02 01 00 03 01");
  EXPECT_EQ(arLog[3], "DISCARDED FF");
  // Noise and ACL data reach the observer but are not counted as handled commands.
  EXPECT_EQ(m_pChip->CommandsHandled(), 2u);
}

TEST_F(ChipModelTest, MemoryReadsBackWhatWasWrittenAndVerifiesWithTheRealCrc) {
  Start();
  Bytes arData;
  // The pattern i*7+3 (3, 10, 17, ...) gives neighbouring bytes different values, so a chunk
  // stored at the wrong offset shows up in the read.
  for (int i = 0; i < 100; ++i) {
    arData.push_back(static_cast<uint8_t>(i * 7 + 3));
  }
  // Written in chunks out of order, with a gap before the last one.
  const Bytes arFirst(arData.begin(), arData.begin() + 40);
  const Bytes arSecond(arData.begin() + 40, arData.begin() + 70);
  const Bytes arThird(arData.begin() + 70, arData.end());
  // The middle chunk is written first, then the head, then the tail. Together they cover offsets 0
  // to 99 of 0x00201000.
  EXPECT_EQ(Send(WriteRam(0x00201000 + 40, arSecond)), kWriteRamOk);
  EXPECT_EQ(Send(WriteRam(0x00201000, arFirst)), kWriteRamOk);
  EXPECT_EQ(Send(WriteRam(0x00201000 + 70, arThird)), kWriteRamOk);

  // Bytes 30 to 49 straddle the first two chunks. The reply length 0x18 = 24 is the 4 header bytes
  // plus 20 data bytes.
  EXPECT_EQ(Send(ReadRam(0x00201000 + 30, 20)),
            Concat({Hex("04 0E 18 01 4D FC 00"), Bytes(arData.begin() + 30, arData.begin() + 50)}));
  EXPECT_EQ(Send(VerifyCrc(0x00201000, 100)),
            Concat({Hex("04 0E 08 01 CC FC 00"), Le32(Crc32(arData.data(), arData.size()))}));
  // Beyond the written bytes the memory reads as erased, in the CRC as well.
  Bytes arWithTail = arData;
  arWithTail.push_back(0xFF);
  // The 101st byte was never written, so the chip's CRC must include it as FF.
  EXPECT_EQ(Send(VerifyCrc(0x00201000, 101)),
            Concat({Hex("04 0E 08 01 CC FC 00"), Le32(Crc32(arWithTail.data(), 101))}));
  // Offsets 98 and 99 are written and 100 and 101 are not. The reply length is 08 = 4 + 4.
  EXPECT_EQ(Send(ReadRam(0x00201000 + 98, 4)),
            Concat({Hex("04 0E 08 01 4D FC 00"), {arData[98], arData[99]}, Hex("FF FF")}));
}

TEST_F(ChipModelTest, ChipEraseForgetsEverythingButTheRunningMinidriver) {
  Start();
  // Download Minidriver, then a write and launch at 0x00080000, brings the chip to
  // kMinidriverRunning. In that state the erase spares the launched code but clears the other
  // region.
  Send(Hex("01 2E FC 00"));
  Send(WriteRam(0x00080000, Hex("11 22 33 44")));  // the minidriver
  Send(LaunchRam(0x00080000));
  EXPECT_EQ(m_pChip->Core().eState, ChipState::kMinidriverRunning);
  Send(WriteRam(0x00200000, Hex("55 66")));
  EXPECT_EQ(Send(kChipEraseFlash), Hex("04 0E 04 01 CE FF 00"));
  EXPECT_EQ(Send(ReadRam(0x00200000, 2)), Hex("04 0E 06 01 4D FC 00 FF FF"));
  EXPECT_EQ(Send(ReadRam(0x00080000, 4)), Hex("04 0E 08 01 4D FC 00 11 22 33 44"));

  // Without a running minidriver nothing survives.
  Start();
  Send(WriteRam(0x00080000, Hex("11 22 33 44")));
  Send(kChipEraseFlash);
  // After the same write without a launch, the erase leaves no region held at all.
  EXPECT_TRUE(m_pChip->Core().memory.Regions().empty());
}

TEST_F(ChipModelTest, StateFollowsTheDownloadSequence) {
  Start();
  // core refers into the same chip for the whole test, so each check sees the state after the
  // latest Send.
  const ChipCore& core = m_pChip->Core();
  EXPECT_EQ(core.eState, ChipState::kReset);
  Send(Concat({Hex("01 ED FF 14"), Repeat(0xFF, 16), Hex("ED FF 01 00")}));
  EXPECT_EQ(core.eState, ChipState::kDownloadMode);
  // From download mode the first launch starts the minidriver, and the next launch moves the chip
  // to kLaunched.
  Send(LaunchRam(0x00080000));
  EXPECT_EQ(core.eState, ChipState::kMinidriverRunning);
  Send(LaunchRam(0x00200000));
  EXPECT_EQ(core.eState, ChipState::kLaunched);
  Send(kHciReset);
  EXPECT_EQ(core.eState, ChipState::kReset);
  // After a reset, the NCI Download Minidriver command also enters download mode.
  Send(Hex("10 2F 0F 00"));
  EXPECT_EQ(core.eState, ChipState::kDownloadMode);
  // Launching the stored code is no minidriver start.
  Send(LaunchRam(kLaunchStoredCode));
  EXPECT_EQ(core.eState, ChipState::kLaunched);
  // Every launch address is recorded in order, including the stored-code launch that changed no
  // minidriver state.
  EXPECT_EQ(core.arLaunches, (std::vector<uint32_t>{0x00080000, 0x00200000, kLaunchStoredCode}));
  Send(Hex("01 ED FC 01 01"));
  EXPECT_EQ(core.nWriteProtect, 1);
}

TEST_F(ChipModelTest, UpdateBaudRateSwitchesTheLineAfterItsReply) {
  ChipModelOptions options;
  options.nLineRate = 115200;
  Start(options);
  // The last four parameter bytes, C0 C6 2D 00, read little-endian as 0x002DC6C0 = 3000000. The
  // reply is emitted before the kLineRate emission, so the connector delivers it at the old rate
  // and only then switches.
  Send(Hex("01 18 FC 06 00 00 C0 C6 2D 00"));
  ASSERT_EQ(m_arEmissions.size(), 2u);
  EXPECT_EQ(m_arEmissions[0].arBytes, Hex("04 0E 04 01 18 FC 00"));
  EXPECT_EQ(m_arEmissions[1].eKind, ChipEmission::Kind::kLineRate);
  EXPECT_EQ(m_arEmissions[1].nLineRate, 3000000u);
  EXPECT_EQ(m_pChip->LineRate(), 3000000u);
}

// --- faults -------------------------------------------------------------------------------

TEST_F(ChipModelTest, DropLosesOnlyTheNthReplyButCarriesTheCommandOut) {
  ChipModelOptions options;
  // {key, n} drops the nth reply to that key, counting from 1. The second write's reply is lost,
  // yet its byte is stored, as the read of 01 02 03 shows.
  options.faults.arDrops.push_back({0xFC4C, 2});
  Start(options);
  EXPECT_EQ(Send(WriteRam(0x100, Hex("01"))), kWriteRamOk);
  EXPECT_TRUE(Send(WriteRam(0x101, Hex("02"))).empty());
  EXPECT_EQ(Send(WriteRam(0x102, Hex("03"))), kWriteRamOk);
  // A reset shares no key with the drop, so it still answers.
  EXPECT_EQ(Send(kHciReset), Hex("04 0E 04 01 03 0C 00"));
  EXPECT_EQ(Send(ReadRam(0x100, 3)), Hex("04 0E 07 01 4D FC 00 01 02 03"));

  // With n set to 0, every reset reply is dropped: two resets in one stream give nothing.
  options.faults.arDrops = {{0x0C03, 0}};  // 0: every one
  Start(options);
  EXPECT_TRUE(Send(Concat({kHciReset, kHciReset})).empty());
}

TEST_F(ChipModelTest, ForcedStatusAnswersWithoutCarryingTheCommandOut) {
  ChipModelOptions options;
  // {key, status, n}: the first Write RAM answers status 1F and stores nothing. Every rate change
  // answers 0C.
  options.faults.arStatuses.push_back({0xFC4C, 0x1F, 1});
  options.faults.arStatuses.push_back({0xFC18, 0x0C, 0});
  Start(options);
  EXPECT_EQ(Send(WriteRam(0x100, Hex("01"))), Hex("04 0E 04 01 4C FC 1F"));
  // The read returns FF, so the refused write never reached memory.
  EXPECT_EQ(Send(ReadRam(0x100, 1)), Hex("04 0E 05 01 4D FC 00 FF"));
  EXPECT_EQ(Send(WriteRam(0x100, Hex("01"))), kWriteRamOk);
  // A refused rate change leaves the line alone.
  EXPECT_EQ(Send(Hex("01 18 FC 06 00 00 C0 C6 2D 00")), Hex("04 0E 04 01 18 FC 0C"));
  // A refused rate change leaves the line rate unchanged, and the last emission is the reply
  // bytes, with no kLineRate emission after it.
  EXPECT_EQ(m_pChip->LineRate(), options.nLineRate);
  EXPECT_EQ(m_arEmissions.back().eKind, ChipEmission::Kind::kBytes);
}

TEST_F(ChipModelTest, NoiseComesBeforeTheReplyAndNeverLooksLikeOne) {
  ChipModelOptions options;
  options.faults.nNoiseBytes = 140;
  options.faults.nNoiseKey = 0xFC4C;
  Start(options);
  // The noise is tied to nNoiseKey, so the reset reply comes out clean.
  EXPECT_EQ(Send(kHciReset), Hex("04 0E 04 01 03 0C 00"));
  const Bytes arReply = Send(WriteRam(0x100, Hex("01")));
  // 140 noise bytes come first and the 7-byte reply comes last. Every noise byte lies in
  // 0x80..0xFD, a range that holds none of the bytes (01, 04, 10) that start packets here.
  ASSERT_EQ(arReply.size(), 140u + kWriteRamOk.size());
  EXPECT_EQ(Bytes(arReply.end() - 7, arReply.end()), kWriteRamOk);
  for (size_t i = 0; i < 140; ++i) {
    EXPECT_GE(arReply[i], 0x80) << i;
    EXPECT_LE(arReply[i], 0xFD) << i;
  }
}

TEST_F(ChipModelTest, BitFlipAfterTheNthWriteSpoilsCrcAndReadBack) {
  ChipModelOptions options;
  // Only the second write is spoiled. Its first byte reads back as 11 instead of 10; the first and
  // third writes read back intact.
  options.faults.nFlipAfterWrite = 2;
  Start(options);
  const Bytes arData = Hex("10 20 30 40");
  Send(WriteRam(0x2000, arData));
  Send(WriteRam(0x3000, arData));
  Send(WriteRam(0x4000, arData));
  EXPECT_EQ(Send(ReadRam(0x2000, 4)), Hex("04 0E 08 01 4D FC 00 10 20 30 40"));
  EXPECT_EQ(Send(ReadRam(0x3000, 4)), Hex("04 0E 08 01 4D FC 00 11 20 30 40"));
  EXPECT_EQ(Send(ReadRam(0x4000, 4)), Hex("04 0E 08 01 4D FC 00 10 20 30 40"));
  // The CRC over the spoiled range no longer matches the CRC of the data that was sent.
  EXPECT_NE(Send(VerifyCrc(0x3000, 4)), Concat({Hex("04 0E 08 01 CC FC 00"), Le32(Crc32(arData.data(), 4))}));
}

TEST_F(ChipModelTest, DelayTagsEveryReplyOrOnlyThoseOfOneOpcode) {
  ChipModelOptions options;
  options.faults.nDelayMs = 250;
  // Without nDelayKey, every reply carries the 250 ms delay. The model only tags it; a connector's
  // Schedule turns the tag into waiting time.
  Start(options);
  Send(kHciReset);
  ASSERT_EQ(m_arEmissions.size(), 1u);
  EXPECT_EQ(m_arEmissions[0].nDelayMs, 250u);

  // With nDelayKey set to 0xFC4C, only the Write RAM reply is delayed; the reset's delay stays 0.
  options.faults.nDelayKey = 0xFC4C;
  Start(options);
  Send(Concat({kHciReset, WriteRam(0x100, Hex("01"))}));
  ASSERT_EQ(m_arEmissions.size(), 2u);
  EXPECT_EQ(m_arEmissions[0].nDelayMs, 0u);
  EXPECT_EQ(m_arEmissions[1].nDelayMs, 250u);
}

TEST_F(ChipModelTest, EraseProgressEventsComeOnceASecondBeforeTheReply) {
  ChipModelOptions options;
  options.faults.nEraseProgressSeconds = 3;
  options.faults.nDelayMs = 20;
  Start(options);
  // Three progress events (04 FF 01 CE) come before the completion event. The first carries the 20
  // ms fault delay and each later one 1000 ms. With the connector chaining delays, the reply lands
  // at 20 + 3 x 1000 = 3020 ms.
  EXPECT_EQ(Send(kChipEraseFlash), Hex("04 FF 01 CE 04 FF 01 CE 04 FF 01 CE 04 0E 04 01 CE FF 00"));
  ASSERT_EQ(m_arEmissions.size(), 4u);
  EXPECT_EQ(m_arEmissions[0].nDelayMs, 20u);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(m_arEmissions[i].nDelayMs, 1000u) << i;
  }
  // A refused erase erases nothing and reports no progress.
  options.faults.arStatuses.push_back({0xFFCE, 0x0C, 0});
  Start(options);
  EXPECT_EQ(Send(kChipEraseFlash), Hex("04 0E 04 01 CE FF 0C"));
}

TEST_F(ChipModelTest, UnplugFollowsTheKthReplyAndThenTheChipIsDeaf) {
  ChipModelOptions options;
  // The unplug emission follows the second reply. The third command, a reset already in the same
  // buffer, gets no answer, and neither does any later one.
  options.faults.nUnplugAfter = 2;
  Start(options);
  Send(Concat({kHciReset, Hex("01 2E FC 00"), kHciReset}));
  ASSERT_EQ(m_arEmissions.size(), 3u);
  EXPECT_EQ(m_arEmissions[1].arBytes, Hex("04 0E 04 01 2E FC 00"));
  EXPECT_EQ(m_arEmissions[2].eKind, ChipEmission::Kind::kUnplug);
  EXPECT_TRUE(m_pChip->IsUnplugged());
  EXPECT_TRUE(Send(kHciReset).empty());
  // Commands after the unplug are not handled.
  EXPECT_EQ(m_pChip->CommandsHandled(), 2u);
}

TEST_F(ChipModelTest, FaultsKeyNciCommandsByTheirHeader) {
  ChipModelOptions options;
  // Faults key NCI commands by kNciDownloadMinidriver whichever framing they use, and the count
  // spans both framings. The prefixed command is the first, answered 00; the plain one is the
  // second, answered with the forced 03.
  options.faults.arStatuses.push_back({kNciDownloadMinidriver, 0x03, 2});
  Start(options);
  EXPECT_EQ(Send(Hex("10 2F 0F 00")), Hex("10 4F 0F 01 00"));
  EXPECT_EQ(Send(Hex("2F 0F 00")), Hex("4F 0F 01 03"));
}

}  // namespace
