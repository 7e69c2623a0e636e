// Captures made by the real programs open in the analysers engineers use: ferrowind's download
// and a rolkan command under chipsim (UART), and a ferrowind download over a USB controller
// in-process (the fake controller on the chip model). Each capture is checked record by record;
// then `btmon -r` and `tshark -r`, where installed, must decode every packet without complaint.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "../unit/btsnoop_capture_file.h"
#include "../unit/fake_usb_device.h"
#include "ferrowind/cli/console_output.h"
#include "ferrowind/cli/program.h"
#include "ferrowind_run.h"

namespace {

using namespace ferrowind_test;
using Args = std::vector<std::string>;

constexpr uint32_t kH4Datalink = 1002;
constexpr uint32_t kUsbDatalink = 1001;
constexpr uint8_t kH4Command = 0x01;
constexpr uint8_t kH4Event = 0x04;
constexpr uint32_t kFlagReceived = 0x1;
constexpr uint32_t kFlagCommandOrEvent = 0x2;

Args ExampleDownload(const std::string& strPort, const std::string& strCapture) {
  Args arArgs{"-SONDRELMODE", "-PORT", strPort, "-BAUDRATE", "115200"};
  const Args arImages = ExampleImageArgs();
  arArgs.insert(arArgs.end(), arImages.begin(), arImages.end());
  arArgs.insert(arArgs.end(), {"-CHECKCRC", "-BTSNOOP", strCapture});
  arArgs.insert(arArgs.end(), kLoadTolerantLimits.begin(), kLoadTolerantLimits.end());
  return arArgs;
}

// The tool's full path from PATH, or "" when it is not installed.
std::string FindTool(const std::string& strName) {
  const char* pszPath = std::getenv("PATH");
  std::string strDirs = pszPath != nullptr ? pszPath : "";
  strDirs += ":/usr/bin:/usr/sbin:/bin:/sbin";
  size_t nStart = 0;
  while (nStart <= strDirs.size()) {
    const size_t nEnd = std::min(strDirs.find(':', nStart), strDirs.size());
    const std::filesystem::path candidate = std::filesystem::path(strDirs.substr(nStart, nEnd - nStart)) / strName;
    if (nEnd > nStart && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    nStart = nEnd + 1;
  }
  return "";
}

size_t CountMatches(const std::string& strText, const std::regex& pattern) {
  return static_cast<size_t>(
      std::distance(std::sregex_iterator(strText.begin(), strText.end(), pattern), std::sregex_iterator()));
}

// Every record is whole and a packet of the link's framing: on a UART the sent ones are commands
// and the received ones events (nothing was left unframed); over USB the flags say the same.
void ExpectEveryRecordAPacket(const BtsnoopCapture& capture, uint32_t nDatalink) {
  EXPECT_TRUE(capture.bWhole);
  EXPECT_EQ(capture.nVersion, 1u);
  EXPECT_EQ(capture.nDatalink, nDatalink);
  ASSERT_FALSE(capture.records.empty());
  size_t nSent = 0;
  for (const BtsnoopRecord& record : capture.records) {
    ASSERT_FALSE(record.data.empty());
    const bool bReceived = (record.nFlags & kFlagReceived) != 0;
    nSent += bReceived ? 0 : 1;
    EXPECT_EQ(record.nFlags & kFlagCommandOrEvent, kFlagCommandOrEvent);
    if (nDatalink == kH4Datalink) {
      EXPECT_EQ(record.data[0], bReceived ? kH4Event : kH4Command);
    }
  }
  // Stop-and-wait: every command has its reply.
  EXPECT_EQ(2 * nSent, capture.records.size());
}

// The seconds since 1970 of a "YYYY-MM-DD HH:MM:SS" text in UTC.
std::time_t UtcSeconds(const std::smatch& match) {
  std::tm parts{};
  parts.tm_year = std::stoi(match[1]) - 1900;
  parts.tm_mon = std::stoi(match[2]) - 1;
  parts.tm_mday = std::stoi(match[3]);
  parts.tm_hour = std::stoi(match[4]);
  parts.tm_min = std::stoi(match[5]);
  parts.tm_sec = std::stoi(match[6]);
  return timegm(&parts);
}

// Every packet's date and time as the analyser shows it lies within the run (a second of slack
// for rounding), so the capture carries the wall-clock time and not only times between packets.
void ExpectDatesWithinTheRun(const std::string& strOut, size_t nRecords, std::time_t nStart, std::time_t nEnd) {
  static const std::regex kDateTime("(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})\\.\\d+");
  size_t nDates = 0;
  for (auto it = std::sregex_iterator(strOut.begin(), strOut.end(), kDateTime); it != std::sregex_iterator(); ++it) {
    const std::time_t nShown = UtcSeconds(*it);
    EXPECT_GE(nShown, nStart - 1) << it->str();
    EXPECT_LE(nShown, nEnd + 1) << it->str();
    ++nDates;
  }
  EXPECT_EQ(nDates, nRecords) << strOut;
}

// Runs both analysers on the capture; each must list every record and find nothing wrong, and
// show each packet at a wall-clock time between nStart and now.
// Skips (after the checks that could run) when either is not installed.
void ExpectAnalysersDecodeEveryPacket(const std::string& strCapture, size_t nRecords, std::time_t nStart) {
  const std::time_t nEnd = std::time(nullptr);
  const std::vector<std::string> arUtc{"TZ=UTC"};
  std::vector<std::string> arMissing;
  const std::string strBtmon = FindTool("btmon");
  if (strBtmon.empty()) {
    arMissing.push_back("btmon");
  } else {
    const ProcessResult result = RunProcess({strBtmon, "-r", strCapture});
    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    // One heading per packet, ending in its number and time; a record btmon cannot place is left
    // out silently, so the count shows it.
    EXPECT_EQ(CountMatches(result.strOut, std::regex("^[<>@=] .* #[0-9]+ [0-9.]+$", std::regex::multiline)), nRecords);
    EXPECT_EQ(CountMatches(result.strOut, std::regex("invalid|too short|malformed|unknown", std::regex::icase)), 0u)
        << result.strOut;
    const ProcessResult dated = RunProcess({strBtmon, "-T", "-r", strCapture}, "", "", 20000, arUtc);
    EXPECT_EQ(dated.nExitCode, 0) << dated.strErr;
    ExpectDatesWithinTheRun(dated.strOut, nRecords, nStart, nEnd);
  }
  const std::string strTshark = FindTool("tshark");
  if (strTshark.empty()) {
    arMissing.push_back("tshark");
  } else {
    const ProcessResult result = RunProcess({strTshark, "-r", strCapture});
    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_EQ(CountMatches(result.strOut, std::regex("\n")), nRecords) << result.strOut;
    EXPECT_EQ(CountMatches(result.strOut, std::regex("malformed|unknown", std::regex::icase)), 0u) << result.strOut;
    const ProcessResult dated = RunProcess({strTshark, "-t", "ud", "-r", strCapture}, "", "", 20000, arUtc);
    EXPECT_EQ(dated.nExitCode, 0) << dated.strErr;
    ExpectDatesWithinTheRun(dated.strOut, nRecords, nStart, nEnd);
  }
  if (!arMissing.empty()) GTEST_SKIP() << "not installed: " << arMissing.front();
}

TEST(BtsnoopCaptureTest, FerrowindDownloadUnderChipsim) {
  const std::time_t nStart = std::time(nullptr);
  CTempFolder folder;
  const std::string strCapture = folder.File("download.btsnoop");
  Args arArgs{kChipsim, "--", kFerrowind};
  const Args arDownload = ExampleDownload("{port}", strCapture);
  arArgs.insert(arArgs.end(), arDownload.begin(), arDownload.end());
  const ProcessResult result = RunProcess(arArgs, folder.Path().string());
  ASSERT_FALSE(result.bTimedOut);
  ASSERT_EQ(result.nExitCode, 0) << result.strOut << result.strErr;
  EXPECT_EQ(result.strErr, "");  // a working capture adds nothing to the output

  const BtsnoopCapture capture = ReadBtsnoopFile(strCapture);
  ExpectEveryRecordAPacket(capture, kH4Datalink);
  ExpectAnalysersDecodeEveryPacket(strCapture, capture.records.size(), nStart);
}

TEST(BtsnoopCaptureTest, RolkanDownloadUnderChipsimWithTheEnvironmentVariable) {
  const std::time_t nStart = std::time(nullptr);
  CTempFolder folder;
  const std::string strCapture = folder.File("rolkan.btsnoop");
  const std::string strHcd = folder.Write("fw.hcd", HcdFile(0x00100000, Filler(600, 3), 0x00100000));
  const std::string strSetting = "ROLKAN_BTSNOOP=" + strCapture;
  const ProcessResult result = RunProcess({kChipsim, "--", kRolkan, "download", "{port}", strHcd},
                                          folder.Path().string(), "", 20000, {strSetting});
  ASSERT_FALSE(result.bTimedOut);
  EXPECT_NE(result.strOut.find("Download .hcd file success"), std::string::npos) << result.strOut;

  const BtsnoopCapture capture = ReadBtsnoopFile(strCapture);
  ExpectEveryRecordAPacket(capture, kH4Datalink);
  ExpectAnalysersDecodeEveryPacket(strCapture, capture.records.size(), nStart);
}

TEST(BtsnoopCaptureTest, FerrowindDownloadOverUsb) {
  const std::time_t nStart = std::time(nullptr);
  CTempFolder folder;
  const std::string strCapture = folder.File("usb.btsnoop");
  CFakeUsbController controller;
  const UsbDeviceOpener previous = ReplaceDefaultUsbDeviceOpener(controller.Opener());
  Args arArgs{"ferrowind"};
  const Args arDownload = ExampleDownload("USB0", strCapture);
  arArgs.insert(arArgs.end(), arDownload.begin(), arDownload.end());
  std::vector<const char*> arArgv;
  for (const std::string& strArg : arArgs) arArgv.push_back(strArg.c_str());
  std::FILE* pOut = std::tmpfile();
  std::FILE* pErr = std::tmpfile();
  ASSERT_TRUE(pOut != nullptr && pErr != nullptr);
  CConsoleOutput console(pOut, pErr, -1);
  const int nExit = RunFerrowind(static_cast<int>(arArgv.size()), arArgv.data(), "test", console);
  ReplaceDefaultUsbDeviceOpener(previous);
  std::fclose(pOut);
  std::fclose(pErr);
  ASSERT_EQ(nExit, kExitSuccess);

  const BtsnoopCapture capture = ReadBtsnoopFile(strCapture);
  ExpectEveryRecordAPacket(capture, kUsbDatalink);
  ExpectAnalysersDecodeEveryPacket(strCapture, capture.records.size(), nStart);
}

}  // namespace
