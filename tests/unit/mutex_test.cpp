#include "platform/mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Lock on another thread; optionally release at once so the mutex is left as it was.
bool LockElsewhere(COSMutex& mutex, uint32_t nMilliseconds, bool bUnlockAfter = true) {
  return std::async(std::launch::async,
                    [&] {
                      const bool bLocked = mutex.Lock(nMilliseconds);
                      if (bLocked && bUnlockAfter) mutex.Unlock();
                      return bLocked;
                    })
      .get();
}

// A thread that takes the mutex and keeps it until told to let go.
class Holder {
 public:
  explicit Holder(COSMutex& mutex)
      : m_thread([this, &mutex] {
          m_lockedPromise.set_value(mutex.Lock(kLockWaitWithoutLimit));
          m_release.get_future().wait();
          mutex.Unlock();
        }) {}
  ~Holder() {
    if (m_thread.joinable()) Release();
  }
  bool WaitUntilLocked() { return m_locked.get(); }
  void Release() {
    m_release.set_value();
    m_thread.join();
  }

 private:
  std::promise<bool> m_lockedPromise;
  std::future<bool> m_locked = m_lockedPromise.get_future();
  std::promise<void> m_release;
  std::thread m_thread;
};

}  // namespace

TEST(Mutex, TimedLockFailsWhileHeldElsewhereAndSucceedsAfterRelease) {
  COSMutex mutex;
  Holder holder(mutex);
  ASSERT_TRUE(holder.WaitUntilLocked());

  EXPECT_FALSE(mutex.Lock(0));
  const auto start = Clock::now();
  EXPECT_FALSE(mutex.Lock(50));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50)) << "gave up before the limit";

  holder.Release();
  EXPECT_TRUE(mutex.Lock(50));
  EXPECT_FALSE(LockElsewhere(mutex, 0));
  mutex.Unlock();
  EXPECT_TRUE(LockElsewhere(mutex, 0));
}

TEST(Mutex, NoLimitWaitsUntilTheHolderReleases) {
  for (uint32_t nNoLimit : {kLockWaitWithoutLimit, 0xFFFFFFFFu}) {
    COSMutex mutex;
    ASSERT_TRUE(mutex.Lock(0));
    auto waiter = std::async(std::launch::async, [&] {
      const bool bLocked = mutex.Lock(nNoLimit);
      mutex.Unlock();
      return bLocked;
    });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout) << nNoLimit;
    mutex.Unlock();
    EXPECT_TRUE(waiter.get()) << nNoLimit;
  }
}

TEST(Mutex, TheHolderMayLockAgainAndMustUnlockAsOften) {
  COSMutex mutex;
  ASSERT_TRUE(mutex.Lock(0));
  ASSERT_TRUE(mutex.Lock(kLockWaitWithoutLimit)) << "the holder must not block on itself";
  mutex.Unlock();
  EXPECT_FALSE(LockElsewhere(mutex, 0)) << "still held once";
  mutex.Unlock();
  EXPECT_TRUE(LockElsewhere(mutex, 0));
}

TEST(Mutex, UnlockFromAThreadThatDoesNotHoldItIsIgnored) {
  COSMutex mutex;
  ASSERT_TRUE(mutex.Lock(0));
  std::async(std::launch::async, [&] { mutex.Unlock(); }).get();
  EXPECT_FALSE(LockElsewhere(mutex, 0));
  mutex.Unlock();
  EXPECT_TRUE(LockElsewhere(mutex, 0));
  mutex.Unlock();  // not held by anyone now: ignored as well
  EXPECT_TRUE(LockElsewhere(mutex, 0));
}

// Plain counters guarded only by the mutex; a lock that lets two threads in loses increments
// (and the thread sanitizer build reports the race).
TEST(Mutex, ExcludesOtherThreads) {
  constexpr int kIncrementsPerThread = 20000;
  COSMutex mutex;
  int nCounter = 0;
  auto work = [&] {
    for (int i = 0; i < kIncrementsPerThread; ++i) {
      ASSERT_TRUE(mutex.Lock(kLockWaitWithoutLimit));
      nCounter = nCounter + 1;
      mutex.Unlock();
    }
  };
  std::thread other(work);
  work();
  other.join();
  EXPECT_EQ(nCounter, 2 * kIncrementsPerThread);
}
