// Joining HCD records into Write RAM commands of up to 240 data bytes.
#include "rolkan/hcd_record_joiner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One call the joiner made to its sender: the start address, the data byte count and the full
// command bytes.
struct SentCommand {
  uint32_t nStart;
  size_t nCount;
  Bytes arCommand;
};

// Data whose every byte tells where it came from, so a misplaced byte shows.
Bytes Data(size_t nCount, uint8_t nSeed) {
  Bytes arData(nCount);
  for (size_t i = 0; i < nCount; ++i) {
    // Byte i is nSeed + 7i modulo 256, so seed 1 gives 1, 8, 15. Data built from different seeds
    // never shares a byte at the same index.
    arData[i] = static_cast<uint8_t>(nSeed + i * 7);
  }
  return arData;
}

class HcdRecordJoinerTest : public ::testing::Test {
 protected:
  // The sender records each command and answers with m_bChipAcknowledges; setting that field to
  // false makes the chip refuse.
  CHcdRecordJoiner m_joiner{[this](uint32_t nStart, size_t nCount, const uint8_t* pCommand, size_t nCommandBytes) {
    m_arSent.push_back({nStart, nCount, Bytes(pCommand, pCommand + nCommandBytes)});
    return m_bChipAcknowledges;
  }};
  std::vector<SentCommand> m_arSent;
  bool m_bChipAcknowledges = true;

  bool Add(uint32_t nAddress, const Bytes& arData) {
    return m_joiner.Add(nAddress, arData.data(), arData.size(), false);
  }
  // A launch carries no data. It sends what is pending, or an empty write at the launch address
  // when nothing is pending.
  bool Launch(uint32_t nAddress) { return m_joiner.Add(nAddress, nullptr, 0, true); }

  void ExpectSent(const std::vector<std::pair<uint32_t, size_t>>& arExpected) {
    ASSERT_EQ(m_arSent.size(), arExpected.size());
    for (size_t i = 0; i < arExpected.size(); ++i) {
      EXPECT_EQ(m_arSent[i].nStart, arExpected[i].first) << "command " << i;
      EXPECT_EQ(m_arSent[i].nCount, arExpected[i].second) << "command " << i;
    }
  }
};

TEST_F(HcdRecordJoinerTest, ContiguousRecordsFillWholeChunksAndTheLaunchSendsTheRest) {
  const Bytes arFirst = Data(200, 1);
  const Bytes arSecond = Data(200, 2);
  EXPECT_TRUE(Add(0x1000, arFirst));
  // 0x10C8 is 0x1000 + 200, right after the first record. Of the 400 bytes, 240 go out at once and
  // the other 160, at 0x1000 + 240 = 0x10F0, wait for the launch.
  EXPECT_TRUE(Add(0x10C8, arSecond));
  EXPECT_TRUE(Launch(0x1000));
  ExpectSent({{0x1000, 240}, {0x10F0, 160}});
  // The command: 4C FC, length, address, then the data in order across the record boundary.
  Bytes arExpected = {0x4C, 0xFC, 244, 0x00, 0x10, 0x00, 0x00};
  arExpected.insert(arExpected.end(), arFirst.begin(), arFirst.end());
  arExpected.insert(arExpected.end(), arSecond.begin(), arSecond.begin() + 40);
  EXPECT_EQ(m_arSent[0].arCommand, arExpected);
  // 164 is the 160 data bytes plus the four address bytes, and 0x10F0 is written F0 10 00 00.
  arExpected = {0x4C, 0xFC, 164, 0xF0, 0x10, 0x00, 0x00};
  arExpected.insert(arExpected.end(), arSecond.begin() + 40, arSecond.end());
  EXPECT_EQ(m_arSent[1].arCommand, arExpected);
  EXPECT_EQ(m_joiner.PendingCount(), 0u);
}

TEST_F(HcdRecordJoinerTest, AnAddressJumpSendsThePendingDataAtOnce) {
  EXPECT_TRUE(Add(0x2000, Data(100, 3)));
  ExpectSent({});
  EXPECT_TRUE(Add(0x3000, Data(100, 4)));
  ExpectSent({{0x2000, 100}});
  EXPECT_EQ(m_joiner.PendingCount(), 100u);
  EXPECT_EQ(m_joiner.PendingStart(), 0x3000u);
}

TEST_F(HcdRecordJoinerTest, APendingCountOf239AndA251ByteRecordGiveTwoFullChunksAndTen) {
  const Bytes arFirst = Data(239, 5);
  const Bytes arSecond = Data(251, 6);
  EXPECT_TRUE(Add(0, arFirst));
  EXPECT_TRUE(Add(239, arSecond));
  // 239 + 251 = 490 bytes. The first chunk is the 239 pending bytes plus arSecond[0], the second
  // chunk is arSecond[1] to arSecond[240], and 10 bytes stay pending at 480.
  ExpectSent({{0, 240}, {240, 240}});
  EXPECT_EQ(m_arSent[0].arCommand.back(), arSecond[0]);
  EXPECT_EQ(Bytes(m_arSent[1].arCommand.begin() + 7, m_arSent[1].arCommand.end()),
            Bytes(arSecond.begin() + 1, arSecond.begin() + 241));
  EXPECT_EQ(m_joiner.PendingCount(), 10u);
  EXPECT_EQ(m_joiner.PendingStart(), 480u);
}

TEST_F(HcdRecordJoinerTest, AFileStartingWithALaunchSendsAnEmptyWriteAtTheLaunchAddress) {
  EXPECT_TRUE(Launch(0x5000));
  ExpectSent({{0x5000, 0}});
  // A length of 4 is the address alone, with no data.
  EXPECT_EQ(m_arSent[0].arCommand, (Bytes{0x4C, 0xFC, 0x04, 0x00, 0x50, 0x00, 0x00}));
  // After a launch the next record starts afresh at its own address.
  EXPECT_TRUE(Add(0x7000, Data(10, 7)));
  EXPECT_TRUE(Launch(0x7000));
  ExpectSent({{0x5000, 0}, {0x7000, 10}});
}

TEST_F(HcdRecordJoinerTest, AJumpRightAfterAFullChunkSendsAnEmptyWrite) {
  EXPECT_TRUE(Add(0x1000, Data(240, 8)));
  EXPECT_TRUE(Add(0x4000, Data(10, 9)));
  // The full chunk leaves an empty pending run at 0x10F0. The jump sends it as an empty write, and
  // the 10 bytes at 0x4000 stay pending.
  ExpectSent({{0x1000, 240}, {0x10F0, 0}});
}

TEST_F(HcdRecordJoinerTest, DataLeftAtTheEndIsSentByFlushPending) {
  EXPECT_TRUE(m_joiner.FlushPending());  // nothing added: nothing sent
  EXPECT_TRUE(Add(0x1000, Data(50, 10)));
  EXPECT_TRUE(m_joiner.FlushPending());
  ExpectSent({{0x1000, 50}});
  EXPECT_TRUE(m_joiner.FlushPending());   // sent once only
  EXPECT_TRUE(Add(0x1032, Data(5, 11)));  // and the data goes on after it
  // Launch(0) sends the five pending bytes at 0x1032, not an empty write at 0.
  EXPECT_TRUE(Launch(0));
  ExpectSent({{0x1000, 50}, {0x1032, 5}});
}

TEST_F(HcdRecordJoinerTest, ACommandTheChipRefusesFailsTheRecord) {
  m_bChipAcknowledges = false;
  // 100 bytes stay pending, so nothing reaches the refusing sender yet. The next record completes
  // a 240-byte chunk, and that send fails.
  EXPECT_TRUE(Add(0x1000, Data(100, 12)));
  EXPECT_FALSE(Add(0x1064, Data(200, 13)));
  EXPECT_FALSE(Launch(0x1000));
  EXPECT_FALSE(m_joiner.FlushPending());
}

TEST_F(HcdRecordJoinerTest, EveryRecordSizeJoinsToTheSameBytes) {
  // The same 1000 contiguous bytes cut into records of every size give the same commands.
  const Bytes arAll = Data(1000, 14);
  std::vector<std::vector<SentCommand>> arRuns;
  // Piece sizes run 1, 26, ... up to 251. The last piece of each run is cut by std::min; for
  // example, size 26 ends with 1000 - 38 * 26 = 12 bytes.
  for (size_t nPiece = 1; nPiece <= 251; nPiece += 25) {
    m_arSent.clear();
    // A fresh joiner for each run, so no pending bytes carry over from the previous run.
    CHcdRecordJoiner joiner([this](uint32_t nStart, size_t nCount, const uint8_t* pCommand, size_t nBytes) {
      m_arSent.push_back({nStart, nCount, Bytes(pCommand, pCommand + nBytes)});
      return true;
    });
    for (size_t nAt = 0; nAt < arAll.size(); nAt += nPiece) {
      const size_t nCount = std::min(nPiece, arAll.size() - nAt);
      ASSERT_TRUE(joiner.Add(static_cast<uint32_t>(0x8000 + nAt), arAll.data() + nAt, nCount, false));
    }
    ASSERT_TRUE(joiner.Add(0x8000, nullptr, 0, true));
    arRuns.push_back(m_arSent);
  }
  for (const std::vector<SentCommand>& arRun : arRuns) {
    ASSERT_EQ(arRun.size(), 5u);  // 4 x 240 + 40
    for (size_t i = 0; i < arRun.size(); ++i) {
      EXPECT_EQ(arRun[i].nStart, 0x8000 + 240 * i);
      // Every run must send, byte for byte, the commands of the one-byte run.
      EXPECT_EQ(arRun[i].arCommand, arRuns[0][i].arCommand);
    }
  }
}

}  // namespace
