// Soak: many downloads in a row against one long-lived chip, as a station flashing board after
// board. chipsim must serve every new connection after the previous host closed the port, and
// neither chipsim nor a process that runs download after download itself may grow in open
// descriptors, threads or memory.
//
// Each test runs 200 downloads, fewer under the sanitizers (which slow every download and check
// leaks and races instead); FW_SOAK_DOWNLOADS sets another number.
// Under AddressSanitizer the resident size is not compared (freed memory is held in quarantine);
// LeakSanitizer checks chipsim at its exit and this process at the end instead.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "chipsim_process.h"
#include "ferrowind/cli/console_output.h"
#include "ferrowind/cli/download_runner.h"
#include "ferrowind/engine/downloader_tunables.h"
#include "ferrowind/job/download_job.h"
#include "ferrowind_run.h"
#include "process_resources.h"
#include "transport/connector_factory.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FW_SOAK_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FW_SOAK_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FW_SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FW_SOAK_UNDER_ASAN 1
#endif
#endif

namespace {

using namespace ferrowind_test;
using process_test::ProcessResources;
using process_test::ReadSettledProcessResources;
using Args = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// A download takes just over half a second (the downloader gives its worker 500 ms to start).
#ifdef FW_SOAK_UNDER_SANITIZER
constexpr size_t kDefaultDownloads = 15;
#else
constexpr size_t kDefaultDownloads = 200;
#endif
// The first downloads open what stays open (the process log file) and warm the allocator up.
constexpr size_t kWarmUpDownloads = 3;
// Allocator noise over a soak; a leak of a connection's buffers or a thread's stack is far more.
constexpr size_t kRssGrowthLimitKb = 1024;
#ifdef FW_SOAK_UNDER_ASAN
constexpr bool kRssComparable = false;
#else
constexpr bool kRssComparable = true;
#endif

constexpr uint32_t kImageAddress = 0x00100000;
constexpr size_t kImageSize = 1000;
size_t SoakDownloads() {
  const char* pszCount = std::getenv("FW_SOAK_DOWNLOADS");
  const long nCount = pszCount != nullptr ? std::strtol(pszCount, nullptr, 10) : 0;
  return nCount > static_cast<long>(kWarmUpDownloads) ? static_cast<size_t>(nCount) : kDefaultDownloads;
}

// Descriptors and threads are back where they were after the warm-up; memory has not grown
// beyond the allocator's noise.
void ExpectNoGrowth(const ProcessResources& before, const ProcessResources& after, const std::string& strWho) {
  ASSERT_TRUE(before.bRead && after.bRead) << strWho << " is gone";
  EXPECT_EQ(after.nOpenFds, before.nOpenFds) << strWho << ": " << before << " then " << after;
  EXPECT_EQ(after.nThreads, before.nThreads) << strWho << ": " << before << " then " << after;
  if (kRssComparable) {
    EXPECT_LE(after.nRssKb, before.nRssKb + kRssGrowthLimitKb) << strWho << ": " << before << " then " << after;
  }
}

class FerrowindSoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_strNwp = m_folder.Write("soak.nwp", kWriteOnlyNwp);
    // Two images taking turns, so every CRC check proves the chip holds this run's image.
    for (uint32_t i = 0; i < 2; ++i) {
      m_arImages[i] = Filler(kImageSize, 40 + i);
      m_arImagePaths[i] =
          m_folder.Write("image" + std::to_string(i) + ".hex", IntelHex({{kImageAddress, m_arImages[i]}}));
    }
    ASSERT_TRUE(m_chip.Start(kChipsim, {"--dump", m_folder.File("dump.txt")}));
    m_strPort = m_chip.ReadPort();
    ASSERT_FALSE(m_strPort.empty());
  }

  // Ends chipsim as an operator does (SIGTERM): it exits 0 and writes its dump, or, built with
  // LeakSanitizer, reports what it leaked and exits with another code.
  ChipDump StopChip() {
    m_chip.Signal(SIGTERM);
    const int nExit = m_chip.Wait();
    EXPECT_EQ(nExit, 0) << m_chip.ErrorOutput();
    return ReadChipDump(m_folder.File("dump.txt"));
  }

  // Every run launched the chip once, and the last image is the one it holds.
  void ExpectChipAfter(const ChipDump& dump, size_t nDownloads) {
    EXPECT_EQ(dump.arLaunches.size(), nDownloads);
    const Bytes& arLast = m_arImages[(nDownloads - 1) % 2];
    for (size_t i = 0; i < arLast.size(); ++i) {
      const auto it = dump.mapBytes.find(kImageAddress + static_cast<uint32_t>(i));
      ASSERT_TRUE(it != dump.mapBytes.end()) << "byte " << i << " not written";
      ASSERT_EQ(it->second, arLast[i]) << "byte " << i;
    }
  }

  CTempFolder m_folder;
  std::string m_strNwp;
  Bytes m_arImages[2];
  std::string m_arImagePaths[2];
  chipsim_test::CChipsimProcess m_chip;
  std::string m_strPort;
};

TEST_F(FerrowindSoakTest, OneChipsimServesDownloadAfterDownloadWithoutGrowing) {
  const size_t nDownloads = SoakDownloads();
  const std::string strChipPid = std::to_string(m_chip.Pid());
  ProcessResources before;
  ProcessResources after;
  for (size_t nRun = 0; nRun < nDownloads; ++nRun) {
    if (nRun == kWarmUpDownloads) before = ReadSettledProcessResources(strChipPid, 1);
    Args arArgs{
        kFerrowind,  "-SONDRELMODE",           "-PORT", m_strPort, "-BAUDRATE", "115200",         "-NODLMINIDRIVER",
        "-FIRMWARE", m_arImagePaths[nRun % 2], "-NWP",  m_strNwp,  "-CHECKCRC", "-LAUNCHADDRESS", "0x00100000",
        "-QUIET"};
    arArgs.insert(arArgs.end(), kLoadTolerantLimits.begin(), kLoadTolerantLimits.end());
    const ProcessResult result = RunProcess(arArgs, m_folder.Path().string());
    ASSERT_EQ(result.nExitCode, 0) << "download " << nRun << "\n" << result.strOut << result.strErr;
    if (nRun >= kWarmUpDownloads) {
      after = ReadSettledProcessResources(strChipPid, before.nThreads);
      ExpectNoGrowth(before, after, "chipsim after download " + std::to_string(nRun));
      if (HasFailure()) break;
    }
  }
  std::cout << "chipsim after " << kWarmUpDownloads << " downloads: " << before << "; after " << nDownloads << ": "
            << after << "\n";
  ExpectChipAfter(StopChip(), nDownloads);
}

TEST_F(FerrowindSoakTest, OneProcessConnectsDownloadsAndDisconnectsWithoutGrowing) {
  const size_t nDownloads = SoakDownloads();
  ResetTunables();
  ASSERT_EQ(LoadTunables(" " + kLoadTolerantLimits[0].substr(1) + "=" + kLoadTolerantMultiplier + "\n"), "");
  std::FILE* pOut = std::tmpfile();
  ASSERT_NE(pOut, nullptr);
  CConsoleOutput console(pOut, pOut);
  const std::string strConnection = " PORT=" + m_strPort + "\n BAUDRATE=115200\n";

  ProcessResources before;
  ProcessResources after;
  for (size_t nRun = 0; nRun < nDownloads; ++nRun) {
    if (nRun == kWarmUpDownloads) before = ReadSettledProcessResources("self", 1);
    {
      std::string strError;
      std::unique_ptr<CSerialConnector> pConnector = CreateConnector(strConnection.c_str(), strError, nullptr, nullptr);
      ASSERT_NE(pConnector, nullptr) << "download " << nRun << ": " << strError;
      CDownloadSourceSet sources;
      sources.parameterSets.emplace_back();
      ASSERT_EQ(sources.parameterSets.back().LoadFromDownloadParametersFile(m_strNwp), "");
      sources.firmwareFiles.push_back(m_arImagePaths[nRun % 2]);
      sources.logFileName = m_folder.File("soak.log");
      CDownloadJob job(sources, m_strNwp);
      job.bSondrelCompatible = true;
      job.bDownloadMinidriver = false;
      job.nCheckCrc = kTriStateOn;
      job.nLaunchAddress = kImageAddress;
      ASSERT_EQ(PerformDownload(job, pConnector.get(), console), "") << "download " << nRun;
    }
    std::rewind(pOut);  // the console's output is not what this test looks at
    if (nRun >= kWarmUpDownloads) {
      after = ReadSettledProcessResources("self", before.nThreads);
      ExpectNoGrowth(before, after, "the test process after download " + std::to_string(nRun));
      if (HasFailure()) break;
    }
  }
  std::cout << "this process after " << kWarmUpDownloads << " downloads: " << before << "; after " << nDownloads << ": "
            << after << "\n";
  std::fclose(pOut);
  ResetTunables();
  ExpectChipAfter(StopChip(), nDownloads);
}

}  // namespace
