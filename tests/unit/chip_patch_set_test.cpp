// The chip's side of the secure patch download, driven in-process: answers in both framings,
// signature notifications per variant, joined segments, and the faults the tests of the loader use.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "chipsim/chip_dump.h"
#include "chipsim/chip_model.h"
#include "chipsim/chip_patch_commands.h"
#include "formats/crc32.h"
#include "test_bytes.h"

namespace {

using test_bytes::Bytes;
using test_bytes::Concat;
using test_bytes::Hex;

// What one emission carried, for comparing whole sequences.
struct Sent {
  // Compared on bytes and delay together, so a reply with the right bytes but the wrong delay
  // still fails.
  Bytes arBytes;
  uint32_t nDelayMs;
  bool operator==(const Sent& other) const { return arBytes == other.arBytes && nDelayMs == other.nDelayMs; }
};

// Lets gtest print a mismatched Sent. The 4-byte buffer holds two hex digits, a space and the
// terminator.
std::ostream& operator<<(std::ostream& out, const Sent& sent) {
  for (uint8_t nByte : sent.arBytes) {
    char szByte[4];
    std::snprintf(szByte, sizeof(szByte), "%02X ", nByte);
    out << szByte;
  }
  return out << "@" << sent.nDelayMs << "ms";
}

// Payload bytes 00 01 02 ... led by the type byte.
Bytes Payload(uint8_t nType, size_t nLength) {
  // For example, Payload(0x06, 4) is 06 01 02 03. A length of 0 gives an empty payload with no
  // type byte.
  Bytes arPayload(nLength);
  for (size_t i = 0; i < nLength; ++i) {
    arPayload[i] = static_cast<uint8_t>(i);
  }
  if (nLength > 0) {
    arPayload[0] = nType;
  }
  return arPayload;
}

// One NCI packet: [10] header0 header1 length payload.
Bytes Packet(bool bPrefixed, uint8_t nHeader0, uint8_t nHeader1, const Bytes& arPayload) {
  // The payload size is written into one byte, so a payload must not exceed 255 bytes; Segments
  // keeps each part within that size.
  Bytes arPacket;
  if (bPrefixed) {
    arPacket.push_back(0x10);
  }
  arPacket.push_back(nHeader0);
  arPacket.push_back(nHeader1);
  arPacket.push_back(static_cast<uint8_t>(arPayload.size()));
  arPacket.insert(arPacket.end(), arPayload.begin(), arPayload.end());
  return arPacket;
}

// A whole patch record sent as one packet with header 2F 2E.
Bytes Record(bool bPrefixed, const Bytes& arPayload) { return Packet(bPrefixed, 0x2F, 0x2E, arPayload); }

// The payload cut into segments of nSize: 3F 2E on all but the last, which is 2F 2E.
Bytes Segments(bool bPrefixed, const Bytes& arPayload, size_t nSize) {
  // For example, 600 bytes cut at 255 give parts of 255, 255 and 90 bytes with first header bytes
  // 3F, 3F and 2F. An empty payload yields no packet at all.
  Bytes arAll;
  for (size_t nAt = 0; nAt < arPayload.size(); nAt += nSize) {
    const size_t nCount = std::min(nSize, arPayload.size() - nAt);
    // A part is the last one when it reaches the end of the payload, even if it is shorter than
    // nSize.
    const bool bLast = nAt + nCount == arPayload.size();
    const Bytes arPart(arPayload.begin() + static_cast<std::ptrdiff_t>(nAt),
                       arPayload.begin() + static_cast<std::ptrdiff_t>(nAt + nCount));
    arAll = Concat({arAll, Packet(bPrefixed, bLast ? 0x2F : 0x3F, 0x2E, arPart)});
  }
  return arAll;
}

std::string RecordLine(size_t nIndex, const Bytes& arPayload) {
  char szLine[80];
  // The expected dump line for the nIndex-th record: its type byte, length and CRC-32 over the
  // whole payload. arPayload must not be empty, because its first byte is read.
  std::snprintf(szLine, sizeof(szLine), "PATCHRECORD %zu %02X %zu %08X\n", nIndex, static_cast<unsigned>(arPayload[0]),
                arPayload.size(), static_cast<unsigned>(Crc32(arPayload.data(), arPayload.size())));
  return szLine;
}

// The success answer in prefixed framing: 4F 2E answers 2F 2E with the single status byte 00.
const Bytes kPatchOk = Hex("10 4F 2E 01 00");
// Follows each signature record in both framings, keeping its 10 even in plain framing.
const Bytes kSignatureNotification = Hex("10 6F 2E 01 00");
// The reset notification of variant kB4, as sent after a prefixed command.
const Bytes kResetPrefixed = Hex("10 60 00 02 00 01");

class ChipPatchSetTest : public ::testing::Test {
 protected:
  void Start(const ChipModelOptions& options = {}) {
    m_arSent.clear();
    // m_nPackets counts every host packet the observer sees, including each segment of a joined
    // record.
    m_nPackets = 0;
    m_pChip = std::make_unique<CChipModel>(options, [this](const ChipEmission& emission) {
      m_arSent.push_back({emission.arBytes, emission.nDelayMs});
    });
    m_pChip->SetPacketObserver([this](const HostPacket&) { ++m_nPackets; });
  }
  // arNoReset lists the signatures, counted from 1, after which no reset notification is sent.
  void StartB4(std::vector<uint32_t> arNoReset = {}) {
    ChipModelOptions options;
    options.patch.eVariant = ChipPatchVariant::kB4;
    options.patch.arNoResetNotification = std::move(arNoReset);
    Start(options);
  }

  // Feeds the bytes whole, or one at a time, and returns what the chip sent meanwhile.
  std::vector<Sent> Send(const Bytes& arBytes, bool bByteByByte = false) {
    const size_t nFirst = m_arSent.size();
    // Feeding one byte per call forces the parser to hold every partial packet between calls.
    if (bByteByByte) {
      for (uint8_t nByte : arBytes) {
        m_pChip->Receive(&nByte, 1);
      }
    } else {
      m_pChip->Receive(arBytes.data(), arBytes.size());
    }
    return {m_arSent.begin() + static_cast<std::ptrdiff_t>(nFirst), m_arSent.end()};
  }
  const ChipPatchSet& Patches() const { return m_pChip->Core().patches; }
  // The core as text lines, compared against expected PATCHRECORD, SECUREMODE and SIGNATURES
  // lines.
  std::string Dump() const { return FormatMemoryDump(m_pChip->Core()); }

  std::unique_ptr<CChipModel> m_pChip;
  std::vector<Sent> m_arSent;
  size_t m_nPackets = 0;
};

TEST_F(ChipPatchSetTest, EachCommandIsAnsweredInTheFramingItCameIn) {
  struct Case {
    const char* szName;
    Bytes arCommand;
    std::vector<Sent> arExpected;
  };
  const Case kCases[] = {
      {"secure mode prefixed", Hex("10 2F 23 01 00"), {{Hex("10 4F 23 01 00"), 0}}},
      {"secure mode plain", Hex("2F 23 01 01"), {{Hex("4F 23 01 00"), 0}}},
      {"secure mode without its mode byte", Hex("10 2F 23 00"), {{Hex("10 4F 23 01 05"), 0}}},
      {"patch record prefixed", Record(true, Payload(0x01, 20)), {{kPatchOk, 0}}},
      {"patch record plain", Record(false, Payload(0x00, 1)), {{Hex("4F 2E 01 00"), 0}}},
      {"signature prefixed", Record(true, Payload(0x06, 64)), {{kPatchOk, 0}, {kSignatureNotification, 0}}},
      // The notification keeps its 0x10 in plain framing: that is what the chip sends.
      {"signature plain", Record(false, Payload(0x06, 64)), {{Hex("4F 2E 01 00"), 0}, {kSignatureNotification, 0}}},
      {"record without a type byte", Hex("10 2F 2E 00"), {{Hex("10 4F 2E 01 05"), 0}}},
  };
  // Each case runs whole and then byte by byte, each time on a fresh chip, and must emit the same
  // sequence both ways. A missing mode or type byte is answered with status 05.
  for (const Case& c : kCases) {
    for (bool bByteByByte : {false, true}) {
      Start();
      EXPECT_EQ(Send(c.arCommand, bByteByByte), c.arExpected) << c.szName;
    }
  }
}

TEST_F(ChipPatchSetTest, B4SendsTheResetNotificationAfterEachSignatureInTheCommandsFraming) {
  struct Case {
    bool bPrefixed;
    Bytes arReply;
    Bytes arReset;
  };
  const Case kCases[] = {{true, kPatchOk, kResetPrefixed}, {false, Hex("4F 2E 01 00"), Hex("60 00 02 00 01")}};
  for (const Case& c : kCases) {
    // The first record has type 01, so it gets only its answer. Each signature record (type 06)
    // gets the answer, then the notification, then the reset notification, delayed by
    // kResetNotificationDelayMs and carrying 10 only when the command did.
    StartB4();
    EXPECT_EQ(Send(Record(c.bPrefixed, Payload(0x01, 10))), (std::vector<Sent>{{c.arReply, 0}}));
    const std::vector<Sent> arExpected = {
        {c.arReply, 0}, {kSignatureNotification, 0}, {c.arReset, kResetNotificationDelayMs}};
    EXPECT_EQ(Send(Record(c.bPrefixed, Payload(0x06, 30))), arExpected);
    // A second signature in a row gets the same three emissions.
    EXPECT_EQ(Send(Record(c.bPrefixed, Payload(0x06, 31))), arExpected);
  }
}

TEST_F(ChipPatchSetTest, DumpListsSecureModesAndRecordsInOrderAndNothingWithoutThem) {
  Start();
  // Address 00 00 20 00 read little-endian is 0x00200000, and AB is the one data byte.
  Send(Hex("01 4C FC 05 00 00 20 00 AB"));  // one byte written at 0x00200000
  const std::string strMemoryOnly = Dump();
  EXPECT_EQ(strMemoryOnly.find("PATCH"), std::string::npos);
  EXPECT_EQ(strMemoryOnly.find("SIGNATURES"), std::string::npos);

  const Bytes arFirst = Payload(0x01, 250);
  const Bytes arSecond = Payload(0x02, 7);
  const Bytes arSignature = Payload(0x06, 128);
  // Secure mode, then three prefixed records; only the third has type 06 and so counts as a
  // signature.
  Send(Concat({Hex("10 2F 23 01 00"), Record(true, arFirst), Record(true, arSecond), Record(true, arSignature)}));
  EXPECT_EQ(Dump(), strMemoryOnly + "SECUREMODE 0\n" + RecordLine(1, arFirst) + RecordLine(2, arSecond) +
                        RecordLine(3, arSignature) + "SIGNATURES 1\n");
}

TEST_F(ChipPatchSetTest, SegmentsAreJoinedIntoOneRecordAndAnsweredOnceAtTheEnd) {
  // 600 bytes as 255 + 255 + 90: 10 3F 2E FF, 10 3F 2E FF, 10 2F 2E 5A.
  for (bool bPrefixed : {true, false}) {
    for (bool bByteByByte : {false, true}) {
      Start();
      const Bytes arPayload = Payload(0x06, 600);
      const Bytes arSegments = Segments(bPrefixed, arPayload, 255);
      const size_t nHeader = bPrefixed ? 4 : 3;
      // 600 payload bytes plus three headers of 4 bytes (prefixed) or 3 (plain) gives 612 or 609
      // bytes.
      ASSERT_EQ(arSegments.size(), 600 + 3 * nHeader);
      // The first two segments take 255 bytes plus a header each: 518 bytes prefixed, 516 plain.
      const Bytes arFirstTwo(arSegments.begin(), arSegments.begin() + static_cast<std::ptrdiff_t>(2 * (255 + nHeader)));
      const Bytes arLast(arFirstTwo.size() + arSegments.begin(), arSegments.end());
      EXPECT_EQ(Bytes(arLast.begin(), arLast.begin() + static_cast<std::ptrdiff_t>(nHeader)),
                bPrefixed ? Hex("10 2F 2E 5A") : Hex("2F 2E 5A"));

      // No answer may come before the 2F segment ends the record.
      EXPECT_TRUE(Send(arFirstTwo, bByteByByte).empty()) << "answered before the last segment";
      const Bytes arReply = bPrefixed ? kPatchOk : Hex("4F 2E 01 00");
      EXPECT_EQ(Send(arLast, bByteByByte), (std::vector<Sent>{{arReply, 0}, {kSignatureNotification, 0}}));
      // The observer sees all three segments, but the model handles them as one command.
      EXPECT_EQ(m_nPackets, 3u) << "the packet log shows every segment";
      EXPECT_EQ(m_pChip->CommandsHandled(), 1u);
      // No secure-mode command was sent, so the dump holds only the joined 600-byte record and its
      // signature count.
      EXPECT_EQ(Dump(), RecordLine(1, arPayload) + "SIGNATURES 1\n");
    }
  }
}

TEST_F(ChipPatchSetTest, OversizedSegmentedCommandIsRefusedOnceAndTheNextRecordIsTaken) {
  struct Case {
    size_t nPayload;
    bool bTaken;
  };
  const Case kCases[] = {{CNciSegmentJoiner::kMaxPayloadBytes, true},
                         {CNciSegmentJoiner::kMaxPayloadBytes + 1, false},
                         {3 * CNciSegmentJoiner::kMaxPayloadBytes, false}};
  for (const Case& c : kCases) {
    Start();
    const std::vector<Sent> arSent = Send(Segments(true, Payload(0x01, c.nPayload), 255));
    // Up to kMaxPayloadBytes the joined record is taken. Beyond that it is refused with status 0A
    // once for the whole command, not once per segment, even at three times the limit.
    const Bytes arStatus = c.bTaken ? kPatchOk : Hex("10 4F 2E 01 0A");
    EXPECT_EQ(arSent, (std::vector<Sent>{{arStatus, 0}})) << c.nPayload;
    EXPECT_EQ(Patches().arRecords.size(), c.bTaken ? 1u : 0u) << c.nPayload;
    // The refusal leaves nothing behind: the next record stands alone.
    const Bytes arNext = Payload(0x02, 40);
    // The refusal leaves nothing held, so this record stands alone with length 40.
    EXPECT_EQ(Send(Record(true, arNext)), (std::vector<Sent>{{kPatchOk, 0}}));
    EXPECT_EQ(Patches().arRecords.back().nLength, 40u);
  }
}

TEST_F(ChipPatchSetTest, AnotherCommandBetweenSegmentsAbandonsTheUnfinishedOne) {
  Start();
  // A 3F segment with no last segment after it, so it stays unfinished.
  const Bytes arCut = Packet(true, 0x3F, 0x2E, Payload(0x01, 100));
  // Another command, then the same command in the other framing: both abandon what was held.
  EXPECT_EQ(Send(Concat({arCut, Hex("10 2F 23 01 00")})), (std::vector<Sent>{{Hex("10 4F 23 01 00"), 0}}));
  EXPECT_TRUE(Send(Concat({arCut, Packet(false, 0x3F, 0x2E, Payload(0x01, 10))})).empty());
  const Bytes arWhole = Payload(0x01, 30);
  EXPECT_EQ(Send(Record(true, arWhole)), (std::vector<Sent>{{kPatchOk, 0}}));
  EXPECT_EQ(m_pChip->NciSegments().AbandonedCommands(), 3u);
  // Only the secure mode and the 30-byte record remain, with no signatures.
  EXPECT_EQ(Dump(), "SECUREMODE 0\n" + RecordLine(1, arWhole) + "SIGNATURES 0\n");
}

TEST_F(ChipPatchSetTest, FaultsLoseOrSpoilTheAnswerToTheNthRecord) {
  struct Case {
    const char* szName;
    ChipFaults faults;
    ChipPatchSettings patch;
    std::vector<Sent> arSecondPatch;
    std::vector<Sent> arSignature;
    size_t nRecordsTaken;
  };
  ChipPatchSettings b4;
  b4.eVariant = ChipPatchVariant::kB4;
  ChipPatchSettings b4NoReset = b4;
  // With {0}, the one signature in the case gets no reset notification.
  b4NoReset.arNoResetNotification = {0};
  ChipFaults dropSecond;
  dropSecond.arDrops = {{kNciPatchRecord, 2}};
  ChipFaults dropSignature;
  dropSignature.arDrops = {{kNciPatchRecord, 3}};
  ChipFaults statusSecond;
  statusSecond.arStatuses = {{kNciPatchRecord, 0x03, 2}};
  ChipFaults statusSignature;
  statusSignature.arStatuses = {{kNciPatchRecord, 0xE0, 3}};
  const Sent kOk = {kPatchOk, 0};
  const Sent kNtf = {kSignatureNotification, 0};
  const Sent kReset = {kResetPrefixed, kResetNotificationDelayMs};
  // Faults key on kNciPatchRecord and count records from 1, so 2 hits the second record and 3 the
  // signature. A dropped answer still stores the record and sends the notifications. A forced
  // status stores nothing and sends nothing after the answer. The cases with default settings
  // expect no reset notification, since only kB4 sends one.
  const Case kCases[] = {
      {"no faults, B4", {}, b4, {kOk}, {kOk, kNtf, kReset}, 3},
      // A lost answer: the record was still taken, the notifications still come.
      {"drop second", dropSecond, {}, {}, {kOk, kNtf}, 3},
      {"drop signature answer", dropSignature, b4, {kOk}, {kNtf, kReset}, 3},
      // A failure status: the record is not taken and nothing follows the answer.
      {"status on second", statusSecond, {}, {{Hex("10 4F 2E 01 03"), 0}}, {kOk, kNtf}, 2},
      {"status on signature", statusSignature, b4, {kOk}, {{Hex("10 4F 2E 01 E0"), 0}}, 2},
      {"no reset notification", {}, b4NoReset, {kOk}, {kOk, kNtf}, 3},
  };
  for (const Case& c : kCases) {
    ChipModelOptions options;
    options.faults = c.faults;
    options.patch = c.patch;
    Start(options);
    EXPECT_EQ(Send(Record(true, Payload(0x01, 10))), std::vector<Sent>{kOk}) << c.szName;
    EXPECT_EQ(Send(Record(true, Payload(0x02, 10))), c.arSecondPatch) << c.szName;
    EXPECT_EQ(Send(Record(true, Payload(0x06, 10))), c.arSignature) << c.szName;
    EXPECT_EQ(Patches().arRecords.size(), c.nRecordsTaken) << c.szName;
  }
}

TEST_F(ChipPatchSetTest, NoResetNotificationSkipsOnlyTheNamedSignature) {
  // The second signature skips the reset and the first and third keep it. The type-01 record
  // between the signatures is not counted, and nSignatures counts all three signatures.
  StartB4({2});
  const Sent kOk = {kPatchOk, 0};
  const Sent kNtf = {kSignatureNotification, 0};
  const Sent kReset = {kResetPrefixed, kResetNotificationDelayMs};
  EXPECT_EQ(Send(Record(true, Payload(0x06, 8))), (std::vector<Sent>{kOk, kNtf, kReset}));
  EXPECT_EQ(Send(Record(true, Payload(0x01, 8))), (std::vector<Sent>{kOk}));
  EXPECT_EQ(Send(Record(true, Payload(0x06, 8))), (std::vector<Sent>{kOk, kNtf}));
  EXPECT_EQ(Send(Record(true, Payload(0x06, 8))), (std::vector<Sent>{kOk, kNtf, kReset}));
  EXPECT_EQ(Patches().nSignatures, 3u);
}

}  // namespace
