#include "transport/transport_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes Sequence(uint8_t nFirst, size_t nCount) {
  Bytes bytes(nCount);
  for (size_t i = 0; i < nCount; ++i) {
    bytes[i] = static_cast<uint8_t>(nFirst + i);
  }
  return bytes;
}

// One step against a receive ring: store bytes, or read/peek up to nMax and expect some bytes.
struct RxStep {
  enum Kind { kStore, kRead, kPeek } kind;
  Bytes bytes;       // stored, or expected back
  uint32_t nMax;     // for reads
  uint32_t nStatus;  // expected status
};

struct RxCase {
  const char* pszName;
  std::vector<RxStep> steps;
};

constexpr uint32_t kOk = kTransportStatusOk;
constexpr uint32_t kRxOverflow = kTransportStatusReceiveOverflow;

class ReceiveRingTest : public ::testing::TestWithParam<RxCase> {};

TEST_P(ReceiveRingTest, StepsGiveExpectedBytesAndStatus) {
  CTransportData data(8, 8);
  ASSERT_TRUE(data.HasBuffers());
  int nStep = 0;
  for (const RxStep& step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(nStep++));
    if (step.kind == RxStep::kStore) {
      EXPECT_EQ(data.StoreReceivedBytes(step.bytes.data(), static_cast<uint32_t>(step.bytes.size())), step.nStatus);
      continue;
    }
    Bytes out(16, 0xEE);
    uint32_t nCount = 99;
    EXPECT_EQ(data.ReadReceivedBytes(out.data(), step.nMax, nCount, step.kind == RxStep::kPeek), step.nStatus);
    out.resize(nCount);
    EXPECT_EQ(out, step.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveRingTest,
    ::testing::Values(RxCase{"SevenOfEightFit",
                             {{RxStep::kStore, Sequence(1, 7), 0, kOk}, {RxStep::kRead, Sequence(1, 7), 16, kOk}}},
                      RxCase{"EighthByteLatchesOverflow",
                             {{RxStep::kStore, Sequence(1, 7), 0, kOk},
                              {RxStep::kStore, {8}, 0, kRxOverflow},
                              {RxStep::kRead, {}, 16, kRxOverflow},
                              {RxStep::kStore, {9}, 0, kRxOverflow}}},
                      RxCase{"OverflowStaysAfterReading",
                             {{RxStep::kStore, Sequence(1, 8), 0, kRxOverflow},
                              {RxStep::kRead, {}, 16, kRxOverflow},
                              {RxStep::kStore, {1}, 0, kRxOverflow}}},
                      RxCase{"ChunkWrapsPastTheEnd",
                             {{RxStep::kStore, Sequence(1, 6), 0, kOk},
                              {RxStep::kRead, Sequence(1, 6), 16, kOk},
                              {RxStep::kStore, Sequence(10, 5), 0, kOk},
                              {RxStep::kRead, Sequence(10, 5), 16, kOk}}},
                      RxCase{"ReadLimitedByMaximumThenRest",
                             {{RxStep::kStore, Sequence(1, 5), 0, kOk},
                              {RxStep::kRead, Sequence(1, 2), 2, kOk},
                              {RxStep::kRead, Sequence(3, 3), 16, kOk},
                              {RxStep::kRead, {}, 16, kOk}}},
                      RxCase{"PeekTwiceThenConsume",
                             {{RxStep::kStore, Sequence(6, 7), 0, kOk},
                              {RxStep::kRead, Sequence(6, 4), 4, kOk},  // moves the read position off 0
                              {RxStep::kStore, Sequence(20, 4), 0, kOk},
                              {RxStep::kPeek, {10, 11, 12, 20, 21, 22, 23}, 16, kOk},
                              {RxStep::kPeek, {10, 11, 12, 20, 21, 22, 23}, 16, kOk},
                              {RxStep::kRead, {10, 11, 12, 20, 21, 22, 23}, 16, kOk},
                              {RxStep::kRead, {}, 16, kOk}}}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(ReceiveRingTest, CountNearFourGigabytesLatchesOverflowWithoutCopying) {
  CTransportData data(8, 8);
  const uint8_t nByte = 1;
  ASSERT_EQ(data.StoreReceivedBytes(&nByte, 1), kOk);
  // fill + count wraps to 0 in 32 bits: the check must not be fooled into copying.
  EXPECT_EQ(data.StoreReceivedBytes(&nByte, UINT32_MAX), kRxOverflow);
}

TEST(TransmitRingTest, FillsToCapacityThenOverflowsWithItsFourNumbers) {
  CTransportData data(8, 8);
  const Bytes first = Sequence(1, 5);
  ASSERT_EQ(data.StoreBytesForTransmission(first.data(), 5), kOk);
  Bytes out(16);
  uint32_t nCount = 0;
  ASSERT_EQ(data.GetBytesForTransmission(out.data(), 3, nCount), kOk);
  ASSERT_EQ(nCount, 3u);
  // Written 5, sent 3: the free space is 6, and exactly that fits (wrapping).
  const Bytes fit = Sequence(10, 6);
  ASSERT_EQ(data.StoreBytesForTransmission(fit.data(), 6), kOk);
  const uint8_t nOneMore = 0x55;
  EXPECT_EQ(data.StoreBytesForTransmission(&nOneMore, 1), kTransportStatusTransmitOverflow);
  EXPECT_EQ(data.GetLastErrorText(),
            "CTransportData::StoreBytesForTransmission TransportStatusTransmitOverflow: "
            "m_nNumBytesWritten + nNumBytes - m_nNumBytesSentToUART=11+1-3=9 > m_nMaxTxQueueSize");
  // The latch stops both directions.
  EXPECT_EQ(data.GetBytesForTransmission(out.data(), 16, nCount), kTransportStatusTransmitOverflow);
  EXPECT_EQ(nCount, 0u);
}

TEST(TransmitRingTest, TakesInOrderAcrossTheWrap) {
  CTransportData data(8, 8);
  Bytes out(16);
  uint32_t nCount = 0;
  const Bytes a = Sequence(1, 6);
  const Bytes b = Sequence(20, 7);
  ASSERT_EQ(data.StoreBytesForTransmission(a.data(), 6), kOk);
  ASSERT_EQ(data.GetBytesForTransmission(out.data(), 16, nCount), kOk);
  ASSERT_EQ(Bytes(out.begin(), out.begin() + nCount), a);
  ASSERT_EQ(data.StoreBytesForTransmission(b.data(), 7), kOk);
  ASSERT_EQ(data.GetBytesForTransmission(out.data(), 16, nCount), kOk);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + nCount), b);
  EXPECT_EQ(data.GetBytesForTransmission(out.data(), 16, nCount), kOk);
  EXPECT_EQ(nCount, 0u);
}

TEST(TransportStatusTest, ReceiveAfterTransmitOverflowIsUnknownError) {
  CTransportData data(8, 8);
  const uint8_t nByte = 7;
  ASSERT_EQ(data.StoreReceivedBytes(&nByte, 1), kOk);
  const Bytes tooMany(9, 0);
  ASSERT_EQ(data.StoreBytesForTransmission(tooMany.data(), 9), kTransportStatusTransmitOverflow);
  uint8_t out = 0;
  uint32_t nCount = 9;
  EXPECT_EQ(ReceiveStatusText(data.ReadReceivedBytes(&out, 1, nCount, false)), "RxUnknownError");
  EXPECT_EQ(nCount, 0u);
  EXPECT_EQ(ReceiveStatusText(kOk), "");
  EXPECT_EQ(ReceiveStatusText(kRxOverflow), "RxOverflow");
}

TEST(TransportDataTest, CapacityThatIsNoPowerOfTwoGetsNoBufferAndOverflowsSafely) {
  CTransportData data(12, 8);
  EXPECT_FALSE(data.HasBuffers());
  const uint8_t nByte = 1;
  EXPECT_EQ(data.StoreReceivedBytes(&nByte, 1), kRxOverflow);
}

TEST(TransportDataTest, DeliverCallsCallbackInPiecesAfterStoring) {
  struct Seen {
    CTransportData* pData;
    std::vector<Bytes> pieces;
    bool bStoredFirst = true;
  } seen;
  CTransportData data(64, 8);
  seen.pData = &data;
  data.SetReceiveCallback(
      [](void* pContext, const uint8_t* pBytes, uint32_t nCount) {
        auto* pSeen = static_cast<Seen*>(pContext);
        pSeen->pieces.emplace_back(pBytes, pBytes + nCount);
        Bytes waiting(64);
        uint32_t nWaiting = 0;
        pSeen->pData->ReadReceivedBytes(waiting.data(), 64, nWaiting, true);
        pSeen->bStoredFirst = pSeen->bStoredFirst && nWaiting == 5;
      },
      &seen);
  const Bytes chunk = Sequence(1, 5);
  EXPECT_EQ(data.DeliverReceivedBytes(chunk.data(), 5, 2), kOk);
  EXPECT_EQ(seen.pieces, (std::vector<Bytes>{{1, 2}, {3, 4}, {5}}));
  EXPECT_TRUE(seen.bStoredFirst);
}

// ---- waiting for received bytes ----

constexpr uint32_t kLongWaitMs = 10000;

TEST(ReceiveWaitTest, StoreFromAnotherThreadWakesTheWaiterEarly) {
  CTransportData data(64, 8);
  std::thread producer([&data] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint8_t nByte = 0x42;
    data.StoreReceivedBytes(&nByte, 1);
  });
  const auto start = Clock::now();
  EXPECT_TRUE(data.WaitForReceivedBytes(kLongWaitMs));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLongWaitMs / 2));
  producer.join();
}

TEST(ReceiveWaitTest, TimesOutWithoutBytesAndReturnsAtOnceWithBytes) {
  CTransportData data(64, 8);
  const auto start = Clock::now();
  EXPECT_FALSE(data.WaitForReceivedBytes(100));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
  const uint8_t nByte = 1;
  data.StoreReceivedBytes(&nByte, 1);
  EXPECT_TRUE(data.WaitForReceivedBytes(0));
}

TEST(ReceiveWaitTest, EndOfReceptionReleasesTheWaiter) {
  CTransportData data(64, 8);
  std::thread stopper([&data] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    data.EndReceiveWaits();
  });
  const auto start = Clock::now();
  EXPECT_FALSE(data.WaitForReceivedBytes(kLongWaitMs));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLongWaitMs / 2));
  stopper.join();
}

TEST(ReceiveWaitTest, LatchedOverflowWakesTheWaiterSoReceiveCanReportIt) {
  CTransportData data(8, 8);
  std::thread producer([&data] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Bytes tooMany(8, 0);
    data.StoreReceivedBytes(tooMany.data(), 8);
  });
  EXPECT_TRUE(data.WaitForReceivedBytes(kLongWaitMs));
  producer.join();
  uint8_t out = 0;
  uint32_t nCount = 0;
  EXPECT_EQ(data.ReadReceivedBytes(&out, 1, nCount, false), kRxOverflow);
}

// A producer and a consumer at full speed: every byte arrives once, in order, and no store is
// lost between the consumer's check and its wait (a lost one would stall to the deadline).
TEST(ReceiveWaitTest, ProducerAndWaitingConsumerPassEveryByteInOrder) {
  constexpr uint32_t kTotal = 200000;
  CTransportData data(1u << 18, 8);  // room for everything: the wake-up is under test here
  std::thread producer([&data] {
    uint8_t arChunk[7];
    for (uint32_t nSent = 0; nSent < kTotal;) {
      const uint32_t n = std::min<uint32_t>(sizeof arChunk, kTotal - nSent);
      for (uint32_t i = 0; i < n; ++i) {
        arChunk[i] = static_cast<uint8_t>((nSent + i) * 31);
      }
      if (data.StoreReceivedBytes(arChunk, n) == kOk) {
        nSent += n;
      } else {
        ADD_FAILURE() << "overflow";
        return;
      }
    }
  });
  uint32_t nReceived = 0;
  bool bInOrder = true;
  uint8_t arBuffer[64];
  while (nReceived < kTotal) {
    if (!data.WaitForReceivedBytes(kLongWaitMs)) {
      ADD_FAILURE() << "wait timed out at " << nReceived;
      break;
    }
    uint32_t nCount = 0;
    ASSERT_EQ(data.ReadReceivedBytes(arBuffer, sizeof arBuffer, nCount, false), kOk);
    for (uint32_t i = 0; i < nCount; ++i) {
      bInOrder = bInOrder && arBuffer[i] == static_cast<uint8_t>((nReceived + i) * 31);
    }
    nReceived += nCount;
  }
  producer.join();
  EXPECT_TRUE(bInOrder);
}

}  // namespace
