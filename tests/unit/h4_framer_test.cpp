#include "transport/h4_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Piece = std::pair<HciPacketKind, Bytes>;

constexpr HciPacketKind kCommand = HciPacketKind::kCommand;
constexpr HciPacketKind kAcl = HciPacketKind::kAclData;
constexpr HciPacketKind kSco = HciPacketKind::kScoData;
constexpr HciPacketKind kEvent = HciPacketKind::kEvent;
constexpr HciPacketKind kUnframed = HciPacketKind::kUnframed;

const Bytes kResetComplete = {0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
const Bytes kProgressEvent = {0x04, 0xFF, 0x01, 0xCE};
const Bytes kAclPacket = {0x02, 0x40, 0x20, 0x03, 0x00, 0xAA, 0xBB, 0xCC};

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Feeds the stream in the given chunk sizes (the rest in one piece), then flushes.
std::vector<Piece> Frame(const Bytes& stream, size_t nChunk, bool bTypeByte = true, HciPacketKind eKind = kEvent) {
  std::vector<Piece> pieces;
  auto sink = [&pieces](HciPacketKind e, const uint8_t* p, size_t n) { pieces.emplace_back(e, Bytes(p, p + n)); };
  CH4Framer framer = bTypeByte ? CH4Framer(sink) : CH4Framer(sink, eKind);
  for (size_t nAt = 0; nAt < stream.size(); nAt += nChunk) {
    framer.Feed(stream.data() + nAt, std::min(nChunk, stream.size() - nAt));
  }
  framer.Flush();
  return pieces;
}

struct FramingCase {
  const char* pszName;
  Bytes stream;
  std::vector<Piece> expected;
  bool bTypeByte = true;
  HciPacketKind eKind = kEvent;  // the pipe's kind without type bytes
};

// Every case is fed whole and cut into chunks of every size: the packets must not depend on how
// the bytes arrived.
TEST(H4FramerTest, CutsTheStreamIntoPacketsHoweverItArrives) {
  const Bytes kEventNoType(kResetComplete.begin() + 1, kResetComplete.end());
  const Bytes kAclNoType(kAclPacket.begin() + 1, kAclPacket.end());
  const std::vector<FramingCase> arCases = {
      {"one event", kResetComplete, {{kEvent, kResetComplete}}},
      {"several packets of every kind",
       Join({kResetComplete, kAclPacket, {0x03, 0x01, 0x00, 0x01, 0x55}, {0x01, 0x03, 0x0C, 0x00}, kProgressEvent}),
       {{kEvent, kResetComplete},
        {kAcl, kAclPacket},
        {kSco, {0x03, 0x01, 0x00, 0x01, 0x55}},
        {kCommand, {0x01, 0x03, 0x0C, 0x00}},
        {kEvent, kProgressEvent}}},
      {"empty payloads",
       {0x04, 0x0E, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00},
       {{kEvent, {0x04, 0x0E, 0x00}}, {kAcl, {0x02, 0x01, 0x00, 0x00, 0x00}}}},
      {"noise before, between and after packets",
       Join({{0x00, 0xF0}, kResetComplete, {0x55}, kProgressEvent, {0xAA, 0xBB}}),
       {{kUnframed, {0x00, 0xF0}},
        {kEvent, kResetComplete},
        {kUnframed, {0x55}},
        {kEvent, kProgressEvent},
        {kUnframed, {0xAA, 0xBB}}}},
      {"a packet cut short is kept whole as unframed bytes",
       {0x04, 0x0E, 0x0A, 0x01, 0x09},
       {{kUnframed, {0x04, 0x0E, 0x0A, 0x01, 0x09}}}},
      {"a header cut short", {0x02, 0x40}, {{kUnframed, {0x02, 0x40}}}},
      // 65535 bytes announced: no controller sends that much, so the type byte is noise, and so
      // are the header bytes behind it (none is a packet type); the event behind them is found.
      {"an oversized ACL length is noise",
       Join({{0x02, 0xFF, 0xFF, 0xFF, 0xFF}, kResetComplete}),
       {{kUnframed, {0x02, 0xFF, 0xFF, 0xFF, 0xFF}}, {kEvent, kResetComplete}}},
      {"the longest ACL payload accepted",
       Join({{0x02, 0x01, 0x00, 0x00, 0x10}, Bytes(4096, 0x5A)}),
       {{kAcl, Join({{0x02, 0x01, 0x00, 0x00, 0x10}, Bytes(4096, 0x5A)})}}},
      {"event pipe without type bytes",
       Join({kEventNoType, kEventNoType}),
       {{kEvent, kEventNoType}, {kEvent, kEventNoType}},
       false,
       kEvent},
      {"ACL pipe without type bytes",
       Join({kAclNoType, {0x40, 0x20, 0x01}}),
       {{kAcl, kAclNoType}, {kUnframed, {0x40, 0x20, 0x01}}},
       false,
       kAcl},
  };
  for (const FramingCase& c : arCases) {
    for (size_t nChunk = 1; nChunk <= c.stream.size(); ++nChunk) {
      SCOPED_TRACE(std::string(c.pszName) + ", chunks of " + std::to_string(nChunk));
      ASSERT_EQ(Frame(c.stream, nChunk, c.bTypeByte, c.eKind), c.expected);
    }
  }
}

TEST(H4FramerTest, AnAclPacketOneByteOverTheLongestIsNotTakenAsOne) {
  Bytes stream = {0x02, 0x01, 0x00, 0x01, 0x10};  // 4097 bytes announced, and sent
  stream.resize(stream.size() + CH4Framer::kMaxPayloadBytes + 1, 0x5A);
  Bytes all;
  for (const Piece& piece : Frame(stream, stream.size())) {
    EXPECT_NE(piece.first, kAcl);
    all.insert(all.end(), piece.second.begin(), piece.second.end());
  }
  EXPECT_EQ(all, stream);
}

TEST(H4FramerTest, NoiseGoesOutInBoundedRunsAndNoByteIsLost) {
  // More noise than any run holds, fed in chunks larger than the framer holds, then a packet.
  Bytes stream(3 * CH4Framer::kMaxUnframedRun + 10, 0xEE);
  stream.insert(stream.end(), kResetComplete.begin(), kResetComplete.end());
  for (size_t nChunk : {size_t{1}, size_t{700}, stream.size()}) {
    SCOPED_TRACE(nChunk);
    const std::vector<Piece> pieces = Frame(stream, nChunk);
    Bytes noise;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].first, kUnframed);
      EXPECT_LE(pieces[i].second.size(), CH4Framer::kMaxUnframedRun);
      noise.insert(noise.end(), pieces[i].second.begin(), pieces[i].second.end());
    }
    EXPECT_EQ(noise, Bytes(3 * CH4Framer::kMaxUnframedRun + 10, 0xEE));
    EXPECT_EQ(pieces.back(), Piece(kEvent, kResetComplete));
  }
}

TEST(H4FramerTest, APacketIsHandedOutAsSoonAsItsLastByteCame) {
  std::vector<Piece> pieces;
  CH4Framer framer([&pieces](HciPacketKind e, const uint8_t* p, size_t n) { pieces.emplace_back(e, Bytes(p, p + n)); });
  framer.Feed(kResetComplete.data(), kResetComplete.size() - 1);
  EXPECT_TRUE(pieces.empty());
  framer.Feed(&kResetComplete.back(), 1);
  EXPECT_EQ(pieces, (std::vector<Piece>{{kEvent, kResetComplete}}));
  // Noise waits for what follows it (it may be the start of the next run) until the flush.
  framer.Feed(Bytes{0x99}.data(), 1);
  EXPECT_EQ(pieces.size(), 1u);
  framer.Flush();
  EXPECT_EQ(pieces.back(), Piece(kUnframed, {0x99}));
}

}  // namespace
