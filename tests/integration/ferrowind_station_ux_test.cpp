// Ferrowind at the station, as an operator meets it: a live progress line when standard output is
// a terminal, Ctrl-C or SIGTERM in the middle of a download, a chip that stays silent at the rate
// given, and a log file that cannot be made.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chipsim_process.h"
#include "ferrowind_run.h"

namespace {

using chipsim_test::CChipsimProcess;
using ferrowind_test::Filler;
using ferrowind_test::IntelHex;
using ferrowind_test::RunProcess;
using Args = std::vector<std::string>;

constexpr int kRunTimeoutMs = 20000;
// A stop request ends the run after the exchange under way: well within this.
constexpr auto kStopWithin = std::chrono::seconds(3);

std::string ReadFile(const std::string& strPath) {
  std::ifstream file(strPath);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool Holds(const std::string& strText, const std::string& strPart) {
  return strText.find(strPart) != std::string::npos;
}

// Ends a chipsim that still runs. Never signals once the process has been waited for: its id is
// then -1, and a signal to -1 would reach every process of the user.
void StopChip(CChipsimProcess& chip) {
  if (chip.Pid() <= 0) return;
  chip.Signal(SIGTERM);
  chip.Wait();
}

class FerrowindStationUxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char szTemplate[] = "/tmp/ferrowind_station_ux_XXXXXX";
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    m_strDir = szTemplate;
    m_strLog = m_strDir + "/chipsim.log";
    m_strFirmware = m_strDir + "/fw.hex";
    m_strNwp = m_strDir + "/chip.nwp";
    m_strResult = m_strDir + "/result.json";
    // One chunk at 0x4000, then an area that takes a couple of seconds on a paced line.
    std::ofstream(m_strFirmware) << IntelHex({{0x4000, Filler(240, 1)}, {0x10000, Filler(24000, 2)}});
    std::ofstream(m_strNwp) << ferrowind_test::kWriteOnlyNwp;
  }
  void TearDown() override {
    StopChip(m_chip);
    std::filesystem::remove_all(m_strDir);
  }

  std::string StartChip(const Args& arOptions) {
    Args arArgs = arOptions;
    arArgs.insert(arArgs.end(), {"--log", m_strLog});
    EXPECT_TRUE(m_chip.Start(ferrowind_test::kChipsim, arArgs));
    return m_chip.ReadPort();
  }

  // Autodetection tries each rate for a reply limit: stretched limits would make it try for long.
  Args DownloadArgs(const std::string& strPort, const std::string& strRate = "115200") const {
    Args arArgs = {"-SONDRELMODE", "-PORT", strPort,  "-BAUDRATE",   strRate,    "-FIRMWARE",
                   m_strFirmware,  "-NWP",  m_strNwp, "-RESULTJSON", m_strResult};
    if (strRate != "AUTO") {
      arArgs.insert(arArgs.end(), ferrowind_test::kLoadTolerantLimits.begin(),
                    ferrowind_test::kLoadTolerantLimits.end());
    }
    return arArgs;
  }

  // Waits (with a deadline) until chipsim has logged a packet holding strHex.
  bool ChipReceived(const std::string& strHex) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Holds(ReadFile(m_strLog), strHex)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  CChipsimProcess m_chip;
  std::string m_strDir;
  std::string m_strLog;
  std::string m_strFirmware;
  std::string m_strNwp;
  std::string m_strResult;
};

// The first Write RAM of the second area (240 data bytes at 0x00010000): the first area is done.
constexpr const char* kSecondAreaStarted = "4C FC F4 00 00 01 00";

// A signal in the middle of the writes cancels the download: the area finished before it is
// listed, "Interrupted" is the last line on standard error, the result file says "interrupted",
// the exit code names the signal, and the port is free for the next run at once.
TEST_F(FerrowindStationUxTest, AStopRequestCancelsTheDownloadAndReleasesThePort) {
  struct Case {
    int nSignal;
    int nExit;
  };
  const Case arCases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  const std::string strPort = StartChip({"--pace"});
  ASSERT_NE(strPort, "");
  for (const Case& c : arCases) {
    SCOPED_TRACE(c.nSignal);
    std::ofstream(m_strLog, std::ios::trunc).close();
    CChipsimProcess ferrowind;
    ASSERT_TRUE(ferrowind.Start(ferrowind_test::kFerrowind, DownloadArgs(strPort)));
    ASSERT_TRUE(ChipReceived(kSecondAreaStarted)) << ReadFile(m_strLog);
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_GT(ferrowind.Pid(), 0);
    ferrowind.Signal(c.nSignal);
    EXPECT_EQ(ferrowind.Wait(kRunTimeoutMs), c.nExit);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, kStopWithin);
    EXPECT_EQ(ferrowind.ErrorOutput(), "Interrupted\n");
    const std::string strOut = ferrowind.RestOfOutput();
    // Off a terminal the lines stay as they always were: no redrawing.
    EXPECT_FALSE(Holds(strOut, "\r")) << strOut;
    // The first area whole, the second as far as its chunks went before the cancel.
    std::smatch match;
    ASSERT_TRUE(std::regex_search(strOut, match,
                                  std::regex("Current state: Canceled\n\n\nA total of 2 contiguous memory areas were "
                                             "filled:\n\\[00004000\\.\\.000040EF\\] CODE \\(240 bytes\\)\n"
                                             "\\[00010000\\.\\.[0-9A-F]{8}\\] CODE \\(([0-9]+) bytes\\)\n")))
        << strOut;
    const int nSecondAreaBytes = std::stoi(match[1].str());
    EXPECT_EQ(nSecondAreaBytes % 240, 0);
    EXPECT_LT(nSecondAreaBytes, 24000);
    EXPECT_FALSE(Holds(strOut, "Total execution time")) << strOut;
    const std::string strJson = ReadFile(m_strResult);
    EXPECT_TRUE(Holds(strJson, "\"outcome\": \"interrupted\",\n  \"exit_code\": " + std::to_string(c.nExit) + ","))
        << strJson;
    EXPECT_TRUE(Holds(strJson, "\"name\": \"Canceled\"")) << strJson;

    const ferrowind_test::ProcessResult next = RunProcess({ferrowind_test::kFerrowind, "-PORT", strPort, "-TEST"});
    EXPECT_EQ(next.nExitCode, 0);
    EXPECT_TRUE(Holds(next.strErr, "Connected OK\nAttempting HCI Reset\nHCI Reset OK\n")) << next.strErr;
  }
}

// Runs the program with its standard output on a new pseudo-terminal and returns what the
// terminal showed (the terminal turns each "\n" into "\r\n") and the exit code.
std::string RunOnTerminal(const Args& arArgs, int& nExit) {
  const int nMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (nMaster < 0 || grantpt(nMaster) != 0 || unlockpt(nMaster) != 0) return "";
  const std::string strSlave = ptsname(nMaster);
  std::vector<char*> arArgv;
  for (const std::string& strArg : arArgs) arArgv.push_back(const_cast<char*>(strArg.c_str()));
  arArgv.push_back(nullptr);
  const pid_t nPid = fork();
  if (nPid < 0) {
    close(nMaster);
    return "";
  }
  if (nPid == 0) {
    const int nSlave = open(strSlave.c_str(), O_RDWR | O_NOCTTY);
    const int nNull = open("/dev/null", O_RDWR);
    if (nSlave < 0 || nNull < 0) _exit(126);
    dup2(nNull, STDIN_FILENO);
    dup2(nSlave, STDOUT_FILENO);
    dup2(nNull, STDERR_FILENO);
    execv(arArgv[0], arArgv.data());
    _exit(127);
  }
  std::string strShown;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunTimeoutMs);
  for (;;) {
    pollfd pfd{nMaster, POLLIN, 0};
    if (poll(&pfd, 1, ferrowind_test::MsLeft(deadline)) <= 0) break;
    char arBuffer[4096];
    const ssize_t n = read(nMaster, arBuffer, sizeof(arBuffer));
    if (n <= 0) break;  // EIO once the program has closed the terminal
    strShown.append(arBuffer, static_cast<size_t>(n));
  }
  close(nMaster);
  int nStatus = 0;
  kill(nPid, SIGKILL);  // only if it hangs past the deadline; it has ended otherwise
  waitpid(nPid, &nStatus, 0);
  nExit = WIFSIGNALED(nStatus) ? 128 + WTERMSIG(nStatus) : WEXITSTATUS(nStatus);
  return strShown;
}

// On a terminal the progress is one line redrawn in place (carriage returns, no line feeds) with
// the percent, bytes, rate and time left; the final report is the usual line, whole, and the area
// list starts on a fresh line.
TEST_F(FerrowindStationUxTest, OnATerminalTheProgressLineIsRedrawnInPlace) {
  const std::string strPort = StartChip({"--pace"});
  ASSERT_NE(strPort, "");
  Args arArgs = {ferrowind_test::kFerrowind};
  const Args arDownload = DownloadArgs(strPort);
  arArgs.insert(arArgs.end(), arDownload.begin(), arDownload.end());
  arArgs.push_back("-QUIET");
  int nExit = -1;
  const std::string strShown = RunOnTerminal(arArgs, nExit);
  EXPECT_EQ(nExit, 0) << strShown;
  EXPECT_TRUE(Holds(strShown, "\rExecuting -- loading code  ")) << strShown;
  // The rate and the time left need two redraws half a second apart, which a loaded machine may
  // not give this short download; their text is the unit test's.
  EXPECT_TRUE(Holds(strShown, "/24240 bytes")) << strShown;
  // The live line is blanked, then the usual final line follows at the start of the line.
  const size_t nFinal = strShown.find("Downloaded 24240 code bytes (100.0%)");
  ASSERT_NE(nFinal, std::string::npos) << strShown;
  EXPECT_EQ(strShown.substr(nFinal - 2, 2), " \r") << strShown;
  EXPECT_TRUE(Holds(strShown.substr(nFinal),
                    "Current state: Completed successfully\r\n\r\n\r\n"
                    "A total of 2 contiguous memory areas were filled:\r\n"))
      << strShown;
  // No progress line of the usual form before the final one: the live line took its place.
  EXPECT_EQ(strShown.find("Current state:"), strShown.find("Current state: Completed successfully")) << strShown;
}

// A chip that does not answer the first command at a fixed rate: the likely cause and its remedy
// on a line before the fixed error line, which stays the last line.
TEST_F(FerrowindStationUxTest, ASilentChipAtAFixedRateGetsAHintToTryAutobaud) {
  const std::string strPort = StartChip({"--follow-baud", "--baud", "57600"});
  ASSERT_NE(strPort, "");
  const ferrowind_test::ProcessResult r = RunProcess([&] {
    Args arArgs = {ferrowind_test::kFerrowind};
    const Args arDownload = DownloadArgs(strPort);
    arArgs.insert(arArgs.end(), arDownload.begin(), arDownload.end());
    return arArgs;
  }());
  EXPECT_EQ(r.nExitCode, ferrowind_test::kShellDownloadFailed);
  EXPECT_EQ(r.strErr,
            "The chip did not answer at 115200 baud; if its rate is unknown, try -BAUDRATE AUTO\n"
            "Failed to execute HCI Reset\n");
  // A chip that answers with a refusal is not silent: its status is the cause, and no hint.
  StopChip(m_chip);
  CChipsimProcess refusing;
  ASSERT_TRUE(refusing.Start(ferrowind_test::kChipsim, {"--status", "0x0C03:0x0C"}));
  const std::string strRefusingPort = refusing.ReadPort();
  ASSERT_NE(strRefusingPort, "");
  Args arArgs = {ferrowind_test::kFerrowind};
  const Args arDownload = DownloadArgs(strRefusingPort);
  arArgs.insert(arArgs.end(), arDownload.begin(), arDownload.end());
  const ferrowind_test::ProcessResult refused = RunProcess(arArgs);
  EXPECT_EQ(refused.strErr,
            "The chip refused command 0x0C03 with status 0x0C (Command Disallowed)\n"
            "Failed to execute HCI Reset\n");
  StopChip(refusing);
}

// The rate the line really ran at stands in the result file beside the one asked for; a log file
// that cannot be made is a warning there, and the download still succeeds.
TEST_F(FerrowindStationUxTest, TheResultFileHasTheRateUsedAndTheLogFileWarning) {
  const std::string strPort = StartChip({"--follow-baud", "--baud", "3000000"});
  ASSERT_NE(strPort, "");
  Args arArgs = {ferrowind_test::kFerrowind};
  const Args arDownload = DownloadArgs(strPort, "AUTO");
  arArgs.insert(arArgs.end(), arDownload.begin(), arDownload.end());
  arArgs.insert(arArgs.end(), {"-LOGTO", m_strDir + "/no-such-folder/run.log"});
  const ferrowind_test::ProcessResult r = RunProcess(arArgs);
  EXPECT_EQ(r.nExitCode, 0) << r.strErr;
  const std::string strJson = ReadFile(m_strResult);
  EXPECT_TRUE(Holds(strJson, "\"baud_rate\": 115200,\n  \"baud_rate_used\": 3000000,")) << strJson;
  EXPECT_TRUE(Holds(strJson, "\"warnings\": [\n    \"Could not create the log file: ")) << strJson;
}

}  // namespace
