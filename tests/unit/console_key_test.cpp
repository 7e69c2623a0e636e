#include "platform/console_key.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/interrupt_signal.h"
#include "pty_pair.h"

namespace {

TEST(ConsoleKey, PipeGivesOneCharacterPerCallThenEndOfInput) {
  int arPipe[2];
  ASSERT_EQ(pipe(arPipe), 0);
  ASSERT_EQ(write(arPipe[1], "ab\n", 3), 3);
  close(arPipe[1]);
  EXPECT_EQ(ReadConsoleKey(arPipe[0]), 'a');
  EXPECT_EQ(ReadConsoleKey(arPipe[0]), 'b');
  EXPECT_EQ(ReadConsoleKey(arPipe[0]), '\n');
  EXPECT_EQ(ReadConsoleKey(arPipe[0]), -1);
  close(arPipe[0]);
}

// On a terminal the key counts without Enter and is not echoed, and the terminal is left as it was.
TEST(ConsoleKey, TerminalKeyCountsAtOnceWithoutEcho) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  const int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(fd, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);

  auto key = std::async(std::launch::async, [fd] { return ReadConsoleKey(fd); });
  // The line discipline echoes a key when it arrives, so press it once the reader is waiting.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  termios waiting{};
  while (tcgetattr(fd, &waiting) == 0 && (waiting.c_lflag & ICANON) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(pty.Send({'x'}));
  if (key.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
    pty.Send({'\n'});  // a canonical read waits for the line; let it go before failing
    FAIL() << "the key was not taken without Enter";
  }
  EXPECT_EQ(key.get(), 'x');
  EXPECT_TRUE(pty.ReceiveBytes(1, 100).empty()) << "the key was echoed";

  termios after{};
  ASSERT_EQ(tcgetattr(fd, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  close(fd);
}

// Without a stop request the interruptible read is the same read.
TEST(ConsoleKey, TheInterruptibleReadGivesKeysAndEndOfInputAlike) {
  int arPipe[2];
  ASSERT_EQ(pipe(arPipe), 0);
  ASSERT_EQ(write(arPipe[1], "k", 1), 1);
  close(arPipe[1]);
  EXPECT_EQ(ReadConsoleKeyOrInterrupt(arPipe[0]), 'k');
  EXPECT_EQ(ReadConsoleKeyOrInterrupt(arPipe[0]), -1);
  close(arPipe[0]);
}

// Exit codes of the child below; each names what failed.
constexpr int kKeyNotGivenUp = 10;
constexpr int kTerminalNotRestored = 11;
constexpr int kNoTerminal = 12;

// A terminal nobody types on: the read waits in raw mode until a stop request, then gives up with
// the terminal as it was, and a later call gives up at once.
void StopRequestEndsTheWaitForAKey() {
  PtyPair pty;
  const int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios before{};
  if (!pty.Ok() || fd < 0 || tcgetattr(fd, &before) != 0) {
    _exit(kNoTerminal);
  }
  InstallInterruptHandlers();
  std::thread sender([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(getpid(), SIGINT);
  });
  const int nKey = ReadConsoleKeyOrInterrupt(fd);
  sender.join();
  if (nKey != kConsoleKeyInterrupted || ReadConsoleKeyOrInterrupt(fd) != kConsoleKeyInterrupted) {
    _exit(kKeyNotGivenUp);
  }
  termios after{};
  if (tcgetattr(fd, &after) != 0 || after.c_lflag != before.c_lflag) {
    _exit(kTerminalNotRestored);
  }
  _exit(0);
}

TEST(ConsoleKey, AStopRequestEndsTheWaitForAKeyWithTheTerminalRestored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StopRequestEndsTheWaitForAKey(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
