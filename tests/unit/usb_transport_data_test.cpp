/*
 * Checks CUSBTransportData, the state that USB reader threads and the receiving side share. That
 * state is a receive ring filled under a receive lock whose wait is bounded, a callback run after
 * each store, a stop signal, and a count of running readers. Readers announce themselves with
 * ReaderStarting and leave with ReaderEnded, whose flag says whether the device was found gone.
 * Waiters on received bytes are released by a stop, or once a gone device has been seen and every
 * reader has ended. Tests use std::async to hold or contend for the lock from a second thread and
 * time it against steady_clock.
 */
#include "transport/usb_transport_data.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Far longer than any waiter here should block, so a release that happens at once stands out well
// under the 1000 ms checks.
constexpr uint32_t kGenerousMs = 5000;

// What the callback saw: its chunk, and what the ring held at that moment.
struct CallbackSeen {
  CUSBTransportData* pData = nullptr;
  Bytes chunk;
  Bytes ringThen;

  // Runs as the receive callback: it keeps the chunk it was given and reads the ring at that
  // moment, so the test can tell whether the store came before the call.
  static void Record(void* pContext, const uint8_t* pBytes, uint32_t nCount) {
    auto* pSeen = static_cast<CallbackSeen*>(pContext);
    pSeen->chunk.assign(pBytes, pBytes + nCount);
    uint8_t arBuffer[16];
    uint32_t nGot = 0;
    pSeen->pData->ReadReceivedBytes(arBuffer, sizeof arBuffer, nGot, true);
    pSeen->ringThen.assign(arBuffer, arBuffer + nGot);
  }
};

// Drains up to 64 bytes with the last argument false, enough for every chunk these tests store;
// nGot says how many came.
Bytes ReadAll(CUSBTransportData& data) {
  uint8_t arBuffer[64];
  uint32_t nGot = 0;
  data.ReadReceivedBytes(arBuffer, sizeof arBuffer, nGot, false);
  return Bytes(arBuffer, arBuffer + nGot);
}

TEST(UsbTransportDataTest, CapacitiesOfTheUsbConnection) {
  CUSBTransportData data;
  EXPECT_TRUE(data.HasBuffers());
  // The receive side gets 131072 bytes, twice the 65536 of the transmit side.
  EXPECT_EQ(data.GetReceiveCapacity(), 131072u);
  EXPECT_EQ(data.GetTransmitCapacity(), 65536u);
}

TEST(UsbTransportDataTest, CallbackRunsAfterTheStoreWithTheLockGivenBack) {
  CUSBTransportData data;
  CallbackSeen seen;
  seen.pData = &data;
  data.SetReceiveCallback(&CallbackSeen::Record, &seen);
  const Bytes chunk = {0x0E, 0x04, 0x01};
  // The store runs the callback before returning, so seen already holds the chunk and a ring that
  // contains it.
  ASSERT_TRUE(data.StoreUnderReceiveLock(chunk.data(), 3));
  EXPECT_EQ(seen.chunk, chunk);
  EXPECT_EQ(seen.ringThen, chunk);
  // Taken from another thread: the store gave the lock back before the callback ran.
  EXPECT_TRUE(std::async(std::launch::async, [&] {
                // A zero wait succeeds only if the store gave the lock back before returning.
                bool bTaken = data.TakeReceiveLock(0);
                if (bTaken) data.GiveReceiveLock();
                return bTaken;
              }).get());
}

TEST(UsbTransportDataTest, ChunkIsDroppedWhenTheLockIsHeldBeyondItsWait) {
  CUSBTransportData data;
  // The test holds the lock, so the store on the other thread can only wait for it.
  ASSERT_TRUE(data.TakeReceiveLock(0));
  const Bytes chunk = {1, 2, 3};
  const auto start = Clock::now();
  auto stored = std::async(std::launch::async, [&] { return data.StoreUnderReceiveLock(chunk.data(), 3); });
  EXPECT_FALSE(stored.get());
  // The store waited at least kReceiveLockWaitMs before giving up, and the dropped chunk never
  // reached the ring.
  EXPECT_GE(Clock::now() - start, milliseconds(CUSBTransportData::kReceiveLockWaitMs));
  EXPECT_TRUE(ReadAll(data).empty());
  data.GiveReceiveLock();
  // Held briefly, the lock only delays the store.
  ASSERT_TRUE(data.TakeReceiveLock(0));
  stored = std::async(std::launch::async, [&] { return data.StoreUnderReceiveLock(chunk.data(), 3); });
  // After 50 ms the store is still waiting; giving the lock back lets it finish, and the chunk is
  // then readable.
  EXPECT_EQ(stored.wait_for(milliseconds(50)), std::future_status::timeout);
  data.GiveReceiveLock();
  EXPECT_TRUE(stored.get());
  EXPECT_EQ(ReadAll(data), chunk);
}

TEST(UsbTransportDataTest, StopReleasesEveryWaiterAndReadersAreCounted) {
  CUSBTransportData data;
  // Two readers are counted, so the readers-ended wait below needs two ReaderEnded calls.
  data.ReaderStarting();
  data.ReaderStarting();
  auto stopWait = std::async(std::launch::async, [&] { return data.WaitForStop(kGenerousMs); });
  auto receiveWait = std::async(std::launch::async, [&] { return data.WaitForReceivedBytes(kGenerousMs); });
  const auto start = Clock::now();
  // One stop signal releases both waiters: the stop wait reports true and the receive wait false,
  // each long before kGenerousMs.
  data.SignalStop();
  EXPECT_TRUE(stopWait.get());
  EXPECT_FALSE(receiveWait.get());
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
  EXPECT_TRUE(data.IsStopping());

  // WaitForReadersEnded takes an absolute deadline and returns false when it passes with readers
  // still counted.
  EXPECT_FALSE(data.WaitForReadersEnded(Clock::now() + milliseconds(20)));
  data.ReaderEnded(false);
  EXPECT_FALSE(data.WaitForReadersEnded(Clock::now() + milliseconds(20)));
  data.ReaderEnded(false);
  // With the count at zero it succeeds even though the deadline has already been reached.
  EXPECT_TRUE(data.WaitForReadersEnded(Clock::now()));
}

TEST(UsbTransportDataTest, AReaderThatFoundTheDeviceGoneReleasesReceiveWaiters) {
  CUSBTransportData data;
  data.ReaderStarting();
  auto receiveWait = std::async(std::launch::async, [&] { return data.WaitForReceivedBytes(kGenerousMs); });
  const auto start = Clock::now();
  // The only reader ended with the device gone, so the receive waiter gets false at once, yet no
  // stop was signalled.
  data.ReaderEnded(true);
  EXPECT_FALSE(receiveWait.get());
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
  EXPECT_FALSE(data.IsStopping());
}

// The device's last reply may come through the other pipe's reader after the first reader saw
// the device gone: the waiter must still get it, and be released only when both readers ended.
TEST(UsbTransportDataTest, WaitersGetTheOtherReadersLastBytesBeforeTheyAreReleased) {
  CUSBTransportData data;
  data.ReaderStarting();
  data.ReaderStarting();
  data.ReaderEnded(true);
  auto receiveWait = std::async(std::launch::async, [&] { return data.WaitForReceivedBytes(kGenerousMs); });
  // One reader is still running, so the waiter keeps waiting even though the other found the
  // device gone.
  EXPECT_EQ(receiveWait.wait_for(milliseconds(50)), std::future_status::timeout);
  const uint8_t arReply[] = {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
  ASSERT_TRUE(data.StoreUnderReceiveLock(arReply, sizeof arReply));
  // The stored reply wakes the waiter with true, and all six bytes can be read back.
  EXPECT_TRUE(receiveWait.get());
  uint8_t arBuffer[sizeof arReply] = {};
  uint32_t nCount = 0;
  data.ReadReceivedBytes(arBuffer, sizeof arBuffer, nCount, false);
  EXPECT_EQ(nCount, sizeof arReply);

  // Both readers have now ended and the ring is empty, so the next wait returns false at once
  // instead of after 5 s.
  data.ReaderEnded(false);
  const auto start = Clock::now();
  EXPECT_FALSE(data.WaitForReceivedBytes(kGenerousMs));
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
}

}  // namespace
