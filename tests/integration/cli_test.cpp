// Both command lines against the real programs: numbers that are not wholly numbers and output
// files that would destroy an input are refused before the port is opened; a time-stamped log
// never replaces an existing one; a log or timing file that cannot be made costs one line.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "ferrowind_run.h"

namespace {

using namespace ferrowind_test;
using Args = std::vector<std::string>;

constexpr int kExitCommandLine = 255;  // -1 as a shell sees it

// Where chipsim's memory takes a small image.
constexpr uint32_t kFirmwareAddress = 0x00100000;
constexpr size_t kFirmwareBytes = 512;

std::string LastLine(const std::string& strText) {
  std::string strTrimmed = strText;
  while (!strTrimmed.empty() && strTrimmed.back() == '\n') strTrimmed.pop_back();
  const size_t nStart = strTrimmed.rfind('\n');
  return nStart == std::string::npos ? strTrimmed : strTrimmed.substr(nStart + 1);
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_folder.Path().empty());
    m_strFirmware = m_folder.Write("fw.hex", IntelHex({{kFirmwareAddress, Filler(kFirmwareBytes, 7)}}));
    m_strNwp = m_folder.Write("chip.nwp", kWriteOnlyNwp);
  }

  ProcessResult Run(const Args& arArgs) {
    ProcessResult result = RunProcess(arArgs, m_folder.Path().string());
    EXPECT_FALSE(result.bTimedOut) << result.strOut << result.strErr;
    return result;
  }

  // A whole download of the examples against chipsim, with the extra arguments.
  ProcessResult Download(const Args& arExtra) {
    Args arArgs = {"-SONDRELMODE", "-PORT",       "{port}", "-BAUDRATE", "115200",         "-NODLMINIDRIVER",
                   "-FIRMWARE",    m_strFirmware, "-NWP",   m_strNwp,    "-LAUNCHADDRESS", "0x00100000"};
    arArgs.insert(arArgs.end(), kLoadTolerantLimits.begin(), kLoadTolerantLimits.end());
    arArgs.insert(arArgs.end(), arExtra.begin(), arExtra.end());
    ProcessResult result = Run(ChipsimCommand(kChipsim, m_folder.File("dump.txt"), {}, kFerrowind, arArgs));
    TakePortLine(result.strOut);
    return result;
  }

  CTempFolder m_folder;
  std::string m_strFirmware;
  std::string m_strNwp;
};

// Refused before the port opens (the port named does not exist: an accepted line would end
// with the transport error, 254) and before any file is written.
TEST_F(CliTest, FerrowindRefusesBadNumbersAndOutputsThatOverwriteInputs) {
  const std::string strFirmwareText = m_folder.Read("fw.hex");
  const std::string strNwpText = m_folder.Read("chip.nwp");
  const std::string strOtherPath = m_folder.File(".") + "/fw.hex";
  struct Case {
    Args arArgs;
    std::string strError;
  };
  const Case cases[] = {
      {{"-SONDRELMODE", "-REBAUDRATE", "-5"}, "Invalid rebaud rate -5"},
      {{"-BAUDRATE", "fast"}, "Invalid BAUDRATE value fast"},
      {{"-WP", "1x"}, "Invalid WP value 1x"},
      {{"-DL_TIMEOUT_MULTIPLIER", "2,5"}, "Invalid DL_TIMEOUT_MULTIPLIER value 2,5"},
      {{"-FIRMWARE", m_strFirmware, "-LOGTO", strOtherPath},
       "LOGTO " + strOtherPath + " would overwrite the FIRMWARE file " + m_strFirmware},
      {{"-SONDRELMODE", "-NWP", m_strNwp, "-RESULTJSON", "chip.nwp"},
       "RESULTJSON chip.nwp would overwrite the NWP file " + m_strNwp},
      {{"-CONFIG", m_strFirmware, "-BTSNOOP", "fw.hex"},
       "BTSNOOP fw.hex would overwrite the CONFIG file " + m_strFirmware},
  };
  for (const Case& c : cases) {
    Args arArgs = {kFerrowind};
    arArgs.insert(arArgs.end(), c.arArgs.begin(), c.arArgs.end());
    arArgs.insert(arArgs.end(), {"-PORT", "/nonexistent/tty"});
    const ProcessResult result = Run(arArgs);
    EXPECT_EQ(result.nExitCode, kExitCommandLine) << c.strError << "\n" << result.strErr;
    EXPECT_EQ(LastLine(result.strErr), "Error processing command-line arguments: " + c.strError);
    EXPECT_EQ(m_folder.Read("fw.hex"), strFirmwareText) << c.strError;
    EXPECT_EQ(m_folder.Read("chip.nwp"), strNwpText) << c.strError;
  }
}

// A command line refused for another reason must not have its result file written over an input.
TEST_F(CliTest, ResultFileOfARefusedCommandLineNeverReplacesAnInput) {
  const std::string strFirmwareText = m_folder.Read("fw.hex");
  const ProcessResult result = Run({kFerrowind, "-FIRMWARE", m_strFirmware, "-RESULTJSON", "fw.hex", "stray"});
  EXPECT_EQ(result.nExitCode, kExitCommandLine);
  EXPECT_EQ(m_folder.Read("fw.hex"), strFirmwareText);
  EXPECT_EQ(LastLine(result.strErr),
            "Could not write the result file: RESULTJSON fw.hex would overwrite the FIRMWARE file " + m_strFirmware);
}

TEST_F(CliTest, TimeStampedLogNeverReplacesAnExistingLog) {
  // Logs of this second and the next few already exist, as from runs just before.
  std::vector<std::string> arTaken;
  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now; t < now + 5; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    char szName[64];
    std::strftime(szName, sizeof(szName), "run_%Y-%m-%d_%H%M%S.log", &local);
    arTaken.push_back(m_folder.Write(szName, "earlier run\n"));
  }
  const ProcessResult result = Download({"-LOGTO", "run_TIMESTAMP.log", "-RECORDDLTIME"});
  ASSERT_EQ(result.nExitCode, 0) << result.strErr;
  for (const std::string& strTaken : arTaken) {
    std::ifstream file(strTaken);
    std::string strLine;
    std::getline(file, strLine);
    EXPECT_EQ(strLine, "earlier run") << strTaken;
  }
  // The run's own log got the next number, and the timing file names it.
  const std::string strTimes = m_folder.Read("DLTIMES.TXT");
  const size_t nName = strTimes.find("run_");
  ASSERT_NE(nName, std::string::npos) << strTimes;
  const std::string strLog = strTimes.substr(nName, strTimes.find('\n', nName) - nName);
  EXPECT_NE(strLog.find("-2.log"), std::string::npos) << strLog;
  EXPECT_NE(m_folder.Read(strLog).find("Will be downloading 512 bytes of code"), std::string::npos)
      << m_folder.Read(strLog);
}

TEST_F(CliTest, LogAndTimingFilesThatCannotBeMadeAreToldOnceAndTheRunSucceeds) {
  std::filesystem::create_directory(m_folder.File("DLTIMES.TXT"));  // a folder where the file belongs
  const ProcessResult plain = Download({});
  ASSERT_EQ(plain.nExitCode, 0) << plain.strErr;
  const ProcessResult result = Download({"-LOGTO", "missing/run.log", "-RECORDDLTIME"});
  ASSERT_EQ(result.nExitCode, 0) << result.strErr;
  EXPECT_EQ(result.strErr,
            "Could not create the log file: Cannot create missing/run.log: No such file or directory\n"
            "Could not record the download time: Cannot open ./DLTIMES.TXT: Is a directory\n");
  EXPECT_NE(result.strOut.find("Completed successfully"), std::string::npos);
}

// Rolkan: an argument that is not wholly a number or an address prints the usage and runs
// nothing (the port named does not exist: a command that ran would say it failed to open it).
TEST_F(CliTest, RolkanRefusesArgumentsThatAreNotWhollyNumbers) {
  struct Case {
    Args arArgs;
    std::string strFirstLine;
  };
  const Case cases[] = {
      {{"write_bdaddr", "/nonexistent/tty", "11223344556G"}, "Usage: Rolkan write_bdaddr COMx 112233332211 "},
      {{"le_receiver_test", "/nonexistent/tty", "abc"}, "Usage: rolk le_receiver_test COMx <rx_channel>"},
      {{"set_tx_frequency_arm", "/nonexistent/tty", "off"},
       "Usage: rolk set_tx_frequency_arm COMx <carrier on/off> <tx_channel> <mode> <tx_power>"},
      {{"reset", "/nonexistent/tty", "115k"}, "Usage: rolk reset COMx [optional baudrate] "},
  };
  for (const Case& c : cases) {
    Args arArgs = {kRolkan};
    arArgs.insert(arArgs.end(), c.arArgs.begin(), c.arArgs.end());
    const ProcessResult result = Run(arArgs);
    EXPECT_EQ(result.nExitCode, 0) << c.arArgs[0];
    EXPECT_EQ(result.strOut.substr(0, result.strOut.find('\n')), c.strFirstLine);
    EXPECT_EQ(result.strOut.find("Open"), std::string::npos) << result.strOut;
  }
}

TEST_F(CliTest, RolkanTakesTheColonFormOfAnAddressInTheOrderWritten) {
  const ProcessResult result = Run({kChipsim, "--", kRolkan, "write_bdaddr", "{port}", "11:22:33:44:55:66"});
  EXPECT_NE(result.strOut.find("0000 < 01 01 FC 06 11 22 33 44 55 66 >"), std::string::npos) << result.strOut;
  EXPECT_NE(result.strOut.find("Success"), std::string::npos) << result.strOut;
}

}  // namespace
