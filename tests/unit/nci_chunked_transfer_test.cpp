/*
 * Tests ChunkedTxRx, which splits one packet's payload into chunks of at most min(nMaxPayloadSize,
 * 255) bytes and sends each with its own 4-byte header. It then polls for replies up to
 * nRxMaxTries times and returns true only when a received packet equals the expected bytes.
 * Received bytes are cut into packets by the length byte at offset 3, one packet per attempt, and
 * the wait between attempts is skipped while saved bytes remain. A CFakeChipConnector scripts the
 * replies and records what was sent, while CRecordingSink keeps every log line for checking.
 */
#include "ferrowind/secure/nci_chunked_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_chip_connector.h"
#include "test_bytes.h"

namespace {

using test_bytes::Bytes;
using test_bytes::Hex;

// Keeps every logged line in order. Has needs an exact match, HasStartingWith only a prefix.
class CRecordingSink : public CMessageLogSink {
 public:
  void LogMessage(const std::string& strText) override { m_arMessages.push_back(strText); }
  bool Has(const std::string& strText) const {
    return std::find(m_arMessages.begin(), m_arMessages.end(), strText) != m_arMessages.end();
  }
  bool HasStartingWith(const std::string& strStart) const {
    // rfind with position 0 can only match at the very start, so this is a prefix test that never
    // scans the rest of the line.
    return std::any_of(m_arMessages.begin(), m_arMessages.end(),
                       [&](const std::string& s) { return s.rfind(strStart, 0) == 0; });
  }
  std::vector<std::string> m_arMessages;
};

const Bytes kPatchResponse = Hex("10 4F 2E 01 00");

// A packet as the NCD file holds a record: its own 4-byte header, then the payload.
Bytes PacketWithPayload(size_t nPayload) {
  // The length byte is the payload size cut to 8 bits, so 600 is written as 0x58. The sent chunks
  // still total 600 bytes, so ChunkedTxRx takes the payload size from the byte count it is given,
  // not from this byte.
  Bytes packet = {0x10, 0x2F, 0x2E, static_cast<uint8_t>(nPayload)};
  for (size_t i = 0; i < nPayload; ++i) packet.push_back(static_cast<uint8_t>(i * 7 + 3));
  return packet;
}

class ChunkedTxRxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_connector.SetPrefix({});
    m_settings.nTxPauseMs = 1;
    m_settings.nRxPauseMs = 5;
  }
  bool Run(const Bytes& packet, const Bytes& expected) {
    return ChunkedTxRx(m_connector, packet.data(), static_cast<uint32_t>(packet.size()), expected.data(),
                       static_cast<uint32_t>(expected.size()), m_settings, m_strError, &m_sink);
  }

  CFakeChipConnector m_connector;
  ChunkedTransferSettings m_settings;
  CRecordingSink m_sink;
  // Starts as "stale" so the tests can see ChunkedTxRx clear it when no receive failed.
  std::string m_strError = "stale";
};

TEST_F(ChunkedTxRxTest, PayloadGoesOutInChunksWithTheirOwnHeaders) {
  struct Case {
    size_t nPayload;
    uint32_t nMaxPayload;
    std::vector<size_t> arChunks;
  };
  const Case arCases[] = {
      {600, 255, {255, 255, 90}},
      {600, 300, {255, 255, 90}},  // the length byte cannot say more than 255
      {10, 4, {4, 4, 2}},
      {8, 4, {4, 4}},
      {5, 255, {5}},
      {0, 255, {}},
  };
  for (const Case& c : arCases) {
    CFakeChipConnector connector;
    connector.SetPrefix({});
    // Replies only to a chunk whose second byte is 0x2F, which only the last chunk carries, so a
    // match also shows the whole payload went out first.
    connector.SetResponder([](CFakeChipConnector& self, const Bytes& chunk) {
      if (chunk[1] == 0x2F) self.Deliver(kPatchResponse);
    });
    m_settings.nMaxPayloadSize = c.nMaxPayload;
    m_settings.nRxMaxTries = 3;
    const Bytes packet = PacketWithPayload(c.nPayload);
    std::string strError;
    const bool bMatched = ChunkedTxRx(connector, packet.data(), static_cast<uint32_t>(packet.size()),
                                      kPatchResponse.data(), 5, m_settings, strError, nullptr);
    // A zero-byte payload sends no chunk and so draws no reply: the result is false with an empty
    // error.
    EXPECT_EQ(bMatched, c.nPayload > 0) << c.nPayload << " at " << c.nMaxPayload;
    EXPECT_EQ(strError, "");
    const std::vector<Bytes> arSent = connector.Transmitted();
    ASSERT_EQ(arSent.size(), c.arChunks.size()) << c.nPayload << " at " << c.nMaxPayload;
    Bytes reassembled;
    for (size_t i = 0; i < arSent.size(); ++i) {
      const bool bLast = i + 1 == arSent.size();
      // Each chunk is its payload slice plus a 4-byte header, whose second byte is 0x3F on all
      // chunks but the last (0x2F there). Joined together, the slices must give back the original
      // payload without its header.
      ASSERT_EQ(arSent[i].size(), c.arChunks[i] + 4);
      EXPECT_EQ(Bytes(arSent[i].begin(), arSent[i].begin() + 4),
                (Bytes{0x10, static_cast<uint8_t>(bLast ? 0x2F : 0x3F), 0x2E, static_cast<uint8_t>(c.arChunks[i])}));
      reassembled.insert(reassembled.end(), arSent[i].begin() + 4, arSent[i].end());
    }
    EXPECT_EQ(reassembled, Bytes(packet.begin() + 4, packet.end()));
  }
}

TEST_F(ChunkedTxRxTest, LogsTheTransferAndTheMatch) {
  m_settings.nMaxPayloadSize = 255;
  m_connector.Deliver(kPatchResponse);
  ASSERT_TRUE(Run(PacketWithPayload(600), kPatchResponse));
  EXPECT_TRUE(m_sink.HasStartingWith("Entered   CCustom37410B3DownloadAssistant::ChunkedTxRx  pTxData="));
  // 604 is the packet with its header. Its length byte reads 0x58 because 600 does not fit in a
  // byte, and 03 is the first payload byte.
  EXPECT_TRUE(
      m_sink.HasStartingWith("     CCustom37410B3DownloadAssistant::ChunkedTxRx   (604 bytes): 10 2F 2E 58 03"));
  // The remaining count drops by 255 per chunk: 600, then 345, then 90.
  for (const char* psz : {"CCustom37410B3DownloadAssistant::ChunkedTxRx  top of tx loop with remaining nTxNumBytes=600",
                          "CCustom37410B3DownloadAssistant::ChunkedTxRx  top of tx loop with remaining nTxNumBytes=345",
                          "CCustom37410B3DownloadAssistant::ChunkedTxRx  top of tx loop with remaining nTxNumBytes=90",
                          "CCustom37410B3DownloadAssistant::ChunkedTxRx saving new rx chunk  (5 bytes): 10 4F 2E 01 00",
                          "   comparing to expected  (5 bytes): 10 4F 2E 01 00", "MATCHED!  bCommandCompleted = true",
                          "CCustom37410B3DownloadAssistant::ChunkedTxRx  exiting with bCommandCompleted=1"}) {
    EXPECT_TRUE(m_sink.Has(psz)) << psz;
  }
  // 259 = 255 + 4 header bytes, with 0xFF as the length. The last chunk is 90 + 4 = 94 bytes, with
  // 0x5A.
  EXPECT_TRUE(m_sink.HasStartingWith(
      "CCustom37410B3DownloadAssistant::ChunkedTxRx sending chunk to HW  (259 bytes): 10 3F 2E FF"));
  EXPECT_TRUE(m_sink.HasStartingWith(
      "CCustom37410B3DownloadAssistant::ChunkedTxRx sending chunk to HW  (94 bytes): 10 2F 2E 5A"));
}

// Packets that arrive together are taken one per attempt: the second matches on the next
// attempt although no new byte came, and without waiting for one.
TEST_F(ChunkedTxRxTest, TwoPacketsArrivingTogetherAreTakenOnePerAttempt) {
  for (uint32_t nTries : {1u, 2u}) {
    CFakeChipConnector connector;
    connector.SetPrefix({});
    // The first 6 bytes form one packet (length byte 2 plus 4 header bytes), followed by the
    // 5-byte expected reply, 11 bytes in all. With one attempt only the first packet is compared
    // and fails. With two, the saved second packet matches without any wait.
    connector.Deliver(Hex("10 60 00 02 00 01  10 4F 2E 01 00"));
    m_settings.nRxMaxTries = nTries;
    CRecordingSink sink;
    const Bytes packet = PacketWithPayload(3);
    std::string strError;
    EXPECT_EQ(ChunkedTxRx(connector, packet.data(), 7, kPatchResponse.data(), 5, m_settings, strError, &sink),
              nTries == 2);
    EXPECT_TRUE(
        sink.Has("  Shifting arRxChunk because it contains more than one chunk. Total length=11  this chunk=6"));
    EXPECT_EQ(connector.WaitCalls(), 0u);
  }
}

// A reply that trickles in byte by byte is only taken once whole.
TEST_F(ChunkedTxRxTest, ReplyArrivingByteByByteIsTakenWhenWhole) {
  // With one piece per receive, each attempt gains a single byte, so the 5-byte reply needs all 5
  // attempts. With 4 the reply stays incomplete, which is a plain miss with an empty error.
  m_connector.SetOnePiecePerReceive(true);
  for (uint8_t nByte : kPatchResponse) m_connector.Deliver({nByte});
  m_settings.nRxMaxTries = 5;
  EXPECT_TRUE(Run(PacketWithPayload(3), kPatchResponse));
  m_settings.nRxMaxTries = 4;
  for (uint8_t nByte : kPatchResponse) m_connector.Deliver({nByte});
  EXPECT_FALSE(Run(PacketWithPayload(3), kPatchResponse));
  EXPECT_EQ(m_strError, "");
}

// Once the sequence buffer cannot take a packet, the packet is dropped and logged; later
// packets that fit are still collected.
TEST_F(ChunkedTxRxTest, PacketBeyondTheSequenceBufferIsDropped) {
  Bytes noise = {0x10, 0x6F, 0x01, 0xFF};
  noise.resize(259, 0xEE);
  // Each noise packet is 255 payload bytes plus 4 header bytes, so seven fill 1813 bytes and an
  // eighth would need 2072.
  for (int i = 0; i < 8; ++i) m_connector.Deliver(noise);  // 7 fit (1813 bytes), the 8th does not
  m_connector.Deliver(kPatchResponse);
  // 20 attempts leave room for the nine packets, which are taken at most one per attempt.
  m_settings.nRxMaxTries = 20;
  EXPECT_TRUE(Run(PacketWithPayload(3), kPatchResponse));
  EXPECT_TRUE(
      m_sink.Has("CCustom37410B3DownloadAssistant::ChunkedTxRx out of arRxByteBuf space   nNumRxBytes=1813"
                 "    new chunk nThisChunkSizeExpected=259"));
  EXPECT_TRUE(m_sink.HasStartingWith("  arRxByteBuf contains  (1813 bytes):"));
}

TEST_F(ChunkedTxRxTest, ReceiveErrorStopsAtOnceAndNoReplyRunsOutOfAttempts) {
  // A failed receive ends the call at once and passes on the connector's error text.
  m_connector.FailReceive("RxOverflow");
  m_settings.nRxMaxTries = 50;
  m_settings.nRxPauseMs = 1000;  // would take 49 s if the loop went on
  EXPECT_FALSE(Run(PacketWithPayload(3), kPatchResponse));
  EXPECT_EQ(m_strError, "RxOverflow");

  CFakeChipConnector quiet;
  quiet.SetPrefix({});
  m_settings.nRxMaxTries = 3;
  m_settings.nRxPauseMs = 1;
  CRecordingSink sink;
  const Bytes packet = PacketWithPayload(3);
  // m_strError still holds "RxOverflow" here, so this call shows it is cleared when the attempts
  // simply run out.
  EXPECT_FALSE(ChunkedTxRx(quiet, packet.data(), 7, kPatchResponse.data(), 5, m_settings, m_strError, &sink));
  EXPECT_EQ(m_strError, "");
  EXPECT_EQ(quiet.WaitCalls(), 2u);  // between the three attempts
  EXPECT_TRUE(sink.Has("CCustom37410B3DownloadAssistant::ChunkedTxRx so far recvd 0 chunk bytes from HW"));
  EXPECT_TRUE(sink.Has("CCustom37410B3DownloadAssistant::ChunkedTxRx  exiting with bCommandCompleted=0"));
}

}  // namespace
