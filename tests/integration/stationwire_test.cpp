// The station database in the programs: -BDADDR POOL hands each chip its own address and ends it
// used, free or spoiled by what may be in the chip; every run of ferrowind and rolkan leaves a
// record, in the spool when the database is away. Real processes against chipsim on a pty, with
// a SQLite file and a private PostgreSQL server.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../unit/station_test_databases.h"
#include "ferrowind_run.h"
#include "station/bd_address.h"
#include "station/station_store.h"
#include "station/station_url.h"

namespace {

using namespace ferrowind_test;
using Args = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFirmwareAddress = 0x00100000;
// Two 240-byte chunks of firmware, then one of configuration: Write RAM 1 and 2 carry firmware,
// Write RAM 3 the configuration with the address.
constexpr size_t kFirmwareSize = 480;
constexpr uint64_t kPoolFirst = 0x0011223344A0ULL;
constexpr int kRunLimitMs = 25000;
// Where the address item's six bytes lie in the configuration image below.
constexpr uint32_t kAddressOffset = 14;

// A plain configuration image: a first item (tag 1, 8 bytes), the BD_ADDR item (tag 0x40, six
// zero bytes) and an item after it.
Bytes ConfigImage() {
  Bytes arImage = {0x01, 0x08, 0x00, 1, 2, 3,    4,    5,    6,    7,    8,    0x40, 0x06, 0x00, 0,
                   0,    0,    0,    0, 0, 0x41, 0x06, 0x00, 0x28, 0x1F, 0x00, 0xC2, 0x01, 0x00};
  return arImage;
}

// The address item's bytes in the chip as the address text (least significant byte first).
std::string AddressInChip(const ChipDump& dump) {
  uint64_t nAddress = 0;
  for (uint32_t i = 0; i < 6; ++i) {
    const auto it = dump.mapBytes.find(kAddressOffset + i);
    if (it == dump.mapBytes.end()) return "";
    nAddress |= uint64_t{it->second} << (8 * i);
  }
  return BdAddressText(nAddress);
}

std::unique_ptr<CStationStore> OpenStore(const std::string& strUrl) {
  StationUrl url;
  std::unique_ptr<CStationStore> pStore;
  EXPECT_EQ(ParseStationUrl(strUrl, url), "");
  EXPECT_EQ(OpenStationStore(url, pStore), "");
  return pStore;
}

PoolCounts Counts(const std::string& strUrl) {
  PoolCounts counts;
  EXPECT_EQ(OpenStore(strUrl)->CountPool(counts), "");
  return counts;
}

std::vector<RunRecord> Records(const std::string& strUrl) {
  std::vector<RunRecord> arRecords;
  EXPECT_EQ(OpenStore(strUrl)->ReadRecords("", arRecords), "");
  return arRecords;
}

class StationWireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SqliteBackendBuilt()) GTEST_SKIP() << "SQLite tests skipped: this build has no SQLite";
    m_strNwp = m_folder.Write("unit.nwp", kWriteOnlyNwp);
    m_strFirmware = m_folder.Write("fw.hex", IntelHex({{kFirmwareAddress, Filler(kFirmwareSize, 7)}}));
    m_strConfig = m_folder.Write("cfg.hex", IntelHex({{0, ConfigImage()}}));
    m_strUrl = "sqlite:" + m_folder.File("station.db");
  }
  void AddPool(const std::string& strUrl, uint64_t nCount) {
    ASSERT_EQ(OpenStore(strUrl)->AddRange(kPoolFirst, kPoolFirst + nCount - 1), "");
  }
  // bPatient: reply limits stretched for a loaded machine; a run that waits out a dropped reply
  // takes the plain limit instead.
  Args Download(const std::string& strPort, const std::string& strUrl, bool bPatient = true) const {
    Args arArgs{"-SONDRELMODE", "-PORT",       strPort,      "-BAUDRATE", "115200", "-NODLMINIDRIVER",
                "-FIRMWARE",    m_strFirmware, "-CONFIG",    m_strConfig, "-NWP",   m_strNwp,
                "-BDADDR",      "POOL",        "-STATIONDB", strUrl,      "-QUIET"};
    if (bPatient) arArgs.insert(arArgs.end(), kLoadTolerantLimits.begin(), kLoadTolerantLimits.end());
    return arArgs;
  }
  std::vector<std::string> Environment() const {
    return {"FERROWIND_STATION_SPOOL=" + m_folder.File("spool"), "FERROWIND_STATION=line-7"};
  }
  ProcessResult RunOnChip(const std::string& strDump, const Args& arChipOptions, const Args& arArgs) const {
    return RunProcess(ChipsimCommand(kChipsim, strDump, arChipOptions, kFerrowind, arArgs), m_folder.Path().string(),
                      "", kRunLimitMs, Environment());
  }

  CTempFolder m_folder;
  std::string m_strNwp;
  std::string m_strFirmware;
  std::string m_strConfig;
  std::string m_strUrl;
};

TEST_F(StationWireTest, EightGangDownloadsFromOnePoolPutEightDistinctAddressesIntoTheChipsAndLeaveEightRecords) {
  constexpr size_t kGang = 8;
  AddPool(m_strUrl, 20);
  std::vector<ProcessResult> arResults(kGang);
  std::vector<std::thread> arRuns;
  for (size_t i = 0; i < kGang; ++i) {
    arRuns.emplace_back([this, i, &arResults] {
      arResults[i] = RunOnChip(m_folder.File("chip" + std::to_string(i) + ".dump"), {}, Download("{port}", m_strUrl));
    });
  }
  for (std::thread& run : arRuns) run.join();

  std::set<std::string> setInChips;
  for (size_t i = 0; i < kGang; ++i) {
    const ProcessResult& result = arResults[i];
    ASSERT_EQ(result.nExitCode, 0) << "unit " << i << "\n" << result.strOut << result.strErr;
    const std::string strInChip = AddressInChip(ReadChipDump(m_folder.File("chip" + std::to_string(i) + ".dump")));
    // The line the run printed names the address the chip holds.
    EXPECT_NE(result.strOut.find("BD_ADDR from the pool: " + strInChip + "\n"), std::string::npos) << result.strOut;
    setInChips.insert(strInChip);
  }
  EXPECT_EQ(setInChips.size(), kGang);
  const PoolCounts counts = Counts(m_strUrl);
  EXPECT_EQ(counts.nUsed, kGang);
  EXPECT_EQ(counts.nFree, 20 - kGang);
  EXPECT_EQ(counts.nReserved + counts.nSpoiled, 0u);

  const std::vector<RunRecord> arRecords = Records(m_strUrl);
  ASSERT_EQ(arRecords.size(), kGang);
  std::set<std::string> setRecorded;
  for (const RunRecord& record : arRecords) {
    setRecorded.insert(record.strAddress);
    EXPECT_EQ(record.strProgram, "ferrowind");
    EXPECT_EQ(record.strStation, "line-7");
    EXPECT_EQ(record.strOutcome, "success");
    EXPECT_EQ(record.nBytesWritten, static_cast<int64_t>(kFirmwareSize + ConfigImage().size()));
    ASSERT_EQ(record.arInputs.size(), 3u);  // firmware, configuration, rule file
    EXPECT_EQ(record.arInputs[0].strSha256.size(), 64u);
  }
  EXPECT_EQ(setRecorded, setInChips);
}

// Where the run stops decides the address's end: before any configuration byte it is free again
// (and the next run takes it), once a configuration chunk went out, even unanswered, spoiled.
TEST_F(StationWireTest, AFailedRunFreesItsAddressBeforeTheConfigurationIsSentAndSpoilsItAfter) {
  struct Case {
    const char* pszName;
    Args arChipOptions;
    bool bBadPort;
    int nShellExit;
    uint64_t nFree, nSpoiled;
  };
  const std::vector<Case> arCases = {
      {"no port", {}, true, 254, 4, 0},
      {"firmware chunk unanswered", {"--drop", "0xFC4C:2"}, false, kShellDownloadFailed, 4, 0},
      {"configuration chunk unanswered", {"--drop", "0xFC4C:3"}, false, kShellDownloadFailed, 3, 1},
  };
  for (const Case& c : arCases) {
    CTempFolder dbFolder;
    const std::string strUrl = "sqlite:" + dbFolder.File("station.db");
    AddPool(strUrl, 4);
    const ProcessResult result = RunOnChip(m_folder.File("chip.dump"), c.arChipOptions,
                                           Download(c.bBadPort ? "/dev/no-such-port" : "{port}", strUrl, false));
    EXPECT_EQ(result.nExitCode, c.nShellExit) << c.pszName << "\n" << result.strErr;
    EXPECT_NE(result.strOut.find("BD_ADDR from the pool: 0011223344A0\n"), std::string::npos) << c.pszName;
    const PoolCounts counts = Counts(strUrl);
    EXPECT_EQ(counts.nFree, c.nFree) << c.pszName;
    EXPECT_EQ(counts.nSpoiled, c.nSpoiled) << c.pszName;
    EXPECT_EQ(counts.nReserved + counts.nUsed, 0u) << c.pszName;
    const std::vector<RunRecord> arRecords = Records(strUrl);
    ASSERT_EQ(arRecords.size(), 1u) << c.pszName;
    EXPECT_EQ(arRecords[0].strOutcome, "failure");
    EXPECT_EQ(arRecords[0].strAddress, "0011223344A0");
    EXPECT_NE(arRecords[0].strErrorText, "") << c.pszName;
  }
}

// A pool run that cannot reach its database sends nothing and exits -2 with the cause before the
// fixed line; its record (password hidden) waits in the spool and the next run sends it.
TEST_F(StationWireTest, AnUnreachableDatabaseStopsAPoolRunBeforeThePortAndItsRecordArrivesWithTheNextRun) {
  if (!PostgresBackendBuilt()) GTEST_SKIP() << "PostgreSQL tests skipped: this build has no libpq";
  const std::string strAway = "postgresql://line:s3cret@127.0.0.1:1/factory";
  const ProcessResult refused = RunOnChip(m_folder.File("chip.dump"), {}, Download("{port}", strAway));
  EXPECT_EQ(refused.nExitCode, 254) << refused.strErr;
  const std::string strLast = refused.strErr.substr(refused.strErr.rfind('\n', refused.strErr.size() - 2) + 1);
  EXPECT_EQ(strLast.rfind("Error taking a BD_ADDR from the station database: Cannot open the station database "
                          "postgresql://line:***@127.0.0.1:1/factory: ",
                          0),
            0u)
      << refused.strErr;
  EXPECT_EQ(refused.strErr.find("s3cret"), std::string::npos) << refused.strErr;
  EXPECT_TRUE(ReadChipDump(m_folder.File("chip.dump")).mapBytes.empty());
  const std::string strSpool = m_folder.Read("spool");
  EXPECT_NE(strSpool.find("-STATIONDB postgresql://line:***@127.0.0.1:1/factory"), std::string::npos) << strSpool;
  EXPECT_EQ(strSpool.find("s3cret"), std::string::npos);

  // Without a database at all the option is a command-line error.
  const ProcessResult unnamed =
      RunProcess({kFerrowind, "-SONDRELMODE", "-PORT", "/dev/null", "-BDADDR", "pool", "-FIRMWARE", m_strFirmware},
                 m_folder.Path().string(), "", kRunLimitMs, {"FERROWIND_STATIONDB="});
  EXPECT_EQ(unnamed.nExitCode, 255);
  EXPECT_NE(unnamed.strErr.find("-BDADDR POOL needs a station database"), std::string::npos) << unnamed.strErr;

  AddPool(m_strUrl, 1);
  const ProcessResult next = RunOnChip(m_folder.File("chip.dump"), {}, Download("{port}", m_strUrl));
  ASSERT_EQ(next.nExitCode, 0) << next.strErr;
  const std::vector<RunRecord> arRecords = Records(m_strUrl);
  ASSERT_EQ(arRecords.size(), 2u);
  EXPECT_EQ(arRecords[0].nExitCode, -2);
  EXPECT_EQ(arRecords[1].strAddress, "0011223344A0");
  EXPECT_EQ(m_folder.Read("spool"), "");
}

TEST_F(StationWireTest, RolkanRecordsItsRunsInTheDatabaseTheVariableNames) {
  const ProcessResult result =
      RunProcess({kChipsim, "--", kRolkan, "reset", "{port}"}, m_folder.Path().string(), "", kRunLimitMs,
                 {"FERROWIND_STATIONDB=" + m_strUrl, "FERROWIND_STATION_SPOOL=" + m_folder.File("spool")});
  ASSERT_EQ(result.nExitCode, 1) << result.strErr;
  const std::vector<RunRecord> arRecords = Records(m_strUrl);
  ASSERT_EQ(arRecords.size(), 1u);
  EXPECT_EQ(arRecords[0].strProgram, "rolkan");
  EXPECT_EQ(arRecords[0].strOutcome, "success");
  EXPECT_EQ(arRecords[0].nExitCode, 1);
  EXPECT_EQ(arRecords[0].strPort.rfind("/dev/", 0), 0u) << arRecords[0].strPort;
  EXPECT_NE(arRecords[0].strCommand.find(" reset /dev/"), std::string::npos) << arRecords[0].strCommand;
}

}  // namespace
