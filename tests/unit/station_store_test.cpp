// The station store against both real back ends: the same cases run on a SQLite file and on a
// private PostgreSQL server.
#include "station/station_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <thread>

#include "station/bd_address.h"
#include "station/station_schema.h"
#include "station/station_store_factory.h"
#include "station_test_databases.h"

namespace {

// The pool tests start at this address. Its low byte of 00 keeps the expected hexadecimal text
// easy to follow, for example 00112233440A for kFirst + 10.
constexpr uint64_t kFirst = 0x001122334400ULL;

// A typed fixture that runs once per back end. Database supplies SkipReason, kName and NewUrl,
// which gives a fresh, empty database, and m_pStore is the main connection each test works
// through.
template <typename Database>
class StationStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string strSkip = Database::SkipReason();
    // A back end that is not built, or has no server available, skips its tests instead of failing
    // them.
    if (!strSkip.empty()) GTEST_SKIP() << strSkip;
    m_strUrl = m_database.NewUrl();
    ASSERT_FALSE(m_strUrl.empty()) << "no fresh " << Database::kName << " database";
    m_pStore = Open();
    ASSERT_NE(m_pStore, nullptr);
  }

  // Another connection to the same database, as another process or station would have.
  std::unique_ptr<CStationStore> Open() {
    StationUrl url;
    EXPECT_EQ(ParseStationUrl(m_strUrl, url), "");
    std::unique_ptr<CStationStore> pStore;
    // Failures are reported with EXPECT, because ASSERT cannot be used in a function that returns
    // a value; callers check the result for null.
    const std::string strError = OpenStationStore(url, pStore);
    EXPECT_EQ(strError, "");
    return pStore;
  }

  uint64_t Take(CStationStore& store, const std::string& strRunId) {
    uint64_t nAddress = 0;
    // Each reservation names the run, station and port. On failure the error is reported and 0 is
    // returned.
    EXPECT_EQ(store.TakeFreeAddress({strRunId, "station-a", "/dev/ttyUSB0"}, nAddress), "");
    return nAddress;
  }

  PoolCounts Counts() {
    PoolCounts counts;
    EXPECT_EQ(m_pStore->CountPool(counts), "");
    return counts;
  }

  Database m_database;
  std::string m_strUrl;
  std::unique_ptr<CStationStore> m_pStore;
};

using Backends = ::testing::Types<SqliteDatabase, PostgresDatabase>;
// Gives each typed test instance its back end's name in test output instead of an index.
class BackendNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return T::kName;
  }
};
TYPED_TEST_SUITE(StationStoreTest, Backends, BackendNames);

TYPED_TEST(StationStoreTest, AddressesGoFromFreeToReservedToTheirEndState) {
  CStationStore& store = *this->m_pStore;
  // Four addresses, kFirst through kFirst + 3.
  ASSERT_EQ(store.AddRange(kFirst, kFirst + 3), "");
  // Lowest first, each once.
  EXPECT_EQ(this->Take(store, "run-1"), kFirst);
  EXPECT_EQ(this->Take(store, "run-2"), kFirst + 1);
  EXPECT_EQ(this->Take(store, "run-3"), kFirst + 2);
  PoolCounts counts = this->Counts();
  EXPECT_EQ(counts.nFree, 1u);
  EXPECT_EQ(counts.nReserved, 3u);

  bool bRefused = false;
  // Each run finishes only the address it reserved, each into a different end state.
  EXPECT_EQ(store.FinishAddress(kFirst, "run-1", AddressState::kUsed, bRefused), "");
  EXPECT_EQ(store.FinishAddress(kFirst + 1, "run-2", AddressState::kFree, bRefused), "");
  EXPECT_EQ(store.FinishAddress(kFirst + 2, "run-3", AddressState::kSpoiled, bRefused), "");
  counts = this->Counts();
  EXPECT_EQ(counts.nFree, 2u);
  EXPECT_EQ(counts.nUsed, 1u);
  EXPECT_EQ(counts.nSpoiled, 1u);
  EXPECT_EQ(counts.nReserved, 0u);

  // Only the freed address comes back; used and spoiled ones never do.
  EXPECT_EQ(this->Take(store, "run-4"), kFirst + 1);
  // kFirst + 3 never left the free state and comes after the freed kFirst + 1. After it the pool
  // is empty.
  EXPECT_EQ(this->Take(store, "run-5"), kFirst + 3);
  uint64_t nAddress = 0;
  EXPECT_EQ(store.TakeFreeAddress({"run-6", "s", "p"}, nAddress), "The BD_ADDR pool has no free address left");
}

TYPED_TEST(StationStoreTest, FinishingIsRefusedUnlessTheRunStillHoldsTheAddress) {
  CStationStore& store = *this->m_pStore;
  // A pool of exactly one address.
  ASSERT_EQ(store.AddRange(kFirst, kFirst), "");
  const uint64_t nAddress = this->Take(store, "run-1");
  bool bRefused = false;
  // A run id other than the one holding the reservation is refused and sets bRefused.
  EXPECT_NE(store.FinishAddress(nAddress, "run-other", AddressState::kFree, bRefused), "");
  EXPECT_TRUE(bRefused);
  // A person released it meanwhile: the run's late "used" must not overwrite that.
  ASSERT_EQ(store.ReleaseAddress(nAddress), "");
  // The release made the address free, so run-1 no longer holds it. The refusal leaves it free, as
  // the count shows.
  EXPECT_EQ(store.FinishAddress(nAddress, "run-1", AddressState::kUsed, bRefused),
            "Address 001122334400 is no longer reserved by this run; it was left as it is");
  EXPECT_TRUE(bRefused);
  EXPECT_EQ(this->Counts().nFree, 1u);
}

TYPED_TEST(StationStoreTest, ReleaseTakesOnlyReservedOrSpoiledAddresses) {
  CStationStore& store = *this->m_pStore;
  ASSERT_EQ(store.AddRange(kFirst, kFirst + 3), "");
  bool bRefused = false;
  const uint64_t nUsed = this->Take(store, "run-1");
  ASSERT_EQ(store.FinishAddress(nUsed, "run-1", AddressState::kUsed, bRefused), "");
  const uint64_t nSpoiled = this->Take(store, "run-2");
  ASSERT_EQ(store.FinishAddress(nSpoiled, "run-2", AddressState::kSpoiled, bRefused), "");
  const uint64_t nReserved = this->Take(store, "run-3");

  // A used address is in a chip and stays used. kFirst + 3 was never taken, and AABBCCDDEEFF lies
  // outside the pool.
  EXPECT_EQ(store.ReleaseAddress(nUsed), "Address 001122334400 is used (it is in a chip) and is never released");
  EXPECT_EQ(store.ReleaseAddress(kFirst + 3), "Address 001122334403 is free already");
  EXPECT_EQ(store.ReleaseAddress(0xAABBCCDDEEFFULL), "Address AABBCCDDEEFF is not in the pool");
  EXPECT_EQ(store.ReleaseAddress(nSpoiled), "");
  EXPECT_EQ(store.ReleaseAddress(nReserved), "");
  const PoolCounts counts = this->Counts();
  // Free now holds kFirst + 1 (formerly spoiled), kFirst + 2 (formerly reserved) and kFirst + 3,
  // which makes three.
  EXPECT_EQ(counts.nFree, 3u);
  EXPECT_EQ(counts.nUsed, 1u);
}

TYPED_TEST(StationStoreTest, RangesAreCheckedAndOverlapsRefusedWhole) {
  CStationStore& store = *this->m_pStore;
  // The pool now holds kFirst + 10 through kFirst + 19, ten addresses.
  ASSERT_EQ(store.AddRange(kFirst + 10, kFirst + 19), "");
  struct RangeCase {
    uint64_t nFirst, nLast;
    const char* pszError;
  };
  // Overlaps are counted against that range. kFirst + 5 to + 10 shares only + 10, + 12 to + 14
  // lies inside and shares 3, and kFirst to + 30 covers all 10. The other cases are a reversed
  // range, a range past the largest 48-bit address whose end prints as zeros, and a range of
  // 0x1000001 addresses, one more than 16777216.
  const RangeCase arCases[] = {
      {kFirst + 5, kFirst + 10,
       "The range 001122334405-00112233440A overlaps 1 address(es) already in the pool; nothing was added"},
      {kFirst + 12, kFirst + 14,
       "The range 00112233440C-00112233440E overlaps 3 address(es) already in the pool; nothing was added"},
      {kFirst, kFirst + 30,
       "The range 001122334400-00112233441E overlaps 10 address(es) already in the pool; nothing was added"},
      {kFirst + 3, kFirst + 2, "The range 001122334403-001122334402 ends before it begins"},
      {kLargestBdAddress, kLargestBdAddress + 1, "The range FFFFFFFFFFFF-000000000000 goes beyond 48 bits"},
      {0, kMaxPoolRange, "The range 000000000000-000001000000 holds more than 16777216 addresses: add it in parts"},
  };
  for (const RangeCase& c : arCases) EXPECT_EQ(store.AddRange(c.nFirst, c.nLast), c.pszError);
  // Every refused range added nothing, so only the first ten addresses are free.
  EXPECT_EQ(this->Counts().nFree, 10u);
  // Adjacent ranges on both sides are fine, and the highest address fits.
  EXPECT_EQ(store.AddRange(kFirst + 5, kFirst + 9), "");
  EXPECT_EQ(store.AddRange(kFirst + 20, kFirst + 20), "");
  EXPECT_EQ(store.AddRange(kLargestBdAddress, kLargestBdAddress), "");
  // 10 + 5 + 1 + 1 = 17 free addresses.
  EXPECT_EQ(this->Counts().nFree, 17u);
}

// Many takers at once on separate connections: every address goes to exactly one of them.
TYPED_TEST(StationStoreTest, ParallelThreadsNeverShareAnAddress) {
  constexpr int kThreads = 8;
  constexpr int kTakesEach = 12;
  // 8 threads times 12 takes need 96 addresses, which fills the pool exactly. Afterwards none may
  // be free, and all 96 results must differ.
  ASSERT_EQ(this->m_pStore->AddRange(kFirst, kFirst + kThreads * kTakesEach - 1), "");
  std::vector<std::vector<uint64_t>> arTaken(kThreads);
  std::vector<std::string> arErrors(kThreads);
  std::vector<std::unique_ptr<CStationStore>> arStores;
  // One connection per thread is opened before any thread starts, so each taker works as a
  // separate station would.
  for (int t = 0; t < kThreads; ++t) arStores.push_back(this->Open());
  std::vector<std::thread> arThreads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, because the loop variable changes while the threads run.
    arThreads.emplace_back([&, t]() {
      // A thread stops at its first error, which is kept for the check after the join.
      for (int i = 0; i < kTakesEach && arErrors[t].empty(); ++i) {
        uint64_t nAddress = 0;
        arErrors[t] =
            arStores[t]->TakeFreeAddress({"t" + std::to_string(t) + "-" + std::to_string(i), "s", "p"}, nAddress);
        if (arErrors[t].empty()) arTaken[t].push_back(nAddress);
      }
    });
  }
  for (std::thread& thread : arThreads) thread.join();
  std::set<uint64_t> distinct;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(arErrors[t], "") << "thread " << t;
    distinct.insert(arTaken[t].begin(), arTaken[t].end());
  }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kTakesEach));
  EXPECT_EQ(this->Counts().nFree, 0u);
}

// The same across processes, each with its own connection; a child that dies holding its
// reservations ("killed" mid-run) leaves them reserved, and no one gets them again.
TYPED_TEST(StationStoreTest, ParallelProcessesNeverShareAnAddressAndDeadRunsKeepTheirs) {
  constexpr int kProcesses = 4;
  constexpr int kTakesEach = 10;
  // 4 × 10 + 5 = 45 addresses: the children take 40, and five stay free for the parent.
  constexpr uint64_t kTotal = kProcesses * kTakesEach + 5;
  ASSERT_EQ(this->m_pStore->AddRange(kFirst, kFirst + kTotal - 1), "");
  int arPipe[2];
  // Children write each taken address into one shared pipe as raw bytes. A pipe write this small
  // is atomic, so entries from different children do not interleave.
  ASSERT_EQ(pipe(arPipe), 0);
  std::vector<pid_t> arChildren;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(arPipe[0]);
      StationUrl url;
      std::unique_ptr<CStationStore> pStore;
      // Each child parses the URL and opens its own connection. Exit codes 2, 3 and 4 show which
      // step failed.
      if (!ParseStationUrl(this->m_strUrl, url).empty() || !OpenStationStore(url, pStore).empty()) _exit(2);
      for (int i = 0; i < kTakesEach; ++i) {
        uint64_t nAddress = 0;
        if (!pStore->TakeFreeAddress({"p" + std::to_string(p) + "-" + std::to_string(i), "s", "p"}, nAddress).empty()) {
          _exit(3);
        }
        if (write(arPipe[1], &nAddress, sizeof nAddress) != sizeof nAddress) _exit(4);
      }
      _exit(0);  // no finish: the run died with its addresses reserved
    }
    arChildren.push_back(pid);
  }
  // The parent closes its write end, so read reaches end of file once every child has exited.
  close(arPipe[1]);
  std::vector<uint64_t> arTaken;
  uint64_t nAddress = 0;
  while (read(arPipe[0], &nAddress, sizeof nAddress) == static_cast<ssize_t>(sizeof nAddress))
    arTaken.push_back(nAddress);
  close(arPipe[0]);
  for (const pid_t pid : arChildren) {
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << "child status " << nStatus;
  }
  const std::set<uint64_t> distinct(arTaken.begin(), arTaken.end());
  EXPECT_EQ(arTaken.size(), static_cast<size_t>(kProcesses * kTakesEach));
  EXPECT_EQ(distinct.size(), arTaken.size());

  // What is left is exactly the addresses no child got.
  for (uint64_t i = 0; i < kTotal - arTaken.size(); ++i) {
    const uint64_t nNext = this->Take(*this->m_pStore, "later-" + std::to_string(i));
    EXPECT_EQ(distinct.count(nNext), 0u) << BdAddressText(nNext) << " was handed out twice";
  }
  EXPECT_EQ(this->m_pStore->TakeFreeAddress({"last", "s", "p"}, nAddress), "The BD_ADDR pool has no free address left");
  // The children never finished their addresses, and the parent's five stay reserved too, so all
  // 45 count as reserved.
  EXPECT_EQ(this->Counts().nReserved, kTotal);
}

// Every field is filled with values that test storage: a command with both kinds of quotes and a
// comma, an error text with a newline, and two inputs whose order must survive.
RunRecord SampleRecord(const std::string& strRunId, const std::string& strTime) {
  RunRecord record;
  record.strRunId = strRunId;
  record.strTime = strTime;
  record.strStation = "line-2";
  record.strPort = "/dev/ttyUSB3";
  record.strProgram = "ferrowind";
  record.strVersion = "0.1.0";
  record.strCommand = "ferrowind -PORT /dev/ttyUSB3 -BDADDR POOL 'quoted, \"text\"'";
  record.strOutcome = "failure";
  record.nExitCode = -9999;
  record.strErrorText = "Verify failed\nat 0x1000";
  record.nBytesWritten = 65536;
  record.nBytesVerified = 4096;
  record.nDurationMs = 1234;
  record.nDownloadMs = 800;
  record.nInitialRate = 115200;
  record.nDownloadRate = 921600;
  record.arInputs = {{"fw.hex", std::string(64, 'a')}, {"cfg.hex", std::string(64, 'b')}};
  record.strAddress = "001122334400";
  return record;
}

void ExpectSameRecord(const RunRecord& a, const RunRecord& b) {
  EXPECT_EQ(a.strRunId, b.strRunId);
  EXPECT_EQ(a.strTime, b.strTime);
  EXPECT_EQ(a.strStation, b.strStation);
  EXPECT_EQ(a.strPort, b.strPort);
  EXPECT_EQ(a.strProgram, b.strProgram);
  EXPECT_EQ(a.strVersion, b.strVersion);
  EXPECT_EQ(a.strCommand, b.strCommand);
  EXPECT_EQ(a.strOutcome, b.strOutcome);
  EXPECT_EQ(a.nExitCode, b.nExitCode);
  EXPECT_EQ(a.strErrorText, b.strErrorText);
  EXPECT_EQ(a.nBytesWritten, b.nBytesWritten);
  EXPECT_EQ(a.nBytesVerified, b.nBytesVerified);
  EXPECT_EQ(a.nDurationMs, b.nDurationMs);
  EXPECT_EQ(a.nDownloadMs, b.nDownloadMs);
  EXPECT_EQ(a.nInitialRate, b.nInitialRate);
  EXPECT_EQ(a.nDownloadRate, b.nDownloadRate);
  EXPECT_EQ(a.strAddress, b.strAddress);
  ASSERT_EQ(a.arInputs.size(), b.arInputs.size());
  for (size_t i = 0; i < a.arInputs.size(); ++i) {
    EXPECT_EQ(a.arInputs[i].strPath, b.arInputs[i].strPath);
    EXPECT_EQ(a.arInputs[i].strSha256, b.arInputs[i].strSha256);
  }
}

TYPED_TEST(StationStoreTest, RecordsRoundTripOnceEachAndFilterByTime) {
  CStationStore& store = *this->m_pStore;
  const RunRecord early = SampleRecord("run-early", "2025-01-01T08:00:00.000000Z");
  const RunRecord late = SampleRecord("run-late", "2025-01-02T08:00:00.000000Z");
  // The later record is inserted first; the read below returns the records in time order.
  ASSERT_EQ(store.InsertRecords({late, early}), "");
  // Sent again (a spool whose emptying was cut short): still one of each.
  ASSERT_EQ(store.InsertRecords({early}), "");

  std::vector<RunRecord> arRecords;
  ASSERT_EQ(store.ReadRecords("", arRecords), "");
  ASSERT_EQ(arRecords.size(), 2u);
  ExpectSameRecord(arRecords[0], early);
  ExpectSameRecord(arRecords[1], late);
  // A since time between the two records keeps only the later one.
  ASSERT_EQ(store.ReadRecords("2025-01-02T00:00:00.000000Z", arRecords), "");
  ASSERT_EQ(arRecords.size(), 1u);
  EXPECT_EQ(arRecords[0].strRunId, "run-late");
}

// A record that arrives late (from the spool) ends its run's reservation, unless a person
// decided otherwise meanwhile.
TYPED_TEST(StationStoreTest, ARecordCarryingAnAddressOutcomeEndsTheReservation) {
  CStationStore& store = *this->m_pStore;
  ASSERT_EQ(store.AddRange(kFirst, kFirst + 1), "");
  RunRecord record = SampleRecord("run-1", "2025-01-01T08:00:00.000000Z");
  // run-1 reserves kFirst and its record says spoiled. run-2 reserves kFirst + 1, which a person
  // releases before run-2's record, saying used, arrives.
  record.strAddress = BdAddressText(this->Take(store, "run-1"));
  record.strAddressOutcome = "spoiled";
  RunRecord released = SampleRecord("run-2", "2025-01-01T09:00:00.000000Z");
  released.strAddress = BdAddressText(this->Take(store, "run-2"));
  released.strAddressOutcome = "used";
  uint64_t nReleased = 0;
  ASSERT_TRUE(ParseBdAddress(released.strAddress, nReleased));
  ASSERT_EQ(store.ReleaseAddress(nReleased), "");

  // Inserting both records ends run-1's reservation as spoiled. run-2's outcome changes nothing,
  // since run-2 no longer holds its address: spoiled 1, free 1, used 0.
  ASSERT_EQ(store.InsertRecords({record, released}), "");
  const PoolCounts counts = this->Counts();
  EXPECT_EQ(counts.nSpoiled, 1u);
  EXPECT_EQ(counts.nFree, 1u);
  EXPECT_EQ(counts.nUsed, 0u);
}

TYPED_TEST(StationStoreTest, ASchemaNewerThanTheProgramIsRefused) {
  {
    // Written by a future version of the tools.
    std::unique_ptr<CStationStore> pStore = this->Open();
    // Opening once creates the schema, so there is a station_schema row to change.
    ASSERT_NE(pStore, nullptr);
  }
  StationUrl url;
  ASSERT_EQ(ParseStationUrl(this->m_strUrl, url), "");
  std::string strError;
  // A raw connection of the matching back end skips the store's version check, so it can write the
  // newer version.
  std::unique_ptr<CSqlConnection> pConnection = url.backend == StationBackend::kSqlite
                                                    ? OpenSqliteConnection(url.strTarget, strError)
                                                    : OpenPostgresConnection(url.strTarget, {}, strError);
  ASSERT_NE(pConnection, nullptr) << strError;
  std::vector<SqlRow> arRows;
  long long nChanged = 0;
  ASSERT_EQ(pConnection->Execute("UPDATE station_schema SET version = 99", {}, arRows, nChanged), "");

  std::unique_ptr<CStationStore> pStore;
  // Open must fail, with both version numbers in the message, and leave the pointer null.
  EXPECT_EQ(OpenStationStore(url, pStore),
            "Cannot open the station database " + url.strDisplay +
                ": The station database has schema version 99, newer than this program knows (" +
                std::to_string(kStationSchemaVersion) + "): use a newer program");
  EXPECT_EQ(pStore, nullptr);
}

}  // namespace
