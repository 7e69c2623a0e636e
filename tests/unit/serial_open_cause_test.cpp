/*
 * Checks how failures to open a serial port are explained. PortHolders finds the processes that
 * hold a port, both from their open descriptors under a process table and from a lock file.
 * OpenFailureCause and NotASerialPortCause turn an errno into a single message. FakeProcTree
 * builds a throwaway directory with proc, lock and dev folders, and its Roots() point the
 * functions at that directory instead of the system ones. Each test therefore controls exactly
 * which processes exist and what they hold, and every tree removes its directory when it is
 * destroyed.
 */
#include "platform/posix/serial_open_cause.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A fake process table and lock folder around one real file that stands for the port.
class FakeProcTree {
 public:
  FakeProcTree() {
    // The process id keeps the directory apart from other test processes running at the same time.
    // The per-process counter keeps it apart from other trees in this process, such as the one
    // made in each loop iteration below.
    m_root =
        fs::temp_directory_path() / ("serial_open_cause." + std::to_string(getpid()) + "." + std::to_string(s_nNext++));
    fs::create_directories(m_root / "proc");
    fs::create_directories(m_root / "lock");
    fs::create_directories(m_root / "dev");
    m_port = m_root / "dev" / "ttyUSB0";
    // The port must exist as a real file, because the descriptor links made by AddProcess point at
    // it.
    std::ofstream(m_port).put('x');
    m_roots.strProc = (m_root / "proc").string();
    m_roots.strLockDir = (m_root / "lock").string();
  }
  ~FakeProcTree() {
    std::error_code ignored;
    // The error_code overload keeps a cleanup failure from throwing out of the destructor.
    fs::remove_all(m_root, ignored);
  }

  // A process with the given fds pointing at the port (true) or elsewhere (false).
  void AddProcess(int nPid, const std::string& strName, std::initializer_list<bool> holdsPort) {
    const fs::path dir = m_root / "proc" / std::to_string(nPid);
    fs::create_directories(dir / "fd");
    std::ofstream(dir / "comm") << strName << "\n";
    int nFd = 0;
    // Each entry becomes a symbolic link named by its position, counting from 0. A descriptor that
    // does not hold the port links to the proc folder, a directory that is not the port.
    for (bool bHolds : holdsPort) {
      fs::create_symlink(bHolds ? m_port : m_root / "proc", dir / "fd" / std::to_string(nFd++));
    }
  }
  void WriteLockFile(const std::string& strBytes) {
    // The file name is LCK.. followed by the port's base name. Binary mode writes the bytes of the
    // binary-pid case unchanged.
    std::ofstream(m_root / "lock" / "LCK..ttyUSB0", std::ios::binary) << strBytes;
  }

  std::string Port() const { return m_port.string(); }
  const PortHolderRoots& Roots() const { return m_roots; }

 private:
  static inline int s_nNext = 0;
  fs::path m_root;
  fs::path m_port;
  PortHolderRoots m_roots;
};

TEST(PortHoldersTest, NamesEveryProcessWithTheDeviceOpenOnce) {
  FakeProcTree tree;
  tree.AddProcess(812, "minicom", {false, true, true});
  tree.AddProcess(77, "bash", {false});
  tree.AddProcess(4040, "screen", {true});
  // Process 812 holds the port on two descriptors but is named once. Process 77, whose only
  // descriptor points elsewhere, is left out.
  EXPECT_EQ(PortHolders(tree.Port(), tree.Roots()), "process 812 (minicom), process 4040 (screen)");
}

TEST(PortHoldersTest, LockFileNamesALivingProcessOnly) {
  struct Case {
    const char* pszName;
    std::string strLockFile;
    std::string strExpected;
  };
  // The binary form is the pid's own sizeof(int) bytes in host byte order, made by copying the int
  // into the string.
  int nBinaryPid = 321;
  std::string strBinary(sizeof nBinaryPid, '\0');
  std::memcpy(&strBinary[0], &nBinaryPid, sizeof nBinaryPid);
  // The text form is the pid right-aligned in ten characters and followed by a newline. Pid 9999
  // has no process folder, so its lock counts for nothing.
  const Case arCases[] = {
      {"text form", "       321\n", "process 321 (cu)"},
      {"binary form", strBinary, "process 321 (cu)"},
      {"stale: the process is gone", "      9999\n", ""},
      {"garbage", "not a pid\n", ""},
      {"empty", "", ""},
  };
  for (const Case& c : arCases) {
    // A fresh tree per case keeps one case's lock file from carrying over into the next.
    FakeProcTree tree;
    tree.AddProcess(321, "cu", {false});  // holds no fd on the port: only the lock file tells
    tree.WriteLockFile(c.strLockFile);
    EXPECT_EQ(PortHolders(tree.Port(), tree.Roots()), c.strExpected) << c.pszName;
  }
}

TEST(PortHoldersTest, ProcessHoldingAndLockingIsNamedOnce) {
  FakeProcTree tree;
  tree.AddProcess(500, "picocom", {true});
  tree.WriteLockFile("       500\n");
  // Process 500 is found both through its descriptor and through the lock file, yet the result
  // names it once.
  EXPECT_EQ(PortHolders(tree.Port(), tree.Roots()), "process 500 (picocom)");
}

TEST(OpenFailureCauseTest, SaysTheReasonAndWhatToDo) {
  FakeProcTree tree;
  tree.AddProcess(812, "minicom", {true});
  struct Case {
    int nError;
    std::string strExpected;
  };
  // EWOULDBLOCK gets the same busy text as EBUSY, naming the holders found through the tree. An
  // errno with no special wording, such as EIO, falls back to strerror.
  const std::string strHead = "Cannot open " + tree.Port() + ": ";
  const Case arCases[] = {
      {ENOENT,
       strHead + "no such device; `ferrowind -LISTPORTS` or `rolkan list_ports` lists the serial ports there are"},
      {EACCES, strHead + "permission denied; add the user to the dialout group (uucp on some systems) and log in "
                         "again, or install a udev rule like docs/udev/60-ferrowind.rules"},
      {EBUSY, strHead + "the port is busy, held by another program: process 812 (minicom)"},
      {EWOULDBLOCK, strHead + "the port is busy, held by another program: process 812 (minicom)"},
      {EIO, strHead + std::strerror(EIO)},
  };
  for (const Case& c : arCases) {
    EXPECT_EQ(OpenFailureCause(tree.Port(), c.nError, tree.Roots()), c.strExpected) << c.nError;
  }
}

TEST(OpenFailureCauseTest, BusyWithoutAVisibleHolderSaysSo) {
  FakeProcTree tree;
  // With no process in the tree, the busy text says that no visible holder was found, instead of
  // ending in an empty list.
  EXPECT_EQ(
      OpenFailureCause(tree.Port(), EBUSY, tree.Roots()),
      "Cannot open " + tree.Port() + ": the port is busy, held by another program (none found that this user may see)");
}

TEST(NotASerialPortCauseTest, NamesTheDevice) {
  // ENOTTY gets its own wording. Any other errno is reported through strerror, together with the
  // device name.
  EXPECT_EQ(NotASerialPortCause("/dev/null", ENOTTY),
            "/dev/null is not a serial port (it has no terminal line settings)");
  EXPECT_EQ(NotASerialPortCause("/dev/ttyS0", EIO),
            std::string("Cannot read the line settings of /dev/ttyS0: ") + std::strerror(EIO));
}

}  // namespace
