#include "platform/execution_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <system_error>
#include <thread>

// State the running thread writes. Held by the thread object and by the thread itself, so a
// thread let go by the destructor still has somewhere to put its exit value and final state.
struct COSExecutionThread::Shared {
  std::atomic<int32_t> nState{kThreadCreated};
  std::atomic<uint32_t> nExitValue{0};
  // Written by the new thread before Start returns and before the entry function runs; read
  // afterwards by the creator and the entry function only.
  uint32_t nThreadId = 0;
  std::string description;
};

struct COSExecutionThread::Handle {
  std::thread thread;
};

namespace {

// Room of the description text.
constexpr size_t kDescriptionSize = 64;

uint32_t CurrentKernelThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

}  // namespace

COSExecutionThread::COSExecutionThread() : m_pShared(std::make_shared<Shared>()) {}

COSExecutionThread::COSExecutionThread(ThreadEntryFunction pEntry, void* pUser)
    : m_pEntry(pEntry), m_pUser(pUser), m_pShared(std::make_shared<Shared>()) {}

COSExecutionThread::~COSExecutionThread() {
  // A joinable std::thread must not be destroyed; letting it go keeps the promise not to wait.
  if (m_pHandle && m_pHandle->thread.joinable()) m_pHandle->thread.detach();
}

int COSExecutionThread::Start() {
  if (m_pEntry == nullptr) return -2;
  if (m_pHandle) return -1;

  Shared& shared = *m_pShared;
  shared.nExitValue.store(0);
  shared.nThreadId = 0;
  shared.description.clear();
  // Running is set before the thread exists: a short entry function may end before the OS call
  // returns here, and its "finished" must not be overwritten afterwards.
  shared.nState.store(kThreadRunning);

  std::promise<void> started;
  std::future<void> startedSignal = started.get_future();
  auto run = [pShared = m_pShared, pEntry = m_pEntry, pThread = this, started = std::move(started)]() mutable {
    pShared->nThreadId = CurrentKernelThreadId();
    char text[kDescriptionSize];
    std::snprintf(text, sizeof text, "POSIX thread id %u", pShared->nThreadId);
    pShared->description = text;
    started.set_value();
    const uint32_t nExitValue = pEntry(pThread);
    // From here on only the shared state is touched: the thread object may be gone.
    pShared->nExitValue.store(nExitValue);
    pShared->nState.store(kThreadFinished);
  };

  auto pHandle = std::make_unique<Handle>();
  try {
    pHandle->thread = std::thread(std::move(run));
  } catch (const std::system_error&) {
    shared.nState.store(kThreadStartFailed);
    return -1;
  }
  m_pHandle = std::move(pHandle);
  // The id is known only on the new thread; waiting for it is bounded by the scheduler.
  startedSignal.wait();
  return 0;
}

int COSExecutionThread::Join() {
  // Checked first and only through what the thread wrote itself: the handle is the creator's.
  if (m_pShared->nThreadId == CurrentKernelThreadId()) return -1;
  if (!m_pHandle) return -2;
  // Only a running thread is marked as being joined; one that has finished stays finished.
  int32_t nExpected = kThreadRunning;
  m_pShared->nState.compare_exchange_strong(nExpected, kThreadBeingJoined);
  m_pHandle->thread.join();
  m_pHandle.reset();
  return 0;
}

ThreadState COSExecutionThread::GetState() const { return static_cast<ThreadState>(m_pShared->nState.load()); }

uint32_t COSExecutionThread::GetExitValue() const { return m_pShared->nExitValue.load(); }

std::string COSExecutionThread::GetDescription() const { return m_pShared->description; }

uint32_t COSExecutionThread::GetThreadId() const { return m_pShared->nThreadId; }
