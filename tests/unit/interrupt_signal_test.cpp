// The stop requests of the OS layer: first request recorded and waking waiters and the callback,
// second request ending the process with its code. Each case that installs the handlers or
// raises a signal runs in a child process of its own (a death test), so they cannot meet.
#include "platform/interrupt_signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Exit codes for the checks inside a child; each names what failed.
constexpr int kNotInstalled = 10;
constexpr int kWokeWithoutRequest = 11;
constexpr int kNotWoken = 12;
constexpr int kWrongKind = 13;
constexpr int kCallbackMissing = 14;
constexpr int kCallbackOnCaller = 15;
constexpr int kTooSlow = 16;

class InterruptSignalTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(InterruptSignalTest, ExitCodesAreThoseAShellReportsForTheSignal) {
  EXPECT_EQ(InterruptExitCode(InterruptKind::kNone), 0);
  EXPECT_EQ(InterruptExitCode(InterruptKind::kInterrupt), 130);
  EXPECT_EQ(InterruptExitCode(InterruptKind::kTerminate), 143);
}

// The first request from another thread wakes a waiter at once, and is only recorded.
void FirstRequestWakesTheWaiter(int nSignal, InterruptKind eExpected) {
  if (!InstallInterruptHandlers() || !InstallInterruptHandlers()) {
    _exit(kNotInstalled);
  }
  if (WaitForInterrupt(20) || InterruptRequested() != InterruptKind::kNone) {
    _exit(kWokeWithoutRequest);
  }
  const auto start = Clock::now();
  std::thread sender([nSignal] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(getpid(), nSignal);
  });
  const bool bWoken = WaitForInterrupt(10000);
  sender.join();
  if (!bWoken) {
    _exit(kNotWoken);
  }
  if (Clock::now() - start > std::chrono::seconds(5)) {
    _exit(kTooSlow);
  }
  if (InterruptRequested() != eExpected || !WaitForInterrupt(0)) {
    _exit(kWrongKind);
  }
  _exit(InterruptExitCode(InterruptRequested()));
}

TEST_F(InterruptSignalTest, TheFirstRequestIsRecordedAndWakesAWaiter) {
  EXPECT_EXIT(FirstRequestWakesTheWaiter(SIGINT, InterruptKind::kInterrupt), ::testing::ExitedWithCode(130), "");
  EXPECT_EXIT(FirstRequestWakesTheWaiter(SIGTERM, InterruptKind::kTerminate), ::testing::ExitedWithCode(143), "");
}

// A second request ends the process with its own code, whatever the first was.
void TwoRequests(int nFirst, int nSecond) {
  InstallInterruptHandlers();
  raise(nFirst);
  if (InterruptRequested() == InterruptKind::kNone) {
    _exit(kNotWoken);
  }
  raise(nSecond);
  _exit(0);  // not reached: the second request ends the process
}

TEST_F(InterruptSignalTest, ASecondRequestEndsTheProcessAtOnceWithItsCode) {
  EXPECT_EXIT(TwoRequests(SIGINT, SIGINT), ::testing::ExitedWithCode(130), "");
  EXPECT_EXIT(TwoRequests(SIGINT, SIGTERM), ::testing::ExitedWithCode(143), "");
  EXPECT_EXIT(TwoRequests(SIGTERM, SIGINT), ::testing::ExitedWithCode(130), "");
}

void CallbackRunsOnAThreadOfItsOwn() {
  InstallInterruptHandlers();
  std::promise<std::pair<InterruptKind, std::thread::id>> called;
  std::future<std::pair<InterruptKind, std::thread::id>> result = called.get_future();
  SetInterruptCallback([](InterruptKind) { _exit(kWrongKind); });  // replaced before it can run
  SetInterruptCallback([&called](InterruptKind eKind) { called.set_value({eKind, std::this_thread::get_id()}); });
  raise(SIGTERM);
  if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    _exit(kCallbackMissing);
  }
  const auto [eKind, threadId] = result.get();
  if (threadId == std::this_thread::get_id()) {
    _exit(kCallbackOnCaller);
  }
  _exit(InterruptExitCode(eKind));
}

TEST_F(InterruptSignalTest, TheCallbackRunsOnceOnANormalThread) {
  EXPECT_EXIT(CallbackRunsOnAThreadOfItsOwn(), ::testing::ExitedWithCode(143), "");
}

TEST_F(InterruptSignalTest, WithoutHandlersTheWaitIsAPauseToItsDeadline) {
  // This process never installs the handlers: the wait takes its whole time and reports none.
  const auto start = Clock::now();
  EXPECT_FALSE(WaitForInterrupt(30));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_EQ(InterruptRequested(), InterruptKind::kNone);
}

}  // namespace
