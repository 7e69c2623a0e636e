/*
 * Checks the on-disk spool of run records against a real SQLite station store kept in a temporary
 * directory. SetUp turns a sqlite URL for a file in that directory into m_url and opens a store on
 * it. Each test appends records to a spool file, sends them into the store, and reads the store
 * back to see that each run id arrives once. Besides the spool itself, the tests look at its
 * ".lock" companion and at the ".unreadable" file that a send leaves for lines it could not read.
 * The concurrency test forks processes that share only the spool path and m_url, so each child
 * opens its own store.
 */
#include "station/record_spool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "station/station_store_factory.h"
#include "station_test_databases.h"

namespace {

class RecordSpoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp skips the whole test body, so no test below runs without the SQLite
    // backend.
    if (!SqliteBackendBuilt()) GTEST_SKIP() << "SQLite tests skipped: this build has no SQLite";
    // An empty string means success; m_url is kept so that forked children and OpenStore can open
    // further connections to the same database file.
    ASSERT_EQ(ParseStationUrl("sqlite:" + m_dir.File("station.db"), m_url), "");
    m_pStore = OpenStore();
    ASSERT_NE(m_pStore, nullptr);
  }
  // Each call opens a fresh connection to the same database. EXPECT is used rather than ASSERT
  // because ASSERT cannot be used in a function that returns a value.
  std::unique_ptr<CStationStore> OpenStore() {
    std::unique_ptr<CStationStore> pStore;
    EXPECT_EQ(OpenStationStore(m_url, pStore), "");
    return pStore;
  }
  // Every record carries the same fixed time, so tests can tell records apart only by run id.
  static RunRecord Record(const std::string& strRunId) {
    RunRecord record;
    record.strRunId = strRunId;
    record.strTime = "2025-01-01T00:00:00.000000Z";
    return record;
  }
  // The set removes repeats while nRows counts raw rows, so a record stored twice shows up as
  // nRows being larger than the set's size.
  std::set<std::string> StoredRunIds(size_t& nRows) {
    std::vector<RunRecord> arRecords;
    EXPECT_EQ(m_pStore->ReadRecords("", arRecords), "");
    nRows = arRecords.size();
    std::set<std::string> ids;
    for (const RunRecord& record : arRecords) ids.insert(record.strRunId);
    return ids;
  }

  StationTempDir m_dir;
  StationUrl m_url;
  std::unique_ptr<CStationStore> m_pStore;
};

TEST_F(RecordSpoolTest, SendMovesEveryRecordOnceAndKeepsUnreadableLinesAside) {
  CRecordSpool spool(m_dir.File("spool"));
  ASSERT_EQ(spool.Append(Record("run-1")), "");
  ASSERT_EQ(spool.Append(Record("run-2")), "");
  {
    std::ofstream file(spool.Path(), std::ios::app);
    file << "{\"run_id\":\"cut-sh\n";  // a line a crash cut short
  }
  // The count is 3 with only two well-formed records, so CountWaiting counts waiting lines, not
  // parsed records.
  EXPECT_EQ(spool.CountWaiting(), 3u);
  size_t nSent = 0;
  size_t nUnreadable = 0;
  ASSERT_EQ(spool.Send(*m_pStore, nSent, nUnreadable), "");
  EXPECT_EQ(nSent, 2u);
  EXPECT_EQ(nUnreadable, 1u);
  EXPECT_EQ(spool.CountWaiting(), 0u);
  // The cut line is moved into a sibling file named with an ".unreadable" suffix, which can itself
  // be opened and counted as a spool.
  CRecordSpool aside(spool.Path() + ".unreadable");
  EXPECT_EQ(aside.CountWaiting(), 1u);
  // Nothing waits: a second send sends nothing and stores nothing twice.
  ASSERT_EQ(spool.Send(*m_pStore, nSent, nUnreadable), "");
  EXPECT_EQ(nSent, 0u);
  size_t nRows = 0;
  // Two ids and two rows after two sends: the second send stored nothing again.
  EXPECT_EQ(StoredRunIds(nRows), (std::set<std::string>{"run-1", "run-2"}));
  EXPECT_EQ(nRows, 2u);
}

TEST_F(RecordSpoolTest, FilesAreForOwnerAndGroupOnlyWhateverTheUmask) {
  // With umask 0 nothing outside the spool narrows the permissions, so the 0660 checked below must
  // come from the spool itself. The old mask is restored before the ASSERT so that a failure
  // cannot leave the process at umask 0.
  const mode_t nOldMask = umask(0);
  CRecordSpool spool(m_dir.File("spool"));
  const std::string strError = spool.Append(Record("run-1"));
  umask(nOldMask);
  ASSERT_EQ(strError, "");
  // Both files are created by the first Append: the spool and its ".lock" companion.
  for (const std::string& strPath : {spool.Path(), spool.Path() + ".lock"}) {
    struct stat info {};
    ASSERT_EQ(stat(strPath.c_str(), &info), 0) << strPath;
    EXPECT_EQ(info.st_mode & 0777, 0660u) << strPath;
  }
}

// Two processes append while a third sends over and over: every record arrives exactly once
// (an append between the send's read and its emptying would be lost without the lock).
TEST_F(RecordSpoolTest, AppendsDuringSendsAreNeitherLostNorDoubled) {
  constexpr int kWriters = 2;
  constexpr int kRecordsEach = 60;
  const std::string strSpool = m_dir.File("spool");
  std::vector<pid_t> arChildren;
  // The loop runs kWriters + 1 times. Children 0 and 1 append records, and the last child (w ==
  // kWriters) sends.
  for (int w = 0; w <= kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid != 0) {
      arChildren.push_back(pid);
      continue;
    }
    CRecordSpool spool(strSpool);
    if (w == kWriters) {
      std::unique_ptr<CStationStore> pStore;
      // Each kind of failure exits with its own code (2, 3 or 4), so the status printed by the
      // parent tells which step failed.
      if (!OpenStationStore(m_url, pStore).empty()) _exit(2);
      for (int i = 0; i < kRecordsEach; ++i) {
        size_t nSent = 0;
        size_t nUnreadable = 0;
        // The sender makes kRecordsEach attempts and does not wait for the writers to finish.
        // Whatever is still waiting afterwards is sent by the parent once all children have
        // exited.
        if (!spool.Send(*pStore, nSent, nUnreadable).empty() || nUnreadable != 0) _exit(3);
      }
      _exit(0);
    }
    for (int i = 0; i < kRecordsEach; ++i) {
      // Ids such as "w0-0" and "w1-59" are unique across writers, so a doubled record would show
      // up as a repeated id.
      if (!spool.Append(Record("w" + std::to_string(w) + "-" + std::to_string(i))).empty()) _exit(4);
    }
    _exit(0);
  }
  for (const pid_t pid : arChildren) {
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << "child status " << nStatus;
  }
  CRecordSpool spool(strSpool);
  size_t nSent = 0;
  size_t nUnreadable = 0;
  ASSERT_EQ(spool.Send(*m_pStore, nSent, nUnreadable), "");
  size_t nRows = 0;
  // 2 writers × 60 records = 120 distinct ids and 120 rows: nothing was lost and nothing was
  // stored twice.
  EXPECT_EQ(StoredRunIds(nRows).size(), static_cast<size_t>(kWriters * kRecordsEach));
  EXPECT_EQ(nRows, static_cast<size_t>(kWriters * kRecordsEach));
  EXPECT_EQ(spool.CountWaiting(), 0u);
}

}  // namespace
