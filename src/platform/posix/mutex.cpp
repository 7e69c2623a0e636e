#include "platform/mutex.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Built from a plain mutex and a condition variable rather than std::timed_mutex: the holder may
// lock again (as the OS mutexes of the original platform allow), a release by another thread can
// be refused, and the thread sanitizer sees every timed wait (it does not see the clock-based
// lock call that std::timed_mutex uses for timed attempts).
struct COSMutex::Impl {
  std::mutex guard;  // protects the fields below
  std::condition_variable released;
  std::thread::id owner;
  uint32_t nDepth = 0;  // 0 when free
};

COSMutex::COSMutex() : m_pImpl(std::make_unique<Impl>()) {}

COSMutex::~COSMutex() = default;

bool COSMutex::Lock(uint32_t nMilliseconds) {
  Impl& impl = *m_pImpl;
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(impl.guard);
  if (impl.nDepth > 0 && impl.owner == self) {
    if (impl.nDepth == UINT32_MAX) return false;
    ++impl.nDepth;
    return true;
  }
  auto isFree = [&impl] { return impl.nDepth == 0; };
  if (nMilliseconds >= kLockWaitWithoutLimit) {
    impl.released.wait(lock, isFree);
  } else if (!impl.released.wait_for(lock, std::chrono::milliseconds(nMilliseconds), isFree)) {
    return false;
  }
  impl.owner = self;
  impl.nDepth = 1;
  return true;
}

void COSMutex::Unlock() {
  Impl& impl = *m_pImpl;
  {
    std::lock_guard<std::mutex> lock(impl.guard);
    if (impl.nDepth == 0 || impl.owner != std::this_thread::get_id()) return;
    if (--impl.nDepth > 0) return;
    impl.owner = std::thread::id();
  }
  impl.released.notify_one();
}
