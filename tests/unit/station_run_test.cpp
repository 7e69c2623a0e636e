/*
 * Tests CStationRun, which couples a station store for BD_ADDR reservations with a record spool
 * used when the database cannot be reached. The usual order of calls is Open, then ReserveAddress,
 * FinishAddress and Record. Record writes to the store or falls back to the spool, which
 * WentToSpool reports, and a later run that opens the database sends what was spooled. The fixture
 * reaches the same SQLite database through separate store connections to check what a run left
 * behind.
 */
#include "station/station_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "station/station_store_factory.h"
#include "station_test_databases.h"

namespace {

class StationRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SqliteBackendBuilt()) GTEST_SKIP() << "SQLite tests skipped: this build has no SQLite";
    m_strUrl = "sqlite:" + m_dir.File("station.db");
    m_strSpool = m_dir.File("spool");
  }
  // Each call opens a connection of its own, apart from the run's, so checks see what reached the
  // database.
  std::unique_ptr<CStationStore> Store() {
    StationUrl url;
    EXPECT_EQ(ParseStationUrl(m_strUrl, url), "");
    std::unique_ptr<CStationStore> pStore;
    EXPECT_EQ(OpenStationStore(url, pStore), "");
    return pStore;
  }
  static RunRecord Record(const std::string& strRunId, const std::string& strCommand = "ferrowind -PORT x") {
    RunRecord record;
    record.strRunId = strRunId;
    record.strTime = "2025-01-01T00:00:00.000000Z";
    record.strCommand = strCommand;
    return record;
  }
  std::string SpoolText() {
    std::ifstream file(m_strSpool);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  StationTempDir m_dir;
  std::string m_strUrl;
  std::string m_strSpool;
};

TEST_F(StationRunTest, ReserveFinishAndRecordLeaveTheAddressUsedAndNamedInTheRecord) {
  // A pool of two addresses: the run should get the lower one and leave the other free.
  ASSERT_EQ(Store()->AddRange(0x0123456789A0ULL, 0x0123456789A1ULL), "");
  CStationRun run;
  ASSERT_EQ(run.Open(m_strUrl, m_strSpool), "");
  std::string strAddress;
  ASSERT_EQ(run.ReserveAddress("station-a", "/dev/ttyUSB0", "run-1", strAddress), "");
  EXPECT_EQ(strAddress, "0123456789A0");
  // A second reservation in the same run is refused, even though an address is still free.
  EXPECT_NE(run.ReserveAddress("station-a", "/dev/ttyUSB0", "run-1", strAddress), "");  // one per run
  ASSERT_EQ(run.FinishAddress(AddressState::kUsed), "");
  // The record carries no run id and no address. The checks below show the run fills in both from
  // its reservation.
  RunRecord record = Record("");
  ASSERT_EQ(run.Record(record), "");
  EXPECT_FALSE(run.WentToSpool());

  std::vector<RunRecord> arRecords;
  ASSERT_EQ(Store()->ReadRecords("", arRecords), "");
  ASSERT_EQ(arRecords.size(), 1u);
  EXPECT_EQ(arRecords[0].strRunId, "run-1");
  EXPECT_EQ(arRecords[0].strAddress, "0123456789A0");
  PoolCounts counts;
  ASSERT_EQ(Store()->CountPool(counts), "");
  EXPECT_EQ(counts.nUsed, 1u);
  EXPECT_EQ(counts.nFree, 1u);
}

// The database cannot be reached: a run that needs an address must not start; its record
// waits in the spool and the next run that reaches the database sends it, once.
TEST_F(StationRunTest, UnreachableDatabaseRefusesAddressesAndSpoolsTheRecordForTheNextRun) {
  // The folder does not exist, so SQLite cannot create the file and Open fails.
  const std::string strMissing = "sqlite:" + m_dir.File("no-such-folder/station.db");
  CStationRun offline;
  const std::string strOpenError = offline.Open(strMissing, m_strSpool);
  EXPECT_NE(strOpenError.find("Cannot open the station database " + strMissing + ": Cannot create"), std::string::npos)
      << strOpenError;
  std::string strAddress;
  // Without a database, ReserveAddress returns the open error itself, so a run that needs an
  // address stops there.
  EXPECT_EQ(offline.ReserveAddress("s", "p", "run-offline", strAddress), strOpenError);
  ASSERT_EQ(offline.Record(Record("run-offline")), "");
  EXPECT_TRUE(offline.WentToSpool());
  struct stat info {};
  ASSERT_EQ(stat(m_strSpool.c_str(), &info), 0);
  // Only the bits for other users are checked; owner and group may read the spool.
  EXPECT_EQ(info.st_mode & 0007, 0u) << "the spool is readable by others";

  // The first of these runs must send the spooled record along with its own. The second must find
  // the spool empty, and a second send would show up as a duplicate in the multiset below.
  for (const char* pszRunId : {"run-next", "run-after"}) {
    CStationRun online;
    ASSERT_EQ(online.Open(m_strUrl, m_strSpool), "");
    ASSERT_EQ(online.Record(Record(pszRunId)), "");
    EXPECT_FALSE(online.WentToSpool());
  }
  std::vector<RunRecord> arRecords;
  ASSERT_EQ(Store()->ReadRecords("", arRecords), "");
  std::multiset<std::string> ids;
  for (const RunRecord& record : arRecords) ids.insert(record.strRunId);
  EXPECT_EQ(ids, (std::multiset<std::string>{"run-after", "run-next", "run-offline"}));
  EXPECT_EQ(SpoolText(), "");
}

TEST_F(StationRunTest, TheDatabaseFilesAreForOwnerAndGroupOnlyWhateverTheUmask) {
  // With umask 0, a file created with loose modes would come out open to everyone, so the check
  // shows that the program sets the modes itself.
  const mode_t nOldMask = umask(0);
  std::string strError;
  {
    CStationRun run;
    strError = run.Open(m_strUrl, m_strSpool);
    if (strError.empty()) strError = run.Record(Record("run-1"));
  }
  // The mask is restored before any ASSERT can return early and leave it at 0 for later tests.
  umask(nOldMask);
  ASSERT_EQ(strError, "");
  const std::string strDb = m_dir.File("station.db");
  for (const std::string& strPath : {strDb, strDb + "-wal", strDb + "-shm"}) {
    struct stat info {};
    if (stat(strPath.c_str(), &info) != 0) continue;  // the log files may be gone after the close
    EXPECT_EQ(info.st_mode & 0777, 0660u) << strPath;
  }
  struct stat info {};
  // The main database file itself must exist, even if the log files are gone.
  ASSERT_EQ(stat(strDb.c_str(), &info), 0);
}

TEST_F(StationRunTest, APasswordNeverReachesAnErrorOrARecord) {
  if (!PostgresBackendBuilt()) GTEST_SKIP() << "PostgreSQL tests skipped: this build has no libpq";
  // The host parameter names a socket folder that does not exist, so connecting fails. The
  // password could then only surface through error text.
  const std::string strUrl = "postgresql://line:Pw0rd-s3cret@/factory?host=" + m_dir.File("no-server");
  CStationRun run;
  const std::string strError = run.Open(strUrl, m_strSpool);
  EXPECT_NE(strError, "");
  EXPECT_EQ(strError.find("Pw0rd-s3cret"), std::string::npos) << strError;
  EXPECT_NE(strError.find("postgresql://line:***@/factory"), std::string::npos) << strError;
  std::string strAddress;
  // ReserveAddress repeats the open error, which must be masked as well.
  EXPECT_EQ(run.ReserveAddress("s", "p", "r", strAddress).find("Pw0rd-s3cret"), std::string::npos);

  // The password appears both in the command and in the error text, and spooling must mask it in
  // each.
  RunRecord record = Record("run-1", "ferrowind -STATIONDB " + strUrl + " -BDADDR POOL");
  record.strErrorText = "echoed " + strUrl;
  ASSERT_EQ(run.Record(record), "");
  ASSERT_TRUE(run.WentToSpool());
  const std::string strSpooled = SpoolText();
  EXPECT_EQ(strSpooled.find("Pw0rd-s3cret"), std::string::npos) << strSpooled;
  EXPECT_NE(strSpooled.find("-STATIONDB postgresql://line:***@/factory"), std::string::npos) << strSpooled;
}

}  // namespace
