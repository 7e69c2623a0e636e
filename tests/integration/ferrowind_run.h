// Helpers for the ferrowind integration tests: run a program (usually chipsim with ferrowind
// behind "--") to its end with its standard input given and its standard output and error
// collected at the same time (ferrowind can print more than a pipe holds), in a working folder
// of the test's own, under a deadline; and read back chipsim's memory dump.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ferrowind_test {

// Where the build put the programs, and how a shell sees the loader's -9999.
inline const std::string kChipsim = FW_CHIPSIM_PATH;
inline const std::string kFerrowind = FW_FERROWIND_PATH;
inline const std::string kRolkan = FW_ROLKAN_PATH;
inline constexpr int kShellDownloadFailed = 241;

using Clock = std::chrono::steady_clock;

struct ProcessResult {
  int nExitCode = -1;  // as a shell sees it: 0..255, or 128 + signal
  bool bTimedOut = false;
  std::string strOut;
  std::string strErr;
  double dSeconds = 0;
};

// Reply limits stretched by DL_TIMEOUT_MULTIPLIER for downloads whose test checks anything but a
// reply limit: a loaded test machine can stall a process past the loader's 100 ms read-back limit
// (a 247-byte reply alone takes 21 ms at 115200 baud); a real chip on a real line does not stall.
inline constexpr const char* kLoadTolerantMultiplier = "20";
inline const std::vector<std::string> kLoadTolerantLimits = {"-DL_TIMEOUT_MULTIPLIER", kLoadTolerantMultiplier};
inline std::string LoadTolerantLimitsText() { return kLoadTolerantLimits[0] + " " + kLoadTolerantLimits[1]; }

// The source tree, and a file of its examples folder.
inline std::filesystem::path SourceRoot() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}
inline std::string Example(const char* pszName) { return (SourceRoot() / "examples" / pszName).string(); }

// The example download's images and rules as options: minidriver, configuration, firmware, rules.
inline std::vector<std::string> ExampleImageArgs() {
  return {"-MINIDRIVER", Example("minidriver.hex"), "-CONFIG", Example("config.hex"),
          "-FIRMWARE",   Example("firmware.hex"),   "-NWP",    Example("example.nwp")};
}

// The command by which chipsim, with its options and a memory dump to strDumpPath, runs ferrowind
// with the arguments.
inline std::vector<std::string> ChipsimCommand(const std::string& strChipsim, const std::string& strDumpPath,
                                               const std::vector<std::string>& arChipOptions,
                                               const std::string& strFerrowind,
                                               const std::vector<std::string>& arFerrowindArgs) {
  std::vector<std::string> arArgs{strChipsim, "--dump", strDumpPath};
  arArgs.insert(arArgs.end(), arChipOptions.begin(), arChipOptions.end());
  arArgs.push_back("--");
  arArgs.push_back(strFerrowind);
  arArgs.insert(arArgs.end(), arFerrowindArgs.begin(), arFerrowindArgs.end());
  return arArgs;
}

// Takes chipsim's first output line, "PORT <path>", off strOut and returns the path ("" when
// the output does not start with it).
inline std::string TakePortLine(std::string& strOut) {
  if (strOut.compare(0, 5, "PORT ") != 0) return "";
  const size_t nEnd = strOut.find('\n');
  const std::string strPort = strOut.substr(5, nEnd == std::string::npos ? std::string::npos : nEnd - 5);
  strOut.erase(0, nEnd == std::string::npos ? strOut.size() : nEnd + 1);
  return strPort;
}

// A rule file for small downloads: write only, 240-byte chunks, no erase.
inline const char* const kWriteOnlyNwp =
    "DevicePreset = \"test\"\n"
    "DLWriteVerifyMode = \"Write\"\n"
    "DLMaxWriteSize = 240\n"
    "DLSectorEraseMode = \"No erase\"\n"
    "DLConfigTargeting = FLASH\n";

inline int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Runs arArgs[0] with arArgs in its own process group (so a timeout kills chipsim and the
// program it runs alike), in strCwd when not empty, with strInput on standard input.
inline ProcessResult RunProcess(const std::vector<std::string>& arArgs, const std::string& strCwd = "",
                                const std::string& strInput = "", int nTimeoutMs = 20000,
                                const std::vector<std::string>& arEnv = {}) {
  ProcessResult result;
  int arIn[2], arOut[2], arErr[2];
  if (pipe2(arIn, O_CLOEXEC) != 0 || pipe2(arOut, O_CLOEXEC) != 0 || pipe2(arErr, O_CLOEXEC) != 0) {
    return result;
  }
  std::vector<char*> arArgv;
  for (const std::string& strArg : arArgs) {
    arArgv.push_back(const_cast<char*>(strArg.c_str()));
  }
  arArgv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t nPid = fork();
  if (nPid == 0) {
    setpgid(0, 0);
    dup2(arIn[0], STDIN_FILENO);
    dup2(arOut[1], STDOUT_FILENO);
    dup2(arErr[1], STDERR_FILENO);
    if (!strCwd.empty() && chdir(strCwd.c_str()) != 0) {
      _exit(126);
    }
    for (const std::string& strSetting : arEnv) {
      putenv(const_cast<char*>(strSetting.c_str()));
    }
    execv(arArgv[0], arArgv.data());
    _exit(127);
  }
  setpgid(nPid, nPid);  // also here, so the group exists before any kill below
  close(arIn[0]);
  close(arOut[1]);
  close(arErr[1]);
  // Small inputs only (key presses): they fit the pipe, so this never blocks.
  if (!strInput.empty() && write(arIn[1], strInput.data(), strInput.size()) < 0) {
    result.strErr = "failed to write the input";
  }
  close(arIn[1]);

  const auto deadline = start + std::chrono::milliseconds(nTimeoutMs);
  pollfd arFds[2] = {{arOut[0], POLLIN, 0}, {arErr[0], POLLIN, 0}};
  std::string* arTexts[2] = {&result.strOut, &result.strErr};
  int nOpen = 2;
  while (nOpen > 0) {
    const int nReady = poll(arFds, 2, MsLeft(deadline));
    if (nReady <= 0) {
      result.bTimedOut = true;
      kill(-nPid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (arFds[i].fd < 0 || arFds[i].revents == 0) continue;
      char arBuffer[4096];
      const ssize_t n = read(arFds[i].fd, arBuffer, sizeof(arBuffer));
      if (n > 0) {
        arTexts[i]->append(arBuffer, static_cast<size_t>(n));
      } else {
        close(arFds[i].fd);
        arFds[i].fd = -1;
        --nOpen;
      }
    }
  }
  for (const pollfd& pfd : arFds) {
    if (pfd.fd >= 0) close(pfd.fd);
  }
  // Both pipes are closed once every process of the run has ended (or was killed just now).
  const int nPidFd = static_cast<int>(syscall(SYS_pidfd_open, nPid, 0));
  if (nPidFd >= 0) {
    pollfd pfd{nPidFd, POLLIN, 0};
    if (poll(&pfd, 1, std::max(MsLeft(deadline), 1000)) <= 0) {
      result.bTimedOut = true;
      kill(-nPid, SIGKILL);
    }
    close(nPidFd);
  }
  int nStatus = 0;
  if (waitpid(nPid, &nStatus, 0) == nPid) {
    result.nExitCode = WIFSIGNALED(nStatus) ? 128 + WTERMSIG(nStatus) : WEXITSTATUS(nStatus);
  }
  result.dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

// chipsim's memory dump: every written byte by address, and the launch addresses in order.
struct ChipDump {
  std::map<uint32_t, uint8_t> mapBytes;
  std::vector<uint32_t> arLaunches;
  bool bRead = false;
};

inline ChipDump ReadChipDump(const std::string& strPath) {
  ChipDump dump;
  std::ifstream file(strPath);
  std::string strLine;
  while (std::getline(file, strLine)) {
    std::istringstream line(strLine);
    std::string strKind, strAddress;
    line >> strKind >> strAddress;
    const uint32_t nAddress = static_cast<uint32_t>(std::strtoul(strAddress.c_str(), nullptr, 16));
    if (strKind == "LAUNCH") {
      dump.arLaunches.push_back(nAddress);
    } else if (strKind == "REGION") {
      size_t nCount = 0;
      std::string strHex;
      line >> nCount >> strHex;
      for (size_t i = 0; i < nCount && 2 * i + 1 < strHex.size(); ++i) {
        dump.mapBytes[nAddress + static_cast<uint32_t>(i)] =
            static_cast<uint8_t>(std::strtoul(strHex.substr(2 * i, 2).c_str(), nullptr, 16));
      }
    }
    dump.bRead = true;
  }
  return dump;
}

// A folder of the test's own under the system's temporary folder, removed with the object.
class CTempFolder {
 public:
  CTempFolder() {
    std::string strTemplate = (std::filesystem::temp_directory_path() / "ferrowind_test_XXXXXX").string();
    if (mkdtemp(strTemplate.data()) != nullptr) m_path = strTemplate;
  }
  ~CTempFolder() {
    std::error_code error;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, error);
  }
  CTempFolder(const CTempFolder&) = delete;
  CTempFolder& operator=(const CTempFolder&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::string File(const std::string& strName) const { return (m_path / strName).string(); }
  std::string Write(const std::string& strName, const std::string& strContent) const {
    std::ofstream(File(strName), std::ios::binary) << strContent;
    return File(strName);
  }
  std::string Read(const std::string& strName) const {
    std::ifstream file(File(strName), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path m_path;
};

// Intel hex text for runs of bytes, 16 per record, with a type 04 record where the upper
// address half changes.
inline std::string IntelHex(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& arAreas) {
  std::string strText;
  auto record = [&strText](uint8_t nType, uint16_t nAddress, const uint8_t* pData, size_t nCount) {
    uint8_t nSum = static_cast<uint8_t>(nCount + (nAddress >> 8) + (nAddress & 0xFF) + nType);
    char arBuffer[16];
    std::snprintf(arBuffer, sizeof(arBuffer), ":%02X%04X%02X", static_cast<unsigned>(nCount), nAddress, nType);
    strText += arBuffer;
    for (size_t i = 0; i < nCount; ++i) {
      std::snprintf(arBuffer, sizeof(arBuffer), "%02X", pData[i]);
      strText += arBuffer;
      nSum = static_cast<uint8_t>(nSum + pData[i]);
    }
    std::snprintf(arBuffer, sizeof(arBuffer), "%02X\n", static_cast<uint8_t>(0x100 - nSum) & 0xFF);
    strText += arBuffer;
  };
  int64_t nUpper = -1;
  for (const auto& [nStart, arBytes] : arAreas) {
    for (size_t nOffset = 0; nOffset < arBytes.size(); nOffset += 16) {
      const uint32_t nAddress = nStart + static_cast<uint32_t>(nOffset);
      if (static_cast<int64_t>(nAddress >> 16) != nUpper) {
        nUpper = nAddress >> 16;
        const uint8_t arUpper[2] = {static_cast<uint8_t>(nUpper >> 8), static_cast<uint8_t>(nUpper)};
        record(0x04, 0, arUpper, 2);
      }
      record(0x00, static_cast<uint16_t>(nAddress), arBytes.data() + nOffset,
             std::min<size_t>(16, arBytes.size() - nOffset));
    }
  }
  return strText + ":00000001FF\n";
}

// An HCD file: WRITE_RAM records of up to 200 bytes each, then one LAUNCH_RAM record.
inline std::string HcdFile(uint32_t nAddress, const std::vector<uint8_t>& arBytes, uint32_t nLaunchAddress) {
  std::string strFile;
  auto record = [&strFile](uint8_t nOpcodeLow, uint32_t nAt, const uint8_t* pData, size_t nCount) {
    strFile += static_cast<char>(nOpcodeLow);
    strFile += static_cast<char>(0xFC);
    strFile += static_cast<char>(nCount + 4);
    for (int i = 0; i < 4; ++i) strFile += static_cast<char>(nAt >> (8 * i));
    strFile.append(reinterpret_cast<const char*>(pData), nCount);
  };
  for (size_t nOffset = 0; nOffset < arBytes.size(); nOffset += 200) {
    record(0x4C, nAddress + static_cast<uint32_t>(nOffset), arBytes.data() + nOffset,
           std::min<size_t>(200, arBytes.size() - nOffset));
  }
  record(0x4E, nLaunchAddress, nullptr, 0);
  return strFile;
}

// Repeatable filler bytes.
inline std::vector<uint8_t> Filler(size_t nCount, uint32_t nSeed) {
  std::vector<uint8_t> arBytes(nCount);
  uint32_t nState = nSeed | 1;
  for (uint8_t& nByte : arBytes) {
    nState ^= nState << 13;
    nState ^= nState >> 17;
    nState ^= nState << 5;
    nByte = static_cast<uint8_t>(nState);
  }
  return arBytes;
}

}  // namespace ferrowind_test
