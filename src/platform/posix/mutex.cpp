#include "platform/mutex.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

struct COSMutex::Impl {
  std::timed_mutex mutex;
  // The holder, so that it may lock again and so that others cannot unlock. Only the holder
  // writes its own id here, so a thread comparing with its own id needs no stronger ordering.
  std::atomic<std::thread::id> owner{};
  uint32_t nDepth = 0;  // touched by the holder only
};

COSMutex::COSMutex() : m_pImpl(std::make_unique<Impl>()) {}

COSMutex::~COSMutex() = default;

bool COSMutex::Lock(uint32_t nMilliseconds) {
  Impl& impl = *m_pImpl;
  const std::thread::id self = std::this_thread::get_id();
  if (impl.owner.load(std::memory_order_relaxed) == self) {
    // The holder locking again succeeds at once, as the OS mutexes of the original platform do.
    if (impl.nDepth == UINT32_MAX) return false;
    ++impl.nDepth;
    return true;
  }
  bool bAcquired = false;
  if (nMilliseconds >= kLockWaitWithoutLimit) {
    impl.mutex.lock();
    bAcquired = true;
  } else if (nMilliseconds == 0) {
    bAcquired = impl.mutex.try_lock();
  } else {
    bAcquired = impl.mutex.try_lock_for(std::chrono::milliseconds(nMilliseconds));
  }
  if (!bAcquired) return false;
  impl.owner.store(self, std::memory_order_relaxed);
  impl.nDepth = 1;
  return true;
}

void COSMutex::Unlock() {
  Impl& impl = *m_pImpl;
  // Unlocking a mutex one does not hold is undefined for std::timed_mutex; refuse it.
  if (impl.owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
  if (--impl.nDepth > 0) return;
  impl.owner.store(std::thread::id(), std::memory_order_relaxed);
  impl.mutex.unlock();
}
