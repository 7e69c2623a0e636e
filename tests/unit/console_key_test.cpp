#include "platform/console_key.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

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

}  // namespace
