// The fault matrix: every phase of a download crossed with every fault chipsim can inject. Whatever
// the fault, ferrowind must end within a bound, never by a signal, and either succeed with the
// chip holding exactly the images and the launch (or every patch record), or fail with -9999 and
// the text of the phase that met the fault. Some cells succeed by right (noise before a reply, a
// retried read). Each cell is one test; the cells selected in a run are carried out together,
// several at a time, since most of their time is spent waiting out a reply limit.
// With FERROWIND_FAULT_MATRIX_FILE set, each cell appends "phase fault outcome detail" to that
// file; tests/fault_matrix.sh prints those lines as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ferrowind_fault_matrix_plan.h"
#include "ferrowind_run.h"

namespace {

using namespace fault_matrix;
using ferrowind_test::kChipsim;
using ferrowind_test::kFerrowind;
using ferrowind_test::kShellDownloadFailed;
using ferrowind_test::ProcessResult;

constexpr int kShellFirstSignal = 129;  // 128 + signal number
constexpr int kShellLastSignal = 128 + 64;
constexpr const char* kOutcomeFileVariable = "FERROWIND_FAULT_MATRIX_FILE";
// Every cell ends within this, or it hangs: the longest wait of a cell is the erase's limit.
constexpr int kCellBoundMs = 25000;
// Cells run at once: they mostly wait, so more than the machine's cores.
constexpr unsigned kConcurrentCells = 6;
constexpr Scenario kFull{};  // minidriver, CRC check and read-back
constexpr Scenario kNoMinidriver{Download::kHci, false, true, true, false};
constexpr Scenario kReadBackOnly{Download::kHci, true, false, true, false};
// Without a minidriver file a read-back that gets no reply is retried after a reconnect.
constexpr Scenario kReadBackRetried{Download::kHci, false, false, true, false};
constexpr Scenario kB3{Download::kB3, false, false, false, false};
constexpr Scenario kB3SignatureSlow{Download::kB3, false, false, false, true};
constexpr Scenario kB3Chunked{Download::kB3Chunked, false, false, false, false};
constexpr Scenario kB4{Download::kB4, false, false, false, false};
constexpr Scenario kB4SignatureSlow{Download::kB4, false, false, false, true};

// The write rows and the launch go without a minidriver, so a fault on every Write RAM or
// Launch RAM reply meets them first.
const std::vector<Row> kRows = {
    {"hci-reset", kFull, kKeyHciReset, 1},
    {"enter-download-mode", kFull, kKeyEnterDownloadMode, 1},
    {"baud-change", kFull, kKeyUpdateBaudRate, 1},
    {"download-minidriver", kFull, kKeyDownloadMinidriver, 1},
    {"minidriver-chunk", kFull, kKeyWriteRam, 2},
    {"minidriver-launch", kFull, kKeyLaunchRam, 1},
    {"write-protect", kFull, kKeyWriteProtect, 1},
    {"erase", kFull, kKeyChipErase, 1},
    {"write-chunk-first", kNoMinidriver, kKeyWriteRam, 1},
    {"write-chunk-middle", kNoMinidriver, kKeyWriteRam, 2},
    {"write-chunk-last", kNoMinidriver, kKeyWriteRam, 3},
    {"crc-check", kFull, kKeyVerifyCrc, 1},
    {"read-back-verify", kReadBackOnly, kKeyReadRam, 2},
    {"read-back-retried", kReadBackRetried, kKeyReadRam, 2},
    {"launch", kNoMinidriver, kKeyLaunchRam, 1},
    {"b3-patch-record", kB3, kKeyPatchRecord, 2},
    {"b3-signature-record", kB3SignatureSlow, kKeyPatchRecord, 3},
    {"b3-chunked-record", kB3Chunked, kKeyPatchRecord, 2},
    {"b4-patch-record", kB4, kKeyPatchRecord, 2},
    {"b4-signature-record", kB4SignatureSlow, kKeyPatchRecord, 3},
};

struct Cell {
  size_t nRow;
  Fault eFault;
};

std::vector<Cell> AllCells() {
  std::vector<Cell> arCells;
  for (size_t nRow = 0; nRow < kRows.size(); ++nRow) {
    for (Fault eFault : kFaults) arCells.push_back({nRow, eFault});
  }
  return arCells;
}

std::string CellName(const Cell& cell);
void PrintTo(const Cell& cell, std::ostream* pStream) { *pStream << CellName(cell); }

std::string CellName(const Cell& cell) {
  std::string strName = std::string(kRows[cell.nRow].pszPhase) + "_" + FaultName(cell.eFault);
  std::replace(strName.begin(), strName.end(), '-', '_');
  return strName;
}

// ---- Running a cell ----

struct CellOutcome {
  std::string strOutcome;  // ok, fail, n/a, FALSE-SUCCESS, HANG, CRASH, WRONG-TEXT
  std::string strDetail;
  std::string strOutput;  // the run's output, for a bad outcome
};

std::string FileText(const std::string& strPath) {
  std::ifstream file(strPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

DownloadFiles WriteFiles(const ferrowind_test::CTempFolder& folder, const Scenario& s) {
  DownloadFiles files;
  files.arMinidriver = ferrowind_test::Filler(kMinidriverSize, 3);
  files.arFirmware = ferrowind_test::Filler(kFirmwareSize, 5);
  files.arRecords = PatchRecords();
  files.strMinidriver = folder.File("md.hex");
  files.strFirmware = folder.File("fw.hex");
  files.strNcd = folder.File("patch.ncd");
  files.strNwp = folder.Write("matrix.nwp", NwpText(s));
  folder.Write("md.hex", ferrowind_test::IntelHex({{kMinidriverAddress, files.arMinidriver}}));
  folder.Write("fw.hex", ferrowind_test::IntelHex({{kFirmwareAddress, files.arFirmware}}));
  const Bytes arNcd = ncd_test::File(ncd_test::kRfuWithPid, files.arRecords);
  folder.Write("patch.ncd", std::string(arNcd.begin(), arNcd.end()));
  return files;
}

// The dump lines chipsim writes for a secure patch download that took every record.
std::string ExpectedRecordLines(const std::vector<Bytes>& arRecords) {
  constexpr size_t kPayloadAt = 4;  // behind PID, the NCI header and the length byte
  std::string strLines;
  size_t nSignatures = 0;
  for (size_t i = 0; i < arRecords.size(); ++i) {
    const Bytes& r = arRecords[i];
    nSignatures += r[kPayloadAt] == ncd_test::kSignatureType ? 1 : 0;
    strLines += "PATCHRECORD " + std::to_string(i + 1) + " " + Format("%02X", r[kPayloadAt]) + " " +
                std::to_string(r.size() - kPayloadAt) + " " +
                Format("%08X", Crc32(r.data() + kPayloadAt, r.size() - kPayloadAt)) + "\n";
  }
  return strLines + "SIGNATURES " + std::to_string(nSignatures) + "\n";
}

std::string RecordLines(const std::string& strDump) {
  std::istringstream lines(strDump);
  std::string strLine, strRecords;
  while (std::getline(lines, strLine)) {
    if (strLine.rfind("PATCHRECORD ", 0) == 0 || strLine.rfind("SIGNATURES ", 0) == 0) strRecords += strLine + "\n";
  }
  return strRecords;
}

// An exit 0 is right only when the chip ended with exactly the images and their launch, or
// (secure) with exactly the file's records.
std::string SuccessFault(const Scenario& s, const DownloadFiles& files, const std::string& strDumpPath) {
  const std::string strDump = FileText(strDumpPath);
  if (IsSecure(s)) {
    const std::string strExpected = ExpectedRecordLines(files.arRecords);
    return RecordLines(strDump) == strExpected ? "" : "the chip took other records: " + RecordLines(strDump);
  }
  std::map<uint32_t, uint8_t> mapExpected;
  if (s.bMinidriver) {
    for (size_t i = 0; i < files.arMinidriver.size(); ++i) {
      mapExpected[kMinidriverAddress + static_cast<uint32_t>(i)] = files.arMinidriver[i];
    }
  }
  for (size_t i = 0; i < files.arFirmware.size(); ++i) {
    mapExpected[kFirmwareAddress + static_cast<uint32_t>(i)] = files.arFirmware[i];
  }
  const ferrowind_test::ChipDump dump = ferrowind_test::ReadChipDump(strDumpPath);
  if (dump.mapBytes != mapExpected) return "the chip's memory differs from the images";
  const std::vector<uint32_t> arLaunches = s.bMinidriver ? std::vector<uint32_t>{kMinidriverAddress, kFirmwareAddress}
                                                         : std::vector<uint32_t>{kFirmwareAddress};
  if (dump.arLaunches != arLaunches) return "the launches differ from the minidriver's and the firmware's";
  return "";
}

bool HasSanitizerReport(const std::string& strErr) {
  for (const char* pszMark : {"AddressSanitizer", "LeakSanitizer", "ThreadSanitizer", "runtime error:"}) {
    if (strErr.find(pszMark) != std::string::npos) return true;
  }
  return false;
}

// One of the accepted texts, whole, as the last line; before it the cause line where the plan
// names one, else nothing.
bool IsAcceptedText(const CellPlan& plan, const std::string& strErr) {
  const std::string strBefore = plan.strCauseLine.empty() ? "" : plan.strCauseLine + "\n";
  return std::any_of(plan.arAcceptedTexts.begin(), plan.arAcceptedTexts.end(),
                     [&](const std::string& strText) { return strErr == strBefore + strText + "\n"; });
}

std::string FirstLine(const std::string& strText) { return strText.substr(0, strText.find('\n')); }

CellOutcome RunCell(const Cell& cell) {
  const Row& row = kRows[cell.nRow];
  ferrowind_test::CTempFolder folder;
  const DownloadFiles files = WriteFiles(folder, row.scenario);
  const CellPlan plan = PlanCell(kRows, cell.nRow, cell.eFault, files);
  if (!plan.strNotApplicable.empty()) return {"n/a", plan.strNotApplicable, ""};

  Args arChip = ChipOptions(row.scenario);
  arChip.insert(arChip.end(), plan.arFaultOptions.begin(), plan.arFaultOptions.end());
  const Args arArgs = ferrowind_test::ChipsimCommand(kChipsim, folder.File("dump.txt"), arChip, kFerrowind,
                                                     FerrowindArgs(row.scenario, files));
  const ProcessResult r = ferrowind_test::RunProcess(arArgs, folder.Path().string(), "", kCellBoundMs);

  CellOutcome outcome;
  outcome.strOutput = r.strOut + r.strErr;
  const std::string strTime = Format("%u ms", static_cast<uint32_t>(r.dSeconds * 1000));
  if (r.bTimedOut) {
    outcome.strOutcome = "HANG";
    outcome.strDetail = "killed after " + strTime;
  } else if (HasSanitizerReport(r.strErr) || (r.nExitCode >= kShellFirstSignal && r.nExitCode <= kShellLastSignal)) {
    outcome.strOutcome = "CRASH";
    outcome.strDetail = "exit " + std::to_string(r.nExitCode);
  } else if (r.nExitCode == 0) {
    const std::string strWrong = SuccessFault(row.scenario, files, folder.File("dump.txt"));
    outcome.strOutcome = strWrong.empty() ? "ok" : "FALSE-SUCCESS";
    outcome.strDetail = (strWrong.empty() ? "exact memory and launch" : strWrong) + ", " + strTime;
  } else {
    const bool bRightText = r.nExitCode == kShellDownloadFailed && IsAcceptedText(plan, r.strErr);
    outcome.strOutcome = bRightText ? "fail" : "WRONG-TEXT";
    outcome.strDetail = "exit " + std::to_string(r.nExitCode) + " \"" + FirstLine(r.strErr) + "\", " + strTime;
    if (!bRightText) {
      outcome.strDetail += "; expected \"" + (plan.arAcceptedTexts.empty() ? "" : plan.arAcceptedTexts[0]) + "\"";
    }
  }
  // The cell's own folder says nothing in the table.
  const std::string strFolder = folder.Path().string() + "/";
  for (size_t nAt = outcome.strDetail.find(strFolder); nAt != std::string::npos;
       nAt = outcome.strDetail.find(strFolder, nAt)) {
    outcome.strDetail.erase(nAt, strFolder.size());
  }
  return outcome;
}

// ---- Carrying out the selected cells together ----

bool IsSelected(const std::string& strCellName) {
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const ::testing::TestInfo& info = *suite.GetTestInfo(j);
      const std::string strName = info.name();
      const size_t nSlash = strName.rfind('/');
      if (info.should_run() && strName.substr(nSlash == std::string::npos ? 0 : nSlash + 1) == strCellName) {
        return true;
      }
    }
  }
  return false;
}

// The outcomes of every cell this run selects, run kConcurrentCells at a time on first use.
const std::map<std::string, CellOutcome>& SelectedOutcomes() {
  static const std::map<std::string, CellOutcome> mapOutcomes = [] {
    std::vector<Cell> arSelected;
    for (const Cell& cell : AllCells()) {
      if (IsSelected(CellName(cell))) arSelected.push_back(cell);
    }
    std::vector<CellOutcome> arOutcomes(arSelected.size());
    std::atomic<size_t> nNext{0};
    std::vector<std::thread> arWorkers;
    for (unsigned i = 0; i < kConcurrentCells; ++i) {
      arWorkers.emplace_back([&] {
        for (size_t n = nNext++; n < arSelected.size(); n = nNext++) arOutcomes[n] = RunCell(arSelected[n]);
      });
    }
    for (std::thread& worker : arWorkers) worker.join();
    std::map<std::string, CellOutcome> mapResult;
    for (size_t i = 0; i < arSelected.size(); ++i) mapResult[CellName(arSelected[i])] = arOutcomes[i];
    return mapResult;
  }();
  return mapOutcomes;
}

void AppendOutcomeLine(const Cell& cell, const CellOutcome& outcome) {
  const char* pszPath = std::getenv(kOutcomeFileVariable);
  if (pszPath == nullptr || *pszPath == '\0') return;
  std::ofstream(pszPath, std::ios::app) << kRows[cell.nRow].pszPhase << " " << FaultName(cell.eFault) << " "
                                        << outcome.strOutcome << " " << outcome.strDetail << "\n";
}

class FerrowindFaultMatrixTest : public ::testing::TestWithParam<Cell> {};

TEST_P(FerrowindFaultMatrixTest, EndsRightWithinItsBound) {
  const Cell cell = GetParam();
  const auto& mapOutcomes = SelectedOutcomes();
  const auto it = mapOutcomes.find(CellName(cell));
  ASSERT_TRUE(it != mapOutcomes.end());
  const CellOutcome& outcome = it->second;
  AppendOutcomeLine(cell, outcome);
  if (outcome.strOutcome == "n/a") GTEST_SKIP() << outcome.strDetail;
  EXPECT_TRUE(outcome.strOutcome == "ok" || outcome.strOutcome == "fail")
      << outcome.strOutcome << ": " << outcome.strDetail << "\n--- output ---\n"
      << outcome.strOutput;
}

INSTANTIATE_TEST_SUITE_P(Cells, FerrowindFaultMatrixTest, ::testing::ValuesIn(AllCells()),
                         [](const ::testing::TestParamInfo<Cell>& info) { return CellName(info.param); });

}  // namespace
