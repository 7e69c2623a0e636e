// The real rolkan as engineers use it: help and version, the throughput receiver against a chip
// that announces the connection the standard way, and a clean stop on Ctrl-C or SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chipsim_process.h"

namespace {

using chipsim_test::CChipsimProcess;
using Args = std::vector<std::string>;

constexpr int kRunTimeoutMs = 20000;
// An interrupted command must end quickly; its longest single wait is a 100 ms slice.
constexpr auto kStopWithin = std::chrono::milliseconds(2000);

struct RunResult {
  int nExit = -1;
  std::string strOutput;
  std::string strError;
};

RunResult RunRolkan(const Args& arArgs) {
  CChipsimProcess process;
  RunResult result;
  EXPECT_TRUE(process.Start(FW_ROLKAN_PATH, arArgs));
  result.nExit = process.Wait(kRunTimeoutMs);
  result.strOutput = process.RestOfOutput();
  result.strError = process.ErrorOutput();
  return result;
}

std::string ReadFile(const std::string& strPath) {
  std::ifstream file(strPath);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class RolkanUxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char szTemplate[] = "/tmp/rolkan_ux_test_XXXXXX";
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    m_strDir = szTemplate;
    m_strLog = m_strDir + "/chipsim.log";
  }
  void TearDown() override {
    std::remove(m_strLog.c_str());
    rmdir(m_strDir.c_str());
  }

  // chipsim alone, logging what it receives; its port.
  std::string StartChip(const Args& arOptions) {
    Args arArgs = arOptions;
    arArgs.insert(arArgs.end(), {"--log", m_strLog});
    EXPECT_TRUE(m_chip.Start(FW_CHIPSIM_PATH, arArgs));
    return m_chip.ReadPort();
  }

  // Waits (with a deadline) until chipsim has logged a packet holding strHex: the command got
  // that far, past its start-up.
  bool ChipReceived(const std::string& strHex) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ReadFile(m_strLog).find(strHex) != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::string m_strDir;
  std::string m_strLog;
  CChipsimProcess m_chip;
};

TEST_F(RolkanUxTest, HelpAndVersionGoToStandardOutputWithExit0) {
  const RunResult usage = RunRolkan({});
  for (const char* szHelp : {"-h", "-help", "--help", "-?"}) {
    SCOPED_TRACE(szHelp);
    const RunResult help = RunRolkan({szHelp});
    EXPECT_EQ(help.nExit, 0);
    // The listing an unknown command prints, with a final line feed.
    EXPECT_EQ(help.strOutput, usage.strOutput + "\n");
    EXPECT_EQ(help.strError, "");
  }
  const RunResult version = RunRolkan({"--version"});
  EXPECT_EQ(version.nExit, 0);
  EXPECT_TRUE(std::regex_match(version.strOutput, std::regex("rolkan version [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.strOutput;
  // Still a usage error, exit 0 without a final line feed, as before.
  EXPECT_EQ(usage.nExit, 0);
  EXPECT_NE(usage.strOutput.back(), '\n');
}

TEST_F(RolkanUxTest, LeRxTestCountsDataOfAConnectionAnnouncedTheStandardWay) {
  struct Case {
    const char* szKind;
    std::string strEventDump;
  };
  const std::vector<Case> kCases = {
      {"le",
       "0000 < 04 3E 13 01 00 40 00 01 00 06 05 04 03 02 01 10 >\n"
       "0010 < 00 00 00 0A 00 00 >\n"},
      {"enhanced",
       "0000 < 04 3E 1F 0A 00 40 00 01 00 06 05 04 03 02 01 00 >\n"
       "0010 < 00 00 00 00 00 00 00 00 00 00 00 10 00 00 00 0A >\n"
       "0020 < 00 00 >\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szKind);
    CChipsimProcess process;
    // The chip goes away after its stream, so the test ends without its ten quiet seconds.
    ASSERT_TRUE(process.Start(FW_CHIPSIM_PATH, {"--connection-event", c.szKind, "--acl-stream", "20:200:10",
                                                "--unplug-after", "1", "--", FW_ROLKAN_PATH, "le_rx_test", "{port}"}));
    ASSERT_NE(process.ReadPort(), "");
    EXPECT_EQ(process.Wait(kRunTimeoutMs), 0);
    const std::string strOutput = process.RestOfOutput();
    const std::string strHead =
        "Sending HCI Command:\n0000 < 01 0A 20 01 01 >\n"
        "Received HCI Event: 7\n0000 < 04 0E 04 01 0A 20 00 >\nSuccess\n"
        "Received HCI Event:\n" +
        c.strEventDump +
        "Connection handle 0x40 \n"
        "Received HCI Event:\n0000 < 04 3E 0B 07 40 00 FB 00 48 08 FB 00 48 08 >\n";
    ASSERT_EQ(strOutput.substr(0, strHead.size()), strHead) << strOutput;
    // Every 200-byte packet of handle 0x40 counts; those of 0x140 in between do not.
    EXPECT_TRUE(std::regex_match(strOutput.substr(strHead.size()),
                                 std::regex("\\.+\n [0-9]+\\.[0-9]{6} kbps time [1-9][0-9]* data 4000 \n")))
        << strOutput.substr(strHead.size());
  }
}

// The command is stopped by the signal, the port released, "Interrupted" is the last line on
// standard error, and the exit code says which signal it was.
TEST_F(RolkanUxTest, ASignalStopsTheCommandReleasesThePortAndExitsWithItsCode) {
  struct Case {
    Args arCommand;         // after the port
    const char* szReached;  // a packet chipsim receives once the command is under way
    int nSignal;
    int nExit;
  };
  const std::vector<Case> kCases = {
      // Waiting about ten seconds for a peer that never comes.
      {{"le_rx_test"}, "01 0A 20 01 01", SIGINT, 130},
      // A loop that runs until the name comes back changed, which it never does.
      {{"test_uart", "115200"}, "01 14 0C 00", SIGTERM, 143},
      // In the three-second pause after LE Create Connection.
      {{"le_tx_test", "112233445566", "100", "100"}, "01 0D 20 19", SIGINT, 130},
  };
  const std::string strPort = StartChip({"--no-peer"});
  ASSERT_NE(strPort, "");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arCommand[0]);
    // Emptied: chipsim writes on at its own offset, so earlier lines read back as zero bytes.
    std::ofstream(m_strLog, std::ios::trunc).close();
    Args arArgs = {c.arCommand[0], strPort};
    arArgs.insert(arArgs.end(), c.arCommand.begin() + 1, c.arCommand.end());
    CChipsimProcess rolkan;
    ASSERT_TRUE(rolkan.Start(FW_ROLKAN_PATH, arArgs));
    ASSERT_TRUE(ChipReceived(c.szReached)) << ReadFile(m_strLog);
    const auto signalled = std::chrono::steady_clock::now();
    rolkan.Signal(c.nSignal);
    EXPECT_EQ(rolkan.Wait(kRunTimeoutMs), c.nExit);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, kStopWithin);
    EXPECT_EQ(rolkan.ErrorOutput(), "Interrupted\n");
    // Nothing the stopped command would have said afterwards (a failure it did not have).
    const std::string strOutput = rolkan.RestOfOutput();
    EXPECT_EQ(strOutput.find("Connection Failed"), std::string::npos) << strOutput;
    EXPECT_EQ(strOutput.find("Written Data"), std::string::npos) << strOutput;

    // The port is free again at once: the next command opens it and runs.
    const RunResult reset = RunRolkan({"reset", strPort});
    EXPECT_EQ(reset.nExit, 1) << reset.strOutput;
  }
  m_chip.Signal(SIGTERM);
  EXPECT_EQ(m_chip.Wait(), 0);
}

// Whether the process holds strPath open: it got past its start-up and opened the port.
bool HoldsOpen(pid_t nPid, const std::string& strPath) {
  const std::string strFds = "/proc/" + std::to_string(nPid) + "/fd";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    for (int fd = 0; fd < 64; ++fd) {
      char szTarget[256] = {};
      const std::string strLink = strFds + "/" + std::to_string(fd);
      const ssize_t n = readlink(strLink.c_str(), szTarget, sizeof szTarget - 1);
      if (n > 0 && strPath == szTarget) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// At the key prompt of "download ... wait" the port is open and nothing has been sent yet; the
// signal ends the wait, and nothing is sent after it.
TEST_F(RolkanUxTest, ASignalAtTheDownloadsKeyPromptStopsBeforeAnythingIsSent) {
  const std::string strHcd = m_strDir + "/one.hcd";
  {
    const char arRecords[] = "\x4C\xFC\x08\x00\x10\x00\x00\x01\x02\x03\x04\x4E\xFC\x04\x00\x10\x00\x00";
    std::ofstream(strHcd, std::ios::binary).write(arRecords, sizeof arRecords - 1);
  }
  const std::string strPort = StartChip({});
  ASSERT_NE(strPort, "");
  // A key that never comes: standard input is a pipe nobody writes to.
  int arKey[2];
  ASSERT_EQ(pipe(arKey), 0);
  const int nSavedStdin = dup(STDIN_FILENO);
  dup2(arKey[0], STDIN_FILENO);
  CChipsimProcess rolkan;
  const bool bStarted = rolkan.Start(FW_ROLKAN_PATH, {"download", strPort, strHcd, "wait"});
  dup2(nSavedStdin, STDIN_FILENO);
  close(nSavedStdin);
  close(arKey[0]);
  ASSERT_TRUE(bStarted);
  ASSERT_TRUE(HoldsOpen(rolkan.Pid(), strPort));
  // The prompt is out, so the program is waiting for the key, not still on its way to it.
  ASSERT_EQ(rolkan.ReadLine(kRunTimeoutMs), "Reset the chip to autobaud state and press any key! \n");
  rolkan.Signal(SIGINT);
  EXPECT_EQ(rolkan.Wait(kRunTimeoutMs), 130);
  close(arKey[1]);
  EXPECT_EQ(rolkan.ErrorOutput(), "Interrupted\n");
  EXPECT_EQ(rolkan.RestOfOutput(), "");
  EXPECT_EQ(ReadFile(m_strLog), "");  // not even the reset
  m_chip.Signal(SIGTERM);
  EXPECT_EQ(m_chip.Wait(), 0);
  std::remove(strHcd.c_str());
}

}  // namespace

namespace {

// The source tree, from this file's place in it.
std::string SourceTree() {
  const std::string strFile = __FILE__;
  return strFile.substr(0, strFile.rfind("/tests/integration/"));
}

// How a name appears in a man page's source: every "-" written "\-".
std::string ManPageForm(const std::string& strName) {
  std::string strForm;
  for (const char c : strName) {
    strForm += c == '-' ? std::string("\\-") : std::string(1, c);
  }
  return strForm;
}

TEST(ManPages, RolkanDocumentsEveryCommandAndOption) {
  const std::string strPage = ReadFile(SourceTree() + "/docs/man/rolkan.1");
  ASSERT_FALSE(strPage.empty());
  // The commands, as the program's own listing names them ("Usage: rolk reset COMx ...").
  const RunResult listing = RunRolkan({"--help"});
  const std::regex usageLine("Usage: \\S+ (\\S+) COMx");
  size_t nCommands = 0;
  for (std::sregex_iterator it(listing.strOutput.begin(), listing.strOutput.end(), usageLine), end; it != end; ++it) {
    ++nCommands;
    EXPECT_NE(strPage.find(".BI " + (*it)[1].str() + " "), std::string::npos) << (*it)[1].str();
  }
  EXPECT_EQ(nCommands, 14u);
  for (const char* szOption : {"-h", "-help", "--help", "-?", "--version"}) {
    EXPECT_NE(strPage.find(ManPageForm(szOption)), std::string::npos) << szOption;
  }
}

TEST(ManPages, ChipsimDocumentsEveryOption) {
  const std::string strPage = ReadFile(SourceTree() + "/docs/man/chipsim.1");
  ASSERT_FALSE(strPage.empty());
  CChipsimProcess chipsim;
  ASSERT_TRUE(chipsim.Start(FW_CHIPSIM_PATH, {"--help"}));
  EXPECT_EQ(chipsim.Wait(kRunTimeoutMs), 0);
  const std::string strHelp = chipsim.RestOfOutput();
  const std::regex optionLine("\n  (--[a-z-]+)");
  size_t nOptions = 0;
  for (std::sregex_iterator it(strHelp.begin(), strHelp.end(), optionLine), end; it != end; ++it) {
    ++nOptions;
    // Each option opens an entry of its own.
    const std::string strForm = ManPageForm((*it)[1].str());
    EXPECT_TRUE(strPage.find(".B " + strForm + "\n") != std::string::npos ||
                strPage.find(".BI " + strForm + " ") != std::string::npos)
        << (*it)[1].str();
  }
  EXPECT_GT(nOptions, 20u);
}

}  // namespace
