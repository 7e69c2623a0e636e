// The chipsim program on a real pseudo-terminal: the port it prints, the replies on the wire,
// line-speed following, pacing, the program mode, unplugging, the dump and the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "chipsim_process.h"

namespace {

using chipsim_test::Bytes;
using chipsim_test::CChipsimProcess;
using chipsim_test::OpenHostPort;
using chipsim_test::ReadFor;
using chipsim_test::SendAll;
using chipsim_test::SetHostSpeed;

// Upper bound for each expected reply; ReadFor returns early once the count is reached.
constexpr int kReplyTimeoutMs = 2000;
// How long a silent chip is listened to before the test believes it will not answer.
constexpr int kSilenceMs = 200;

// Each reply is compared byte for byte, and its size doubles as the byte count handed to ReadFor.
const Bytes kHciReset = {0x01, 0x03, 0x0C, 0x00};
const Bytes kHciResetReply = {0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
const Bytes kWriteRam = {0x01, 0x4C, 0xFC, 0x08, 0x00, 0x00, 0x20, 0x00, 0x0A, 0x0B, 0x0C, 0x0D};
const Bytes kWriteRamReply = {0x04, 0x0E, 0x04, 0x01, 0x4C, 0xFC, 0x00};
const Bytes kReadRam = {0x01, 0x4D, 0xFC, 0x05, 0x00, 0x00, 0x20, 0x00, 0x05};
const Bytes kReadRamReply = {0x04, 0x0E, 0x09, 0x01, 0x4D, 0xFC, 0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0xFF};
const Bytes kLaunchRam = {0x01, 0x4E, 0xFC, 0x04, 0x00, 0x00, 0x20, 0x00};
// Update Baud Rate to 3000000 (0x002DC6C0).
const Bytes kUpdateBaudRate = {0x01, 0x18, 0xFC, 0x06, 0x00, 0x00, 0xC0, 0xC6, 0x2D, 0x00};
const Bytes kUpdateBaudRateReply = {0x04, 0x0E, 0x04, 0x01, 0x18, 0xFC, 0x00};

std::string ReadFile(const std::string& strPath) {
  std::ifstream file(strPath);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Each test gets its own temporary directory; TearDown removes only dump.txt and log.txt before
// rmdir, so any other file left there keeps the directory.
class ChipsimProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char szTemplate[] = "/tmp/chipsim_test_XXXXXX";
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    m_strDir = szTemplate;
  }
  // m_chipsim is destroyed after TearDown, and its destructor kills and reaps a chipsim still
  // running.
  void TearDown() override {
    if (m_hostFd >= 0) {
      close(m_hostFd);
    }
    std::remove(Path("dump.txt").c_str());
    std::remove(Path("log.txt").c_str());
    rmdir(m_strDir.c_str());
  }
  std::string Path(const char* szName) const { return m_strDir + "/" + szName; }

  // Starts chipsim and opens its port as a host at nSpeed.
  void StartAndOpen(const std::vector<std::string>& arArgs, speed_t nSpeed = B115200) {
    ASSERT_TRUE(m_chipsim.Start(FW_CHIPSIM_PATH, arArgs));
    m_strPort = m_chipsim.ReadPort();
    // When no port line arrives, chipsim's error output is shown to explain why.
    ASSERT_FALSE(m_strPort.empty()) << m_chipsim.ErrorOutput();
    m_hostFd = OpenHostPort(m_strPort, nSpeed);
    ASSERT_GE(m_hostFd, 0);
  }

  // EXPECT instead of ASSERT lets the helper return a value; on a timeout the reply comes back
  // short and the caller's comparison shows the bytes that did arrive.
  Bytes Exchange(const Bytes& arCommand, size_t nReplyBytes, int nTimeoutMs = kReplyTimeoutMs) {
    EXPECT_TRUE(SendAll(m_hostFd, arCommand));
    return ReadFor(m_hostFd, nReplyBytes, nTimeoutMs);
  }

  std::string m_strDir;
  CChipsimProcess m_chipsim;
  std::string m_strPort;
  int m_hostFd = -1;
};

TEST_F(ChipsimProgram, AnswersOnThePrintedPortAndDumpsAndLogsAtTheEnd) {
  StartAndOpen({"--dump", Path("dump.txt"), "--log", Path("log.txt")});
  // rfind with position 0 only matches at the start, so this checks that the path begins with
  // /dev/.
  EXPECT_EQ(m_strPort.rfind("/dev/", 0), 0u) << m_strPort;
  EXPECT_EQ(Exchange(kHciReset, kHciResetReply.size()), kHciResetReply);
  EXPECT_EQ(Exchange(kWriteRam, kWriteRamReply.size()), kWriteRamReply);
  EXPECT_EQ(Exchange(kReadRam, kReadRamReply.size()), kReadRamReply);
  // Only the length of the launch reply is checked, not its bytes.
  EXPECT_EQ(Exchange(kLaunchRam, 7).size(), 7u);
  m_chipsim.Signal(SIGINT);
  EXPECT_EQ(m_chipsim.Wait(), 0);
  // The dump and the log are compared only after Wait, since chipsim writes them as it ends.
  EXPECT_EQ(ReadFile(Path("dump.txt")), "REGION 0x00200000 4 0A0B0C0D\nLAUNCH 0x00200000\n");
  EXPECT_EQ(ReadFile(Path("log.txt")),
            "01 03 0C 00\n"
            "01 4C FC 08 00 00 20 00 0A 0B 0C 0D\n"
            "01 4D FC 05 00 00 20 00 05\n"
            "01 4E FC 04 00 00 20 00\n");
}

// The host opens at 9600 while the chip runs at 115200, so the first reset gets no answer and is
// logged with IGNORED.
TEST_F(ChipsimProgram, FollowBaudAnswersOnlyAtTheChipsRateAndSwitchesAfterUpdateBaudRate) {
  StartAndOpen({"--follow-baud", "--baud", "115200", "--log", Path("log.txt")}, B9600);
  // Asking for a single byte within kSilenceMs means any answer at all fails the check.
  EXPECT_TRUE(Exchange(kHciReset, 1, kSilenceMs).empty()) << "answered at 9600 baud";
  ASSERT_TRUE(SetHostSpeed(m_hostFd, B115200));
  EXPECT_EQ(Exchange(kHciReset, kHciResetReply.size()), kHciResetReply);
  // The reply still comes at the old rate; after it the chip listens at the new one only.
  EXPECT_EQ(Exchange(kUpdateBaudRate, kUpdateBaudRateReply.size()), kUpdateBaudRateReply);
  // After the switch the host still runs at 115200, which no longer matches the chip, so this
  // reset is ignored too.
  EXPECT_TRUE(Exchange(kHciReset, 1, kSilenceMs).empty()) << "answered at the old rate";
  // 3000000 is the rate that kUpdateBaudRate asks for, so from here on the host and the chip agree
  // again.
  ASSERT_TRUE(SetHostSpeed(m_hostFd, B3000000));
  EXPECT_EQ(Exchange(kHciReset, kHciResetReply.size()), kHciResetReply);
  m_chipsim.Signal(SIGTERM);
  EXPECT_EQ(m_chipsim.Wait(), 0);
  EXPECT_EQ(ReadFile(Path("log.txt")),
            "IGNORED 01 03 0C 00\n"
            "01 03 0C 00\n"
            "01 18 FC 06 00 00 C0 C6 2D 00\n"
            "IGNORED 01 03 0C 00\n"
            "01 03 0C 00\n");
}

TEST_F(ChipsimProgram, PacingHoldsARoundTripToTheLineRate) {
  // 40 bytes of Write RAM in and 7 bytes of reply out at 9600 baud take at least 48.9 ms.
  Bytes arWrite = {0x01, 0x4C, 0xFC, 0x24, 0x00, 0x00, 0x20, 0x00};
  // 8 header bytes plus 32 filler bytes make 40; the length byte 0x24 (36) counts the 4 address
  // bytes and the 32 data bytes after it.
  arWrite.resize(arWrite.size() + 32, 0x5A);
  StartAndOpen({"--pace", "--baud", "9600"}, B9600);
  // The clock starts before the send, so the time covers both directions: 47 bytes at 10 bits each
  // (8N1) over 9600 baud is about 48.96 ms.
  const auto start = chipsim_test::Clock::now();
  EXPECT_EQ(Exchange(arWrite, kWriteRamReply.size()), kWriteRamReply);
  const auto elapsed = chipsim_test::Clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::microseconds(48900));
}

// With --erase-progress set to 1, the exchange must last at least 1000 ms from the send to the
// final reply.
TEST_F(ChipsimProgram, EraseProgressAndDelayAreKeptOnTheWire) {
  StartAndOpen({"--erase-progress", "1"});
  const Bytes arErase = {0x01, 0xCE, 0xFF, 0x04, 0xEF, 0xEE, 0xBE, 0xFC};
  const auto start = chipsim_test::Clock::now();
  ASSERT_TRUE(SendAll(m_hostFd, arErase));
  // Two separate reads keep the two frames apart, so the shorter one must come first and complete
  // on its own.
  EXPECT_EQ(ReadFor(m_hostFd, 4, kReplyTimeoutMs), (Bytes{0x04, 0xFF, 0x01, 0xCE}));
  EXPECT_EQ(ReadFor(m_hostFd, 7, kReplyTimeoutMs), (Bytes{0x04, 0x0E, 0x04, 0x01, 0xCE, 0xFF, 0x00}));
  EXPECT_GE(chipsim_test::Clock::now() - start, std::chrono::milliseconds(1000));
}

// With --unplug-after 1, chipsim answers one command and then takes its port away.
TEST_F(ChipsimProgram, UnplugHangsUpTheHostAndEndsChipsim) {
  StartAndOpen({"--unplug-after", "1", "--dump", Path("dump.txt")});
  EXPECT_EQ(Exchange(kHciReset, kHciResetReply.size()), kHciResetReply);
  pollfd pfd{m_hostFd, POLLIN, 0};
  // poll reports readiness here because of the hangup, not because of data.
  ASSERT_EQ(poll(&pfd, 1, kReplyTimeoutMs), 1);
  EXPECT_NE(pfd.revents & (POLLHUP | POLLERR), 0);
  uint8_t nByte = 0;
  EXPECT_LE(read(m_hostFd, &nByte, 1), 0);  // end of file or EIO: the device is gone
  // No Signal is sent; chipsim has to end by itself after the unplug. The dump is empty because no
  // write reached it.
  EXPECT_EQ(m_chipsim.Wait(), 0);
  EXPECT_EQ(ReadFile(Path("dump.txt")), "");
}

// Each {port} is replaced by the pseudo-terminal path, including inside "at={port}"; the "sh"
// after the script becomes $0, so $1 and $2 are the two substituted arguments; od and tr turn the
// 7-byte reply into one hex string.
TEST_F(ChipsimProgram, RunsTheProgramWithThePortAndPassesItsExitStatus) {
  // The program does a whole HCI Reset exchange through the substituted port.
  const std::string strScript =
      "exec 3<>\"$1\"; printf '\\001\\003\\014\\000' >&3; "
      "head -c 7 <&3 | od -An -tx1 | tr -d ' \\n'; echo; echo \"$2\"; exit 7";
  ASSERT_TRUE(m_chipsim.Start(FW_CHIPSIM_PATH, {"--", "sh", "-c", strScript, "sh", "{port}", "at={port}"}));
  const std::string strPort = m_chipsim.ReadPort();
  ASSERT_FALSE(strPort.empty());
  // The exit status 7 of the script comes back as chipsim's own, and output is read only after
  // Wait.
  EXPECT_EQ(m_chipsim.Wait(), 7);
  EXPECT_EQ(m_chipsim.RestOfOutput(), "040e0401030c00\nat=" + strPort + "\n");
}

TEST_F(ChipsimProgram, ProgramKilledBySignalOrNotFoundGivesTheShellsExitCodes) {
  struct Case {
    std::vector<std::string> arArgs;
    int nExitCode;
  };
  // 128 plus the signal is used for a child killed by a signal and 127 for a program that cannot
  // be run, the codes a shell gives.
  const Case kCases[] = {
      {{"--", "sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
      {{"--", "/nonexistent/program"}, 127},
  };
  for (const Case& c : kCases) {
    // A fresh process object for each case, so each run is reaped or killed by its own destructor.
    CChipsimProcess chipsim;
    ASSERT_TRUE(chipsim.Start(FW_CHIPSIM_PATH, c.arArgs));
    EXPECT_EQ(chipsim.Wait(), c.nExitCode) << c.arArgs[1];
  }
}

// --help exits 0 with the usage on standard output; a bad option value exits 2 and writes only to
// standard error.
TEST_F(ChipsimProgram, HelpListsTheOptionsAndBadOptionsExitWithTwo) {
  CChipsimProcess help;
  ASSERT_TRUE(help.Start(FW_CHIPSIM_PATH, {"--help"}));
  EXPECT_EQ(help.Wait(), 0);
  const std::string strUsage = help.RestOfOutput();
  for (const char* szOption :
       {"--baud", "--follow-baud", "--pace", "--drop", "--status", "--noise", "--flip-after-write", "--delay",
        "--erase-progress", "--unplug-after", "--dump", "--log", "-- PROGRAM"}) {
    EXPECT_NE(strUsage.find(szOption), std::string::npos) << szOption;
  }
  CChipsimProcess bad;
  ASSERT_TRUE(bad.Start(FW_CHIPSIM_PATH, {"--drop", "banana"}));
  EXPECT_EQ(bad.Wait(), 2);
  EXPECT_EQ(bad.RestOfOutput(), "");
  EXPECT_EQ(bad.ErrorOutput(),
            "chipsim: invalid value for --drop: 'banana' (expected OPCODE[:N])\n"
            "Try 'chipsim --help'.\n");
}

}  // namespace
