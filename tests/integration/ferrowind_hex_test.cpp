// Intel hex files as the real ferrowind reads them for each image kind, against chipsim: line ends
// of any kind load the same bytes; a file cut short, a record run onto another's line and a
// record after the end record are refused with exit 241 before a byte is written, with a line
// naming file and line just before the error line scripts know.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "ferrowind_run.h"

namespace {

using namespace ferrowind_test;
using Args = std::vector<std::string>;
using Lines = std::vector<std::string>;

constexpr uint32_t kMinidriverAddress = 0x00218000;
constexpr uint32_t kFirmwareAddress = 0x00100000;
constexpr uint32_t kConfigAddress = 0x00200000;

Lines SplitLines(const std::string& strText) {
  Lines lines;
  std::istringstream stream(strText);
  for (std::string strLine; std::getline(stream, strLine);) lines.push_back(strLine);
  return lines;
}

std::string JoinLines(const Lines& lines, const std::string& strEnd) {
  std::string strText;
  for (const std::string& strLine : lines) strText += strLine + strEnd;
  return strText;
}

enum class ImageKind { kMinidriver, kConfig, kFirmware };

struct Fault {
  const char* pszName;
  // The file's lines made faulty; the line the reader stops at (1-based) and the reader's error.
  Lines (*pMake)(const Lines& good);
  size_t (*pErrorLine)(const Lines& good);
  std::string (*pReaderError)(const Lines& good);
};

const Fault kFaults[] = {
    {"cut short", [](const Lines& good) { return Lines(good.begin(), good.end() - 1); },
     [](const Lines& good) { return good.size() - 1; },
     [](const Lines&) { return std::string("Invalid intel hex data format: File cut short: no end-of-file record"); }},
    // The last two data records, past the first few that opening the file looks at.
    {"two records on one line",
     [](const Lines& good) {
       Lines lines = good;
       const size_t nFirst = good.size() - 3;
       lines[nFirst] += lines[nFirst + 1];
       lines.erase(lines.begin() + static_cast<long>(nFirst) + 1);
       return lines;
     },
     [](const Lines& good) { return good.size() - 2; },
     [](const Lines& good) {
       return "Invalid intel hex data format: ValidateIntelHexLine: Unexpected text after checksum: " +
              good[good.size() - 3] + good[good.size() - 2];
     }},
    {"record after the end record",
     [](const Lines& good) {
       Lines lines = good;
       lines.push_back(good[1]);
       return lines;
     },
     [](const Lines& good) { return good.size() + 1; },
     [](const Lines& good) { return "Invalid intel hex data format: Line after the end-of-file record: " + good[1]; }},
};

class FerrowindHexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_good[0] = SplitLines(IntelHex({{kMinidriverAddress, Filler(300, 1)}}));
    m_good[1] = SplitLines(IntelHex({{kConfigAddress, Filler(200, 2)}}));
    m_good[2] = SplitLines(IntelHex({{kFirmwareAddress, Filler(900, 3)}}));
  }

  // Writes the three images, each with the lines and line end given, and runs a write-only
  // download of them; the chip's memory is then in Dump().
  ProcessResult Run(const Lines arImages[3], const std::string& strLineEnd) {
    const std::string strRules = m_folder.Write("write.nwp", kWriteOnlyNwp);
    const char* const arNames[3] = {"md.hex", "cfg.hex", "fw.hex"};
    for (int i = 0; i < 3; ++i) m_folder.Write(arNames[i], JoinLines(arImages[i], strLineEnd));
    const Args arFerrowind = {"-SONDRELMODE",
                              "-PORT",
                              "{port}",
                              "-BAUDRATE",
                              "115200",
                              "-MINIDRIVER",
                              File(ImageKind::kMinidriver),
                              "-CONFIG",
                              File(ImageKind::kConfig),
                              "-FIRMWARE",
                              File(ImageKind::kFirmware),
                              "-NWP",
                              strRules,
                              "-LAUNCHADDRESS",
                              "0x00100000",
                              "-QUIET",
                              kLoadTolerantLimits[0],
                              kLoadTolerantLimits[1]};
    ProcessResult result = RunProcess(ChipsimCommand(kChipsim, m_folder.File("dump.txt"), {}, kFerrowind, arFerrowind),
                                      m_folder.Path().string());
    EXPECT_FALSE(result.bTimedOut) << result.strOut << result.strErr;
    TakePortLine(result.strOut);
    return result;
  }

  std::string File(ImageKind kind) const {
    switch (kind) {
      case ImageKind::kMinidriver:
        return m_folder.File("md.hex");
      case ImageKind::kConfig:
        return m_folder.File("cfg.hex");
      case ImageKind::kFirmware:
        return m_folder.File("fw.hex");
    }
    return "";
  }

  ChipDump Dump() const { return ReadChipDump(m_folder.File("dump.txt")); }

  CTempFolder m_folder;
  Lines m_good[3];
};

}  // namespace

TEST_F(FerrowindHexTest, EveryLineEndLoadsTheSameBytes) {
  ASSERT_EQ(Run(m_good, "\n").nExitCode, 0);
  const ChipDump fromLf = Dump();
  ASSERT_TRUE(fromLf.mapBytes.count(kFirmwareAddress + 899)) << "firmware written in full";
  for (const std::string strEnd : {"\r", "\r\n"}) {
    SCOPED_TRACE(strEnd == "\r" ? "CR" : "CRLF");
    const ProcessResult result = Run(m_good, strEnd);
    ASSERT_EQ(result.nExitCode, 0) << result.strOut << result.strErr;
    EXPECT_EQ(Dump().mapBytes, fromLf.mapBytes);
  }
}

TEST_F(FerrowindHexTest, FaultyFilesAreRefusedBeforeAnythingIsWritten) {
  const struct {
    ImageKind kind;
    const char* pszName;
  } kinds[] = {
      {ImageKind::kMinidriver, "minidriver"}, {ImageKind::kConfig, "config"}, {ImageKind::kFirmware, "firmware"}};
  for (const auto& kind : kinds) {
    for (const Fault& fault : kFaults) {
      SCOPED_TRACE(std::string(fault.pszName) + " in the " + kind.pszName);
      const int nImage = static_cast<int>(kind.kind);
      Lines arImages[3] = {m_good[0], m_good[1], m_good[2]};
      arImages[nImage] = fault.pMake(m_good[nImage]);
      const ProcessResult result = Run(arImages, "\n");
      EXPECT_EQ(result.nExitCode, kShellDownloadFailed) << result.strOut << result.strErr;
      EXPECT_TRUE(Dump().mapBytes.empty());

      const std::string strPath = File(kind.kind);
      Lines expected = {strPath + " line " + std::to_string(fault.pErrorLine(m_good[nImage])) + ":",
                        fault.pReaderError(m_good[nImage])};
      // The line scripts match stays the last one, as before.
      if (kind.kind == ImageKind::kMinidriver) expected.push_back("Failed to read the minidriver file " + strPath);
      if (kind.kind == ImageKind::kConfig) expected.push_back("NOT_IMPLEMENTED_CGS_TO_BINARY_CONVERSION");
      const Lines errorLines = SplitLines(result.strErr);
      ASSERT_GE(errorLines.size(), expected.size()) << result.strErr;
      EXPECT_EQ(Lines(errorLines.end() - static_cast<long>(expected.size()), errorLines.end()), expected);
    }
  }
}
