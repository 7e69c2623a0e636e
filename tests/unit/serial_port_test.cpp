/*
 * Tests the POSIX serial port in three parts. The first covers how Windows-style port names map to
 * device paths, and the second how SerialLineSettings map onto termios flags. The third covers the
 * failure text that CSerialPort reports, using real pseudo-terminals from PtyPair. One case opens
 * the port in a forked child that gives up root so that file permissions apply, and the child
 * passes its cause back through a pipe.
 */
#include "platform/serial_port.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "pty_pair.h"

#include "platform/posix/serial_termios.h"

namespace {

TEST(SerialPortPathTest, MapsPortNames) {
  struct Case {
    const char* pszName;
    const char* pszPath;
  };
  for (const Case& c : {Case{"COM1", "/dev/ttyS0"}, Case{"com12", "/dev/ttyS11"}, Case{"\\\\.\\COM3", "/dev/ttyS2"},
                        Case{"/dev/pts/7", "/dev/pts/7"}, Case{"ttyUSB0", "/dev/ttyUSB0"}, Case{"COM0", "/dev/COM0"},
                        Case{"COMX", "/dev/COMX"}, Case{"", ""}, Case{"\\\\.\\", ""}}) {
    EXPECT_EQ(SerialPortPath(c.pszName), c.pszPath) << c.pszName;
  }
}

// What a pseudo-terminal cannot show (it forces CS8 and drops PARENB) is checked on the mapping.
TEST(MapLineSettingsTest, DataBitsAndParityFlags) {
  struct Case {
    uint32_t nByteSize;
    uint32_t nParity;
    tcflag_t expected;  // within CSIZE | PARENB | PARODD | CMSPAR
  };
  // Parity 0 sets no parity bit; 1 sets PARENB and PARODD; 2 sets only PARENB; 3 adds CMSPAR to
  // odd parity; 4 adds CMSPAR to even parity. nByteSize picks the matching CSn size.
  for (const Case& c : {Case{8, 0, CS8}, Case{7, 1, CS7 | PARENB | PARODD}, Case{6, 2, CS6 | PARENB},
                        Case{5, 3, CS5 | PARENB | PARODD | CMSPAR}, Case{8, 4, CS8 | PARENB | CMSPAR}}) {
    SerialLineSettings settings;
    settings.nByteSize = c.nByteSize;
    settings.nParity = c.nParity;
    termios t{};
    t.c_cflag = PARENB | PARODD | CMSPAR | CS5 | CSTOPB;  // stale bits must go
    // bCustom starts true, so the check below proves that a rate with a termios constant resets
    // it.
    bool bCustom = true;
    ASSERT_TRUE(MapLineSettings(settings, t, bCustom));
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR), c.expected) << c.nByteSize << c.nParity;
    // The default stop-bit setting must leave CSTOPB clear, even though it was set beforehand.
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
    EXPECT_FALSE(bCustom);
  }
}

TEST(MapLineSettingsTest, RateWithoutConstantIsCustomAndInvalidValuesLeaveSettingsAlone) {
  SerialLineSettings settings;
  // 123456 has no speed constant, so the mapping still succeeds but marks the rate as custom.
  settings.nBaudRate = 123456;
  termios t{};
  bool bCustom = false;
  ASSERT_TRUE(MapLineSettings(settings, t, bCustom));
  EXPECT_TRUE(bCustom);

  settings.nBaudRate = 115200;
  // The rate is back to a standard one, so only the stop-bit count is invalid. The call must fail
  // and leave every flag as it was.
  settings.nStopBits = 3;
  termios before{};
  before.c_cflag = CS7;
  termios after = before;
  EXPECT_FALSE(MapLineSettings(settings, after, bCustom));
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

}  // namespace

namespace {

// The user a root test drops to, so that file permissions apply to it.
constexpr uid_t kUnprivilegedId = 65534;

// Opens strPath in a child without privileges and returns the cause it got ("" when it opened).
std::string CauseOfUnprivilegedOpen(const std::string& strPath) {
  int arPipe[2];
  if (pipe(arPipe) != 0) return "no pipe";
  // A forked child cannot hand a string back to its parent, so it writes the cause into the pipe.
  // It leaves through _exit, which skips the exit handlers and stream flushing that belong to the
  // parent's copy of the test program.
  const pid_t pid = fork();
  if (pid == 0) {
    close(arPipe[0]);
    // The group must be dropped before the user, because after setuid the process no longer has
    // the right to change its group. A failed drop ends the child before it opens anything.
    if (geteuid() == 0 && (setgid(kUnprivilegedId) != 0 || setuid(kUnprivilegedId) != 0)) _exit(2);
    CSerialPort port;
    const std::string strCause = port.Open(strPath) ? "" : port.FailureCause();
    (void)!write(arPipe[1], strCause.data(), strCause.size());
    _exit(0);
  }
  // Closing the parent's write end lets read return 0 once the child exits, which ends the loop.
  close(arPipe[1]);
  std::string strCause;
  char arBuffer[256];
  for (ssize_t n; (n = read(arPipe[0], arBuffer, sizeof arBuffer)) > 0;)
    strCause.append(arBuffer, static_cast<size_t>(n));
  close(arPipe[0]);
  int nStatus = 0;
  // Waiting reaps the child. Its exit status is not examined.
  waitpid(pid, &nStatus, 0);
  return strCause;
}

TEST(SerialPortFailureCauseTest, EmptyAfterAnOpenThatWorked) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  CSerialPort port;
  ASSERT_FALSE(port.Open("/dev/ttyNOSUCH9"));
  EXPECT_NE(port.FailureCause(), "");
  // The failed open above left a cause, and the open and ReadLineSettings that succeed afterwards
  // must clear it.
  ASSERT_TRUE(port.Open(pty.SlavePath()));
  EXPECT_TRUE(port.ReadLineSettings());
  EXPECT_EQ(port.FailureCause(), "");
}

TEST(SerialPortFailureCauseTest, ADeviceWithoutPermissionSaysHowToGetIt) {
  char szPath[] = "/tmp/serial_port_test.XXXXXX";
  const int fd = mkstemp(szPath);
  ASSERT_GE(fd, 0);
  close(fd);
  // Under root, the child drops to kUnprivilegedId and mode 0600 keeps it out. A runner that is
  // not root owns the file, so all of its permission bits are taken away instead.
  ASSERT_EQ(chmod(szPath, 0600), 0);  // the owner's (root's, or ours with the bits taken away)
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(szPath, 0), 0);
  }
  const std::string strCause = CauseOfUnprivilegedOpen(szPath);
  std::remove(szPath);
  EXPECT_EQ(strCause, std::string("Cannot open ") + szPath +
                          ": permission denied; add the user to the dialout group (uucp on some systems) and log in "
                          "again, or install a udev rule like docs/udev/60-ferrowind.rules");
}

TEST(SerialPortFailureCauseTest, ASecondOpenerInThisProcessFindsThePortBusy) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  CSerialPort first;
  ASSERT_TRUE(first.Open(pty.SlavePath()));
  CSerialPort second;
  // The first port still holds the same slave, so the second open fails, and the holder it names
  // is this test process itself.
  ASSERT_FALSE(second.Open(pty.SlavePath()));
  EXPECT_NE(second.FailureCause().find(": the port is busy, held by another program: process " +
                                       std::to_string(getpid()) + " ("),
            std::string::npos)
      << second.FailureCause();
}

}  // namespace
