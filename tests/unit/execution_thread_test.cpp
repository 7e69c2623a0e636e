#include "platform/execution_thread.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

uint32_t KernelThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

// Fires when the current thread has fully ended, i.e. after everything the thread object's own
// code does once the entry function has returned; so a test can wait for that.
class ThreadExitWatch {
 public:
  ThreadExitWatch() : m_pPromise(std::make_shared<std::promise<void>>()), m_done(m_pPromise->get_future()) {}
  void ArmOnCurrentThread() {
    struct Notifier {
      std::shared_ptr<std::promise<void>> pPromise;
      ~Notifier() {
        if (pPromise) pPromise->set_value();
      }
    };
    thread_local Notifier notifier;
    notifier.pPromise = m_pPromise;
  }
  void Wait() { m_done.wait(); }

 private:
  std::shared_ptr<std::promise<void>> m_pPromise;
  std::future<void> m_done;
};

// What the entry function sees and does; handed over as the thread's user pointer.
struct Probe {
  std::mutex mutex;
  std::condition_variable changed;
  bool bEntered = false;
  bool bOpen = false;
  COSExecutionThread* pSeenThread = nullptr;
  uint32_t nSeenThreadId = 0;
  uint32_t nExitValue = 0;
  int nSelfJoinResult = 0;
  bool bJoinItself = false;
  ThreadExitWatch exitWatch;

  void WaitUntilEntered() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return bEntered; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex);
    bOpen = true;
    changed.notify_all();
  }
};

// Records what it was given, then waits until the test opens the gate; after that it no longer
// touches the thread object, which may be gone by then.
uint32_t GatedEntry(COSExecutionThread* pThread) {
  Probe& probe = *static_cast<Probe*>(pThread->GetUserPointer());
  probe.exitWatch.ArmOnCurrentThread();
  const int nSelfJoin = probe.bJoinItself ? pThread->Join() : 0;
  std::unique_lock<std::mutex> lock(probe.mutex);
  probe.pSeenThread = pThread;
  probe.nSeenThreadId = KernelThreadId();
  probe.nSelfJoinResult = nSelfJoin;
  probe.bEntered = true;
  probe.changed.notify_all();
  probe.changed.wait(lock, [&probe] { return probe.bOpen; });
  return probe.nExitValue;
}

uint32_t QuickEntry(COSExecutionThread* pThread) {
  Probe& probe = *static_cast<Probe*>(pThread->GetUserPointer());
  probe.exitWatch.ArmOnCurrentThread();
  return probe.nExitValue;
}

// Waits for a state that no condition announces: the creator blocked inside Join.
bool WaitForState(const COSExecutionThread& thread, ThreadState state) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (thread.GetState() != state) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

TEST(ExecutionThread, WithoutEntryFunctionNothingStartsAndNothingJoins) {
  COSExecutionThread thread;
  EXPECT_EQ(thread.Join(), -2);
  EXPECT_EQ(thread.Start(), -2);
  EXPECT_EQ(thread.GetState(), kThreadCreated);
  EXPECT_EQ(thread.GetThreadId(), 0u);
  EXPECT_EQ(thread.GetDescription(), "");
  EXPECT_EQ(thread.Join(), -2);
}

TEST(ExecutionThread, JoinBeforeStartFails) {
  Probe probe;
  COSExecutionThread thread(QuickEntry, &probe);
  EXPECT_EQ(thread.Join(), -2);
  EXPECT_EQ(thread.GetState(), kThreadCreated);
}

TEST(ExecutionThread, RunsEntryOnItsOwnThreadAndKeepsTheExitValue) {
  Probe probe;
  probe.nExitValue = 0xDEADBEEFu;
  COSExecutionThread thread;
  thread.SetEntryFunction(GatedEntry);
  thread.SetUserPointer(&probe);
  ASSERT_EQ(thread.Start(), 0);
  probe.WaitUntilEntered();

  EXPECT_EQ(thread.GetState(), kThreadRunning);
  EXPECT_EQ(probe.pSeenThread, &thread);
  EXPECT_NE(probe.nSeenThreadId, KernelThreadId());
  EXPECT_EQ(thread.GetThreadId(), probe.nSeenThreadId);
  EXPECT_EQ(thread.GetDescription(), "POSIX thread id " + std::to_string(probe.nSeenThreadId));
  EXPECT_EQ(thread.Start(), -1) << "a second thread while one is held";
  EXPECT_EQ(thread.GetState(), kThreadRunning);

  probe.Open();
  EXPECT_EQ(thread.Join(), 0);
  EXPECT_EQ(thread.GetState(), kThreadFinished);
  EXPECT_EQ(thread.GetExitValue(), 0xDEADBEEFu);
  EXPECT_EQ(thread.Join(), -2) << "the handle is gone after a join";
}

TEST(ExecutionThread, StateIsBeingJoinedWhileTheCreatorWaits) {
  Probe probe;
  COSExecutionThread thread(GatedEntry, &probe);
  ASSERT_EQ(thread.Start(), 0);
  probe.WaitUntilEntered();
  std::thread opener([&] {
    EXPECT_TRUE(WaitForState(thread, kThreadBeingJoined));
    probe.Open();
  });
  EXPECT_EQ(thread.Join(), 0);
  opener.join();
  EXPECT_EQ(thread.GetState(), kThreadFinished);
}

// A thread that is over before its creator looks must read as finished, not as running (Start)
// or being joined (Join).
TEST(ExecutionThread, AThreadThatEndedEarlyStaysFinished) {
  Probe probe;
  probe.nExitValue = 7;
  COSExecutionThread thread(QuickEntry, &probe);
  ASSERT_EQ(thread.Start(), 0);
  probe.exitWatch.Wait();
  EXPECT_EQ(thread.GetState(), kThreadFinished);
  EXPECT_EQ(thread.Join(), 0);
  EXPECT_EQ(thread.GetState(), kThreadFinished);
  EXPECT_EQ(thread.GetExitValue(), 7u);
}

TEST(ExecutionThread, CanBeStartedAgainAfterAJoin) {
  Probe first;
  first.nExitValue = 1;
  COSExecutionThread thread(QuickEntry, &first);
  ASSERT_EQ(thread.Start(), 0);
  ASSERT_EQ(thread.Join(), 0);

  Probe second;
  second.nExitValue = 2;
  thread.SetUserPointer(&second);
  ASSERT_EQ(thread.Start(), 0);
  ASSERT_EQ(thread.Join(), 0);
  EXPECT_EQ(thread.GetExitValue(), 2u);
  EXPECT_EQ(thread.GetState(), kThreadFinished);
}

TEST(ExecutionThread, JoinFromTheThreadItselfIsRefused) {
  Probe probe;
  probe.bJoinItself = true;
  COSExecutionThread thread(GatedEntry, &probe);
  ASSERT_EQ(thread.Start(), 0);
  probe.WaitUntilEntered();
  EXPECT_EQ(probe.nSelfJoinResult, -1);
  probe.Open();
  EXPECT_EQ(thread.Join(), 0);
}

// The destructor must return while the thread still runs, and the thread must end without
// touching the destroyed object (the sanitizer builds catch it if it does).
TEST(ExecutionThread, DestroyingARunningThreadObjectDoesNotWait) {
  Probe probe;
  auto pThread = std::make_unique<COSExecutionThread>(GatedEntry, &probe);
  ASSERT_EQ(pThread->Start(), 0);
  probe.WaitUntilEntered();
  pThread.reset();
  probe.Open();
  probe.exitWatch.Wait();
}
