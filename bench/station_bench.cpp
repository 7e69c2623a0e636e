// What the station database adds to one download: reserve an address, finish it and store the
// run's record, on each back end; once on an open connection and once with the connection a
// run opens. The budget is one percent of a 64 KiB download at 921600 baud:
// 65536 bytes * 10 bits / 921600 baud = 0.711 s, so 7.1 ms (the "budget_ms" counter). A run
// makes two commits: the reservation, which SQLite syncs to the disk (it must survive a power
// failure), and the finish with the record in one transaction, which rides on a later sync.
// PostgreSQL: the server FW_BENCH_POSTGRES names (a connection string), else a private server
// started here as in the tests (with fsync off, so it measures the client path, not the disk).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "../tests/unit/station_test_databases.h"
#include "station/bd_address.h"
#include "station/run_id.h"
#include "station/station_run.h"
#include "station/utc_time_text.h"

namespace {

constexpr double kBudgetSeconds = 65536.0 * 10 / 921600 / 100;
constexpr uint64_t kPoolSize = 20000;
constexpr benchmark::IterationCount kIterations = 400;

RunRecord SampleRecord(const std::string& strRunId) {
  RunRecord record;
  record.strRunId = strRunId;
  record.strTime = UtcTimeNow();
  record.strStation = "bench";
  record.strPort = "/dev/ttyUSB0";
  record.strProgram = "ferrowind";
  record.strCommand = "ferrowind -PORT /dev/ttyUSB0 -BDADDR POOL -FIRMWARE fw.hex -CONFIG cfg.hex";
  record.strOutcome = "success";
  record.nBytesWritten = 65536;
  record.nBytesVerified = 65536;
  record.arInputs = {{"fw.hex", std::string(64, 'a')}, {"cfg.hex", std::string(64, 'b')}};
  return record;
}

std::string PrepareDatabase(benchmark::State& state, const std::string& strUrl) {
  StationUrl url;
  std::unique_ptr<CStationStore> pStore;
  std::string strError = ParseStationUrl(strUrl, url);
  if (strError.empty()) strError = OpenStationStore(url, pStore);
  if (strError.empty()) strError = pStore->AddRange(0, kPoolSize - 1);
  if (!strError.empty()) state.SkipWithError(strError.c_str());
  return strError;
}

// What a program run does, on its own connection (CStationRun, spool check included).
void OneProgramRun(benchmark::State& state, const std::string& strUrl, const std::string& strSpool) {
  CStationRun run;
  const std::string strRunId = NewRunId();
  std::string strAddress;
  std::string strError = run.Open(strUrl, strSpool);
  if (strError.empty()) strError = run.ReserveAddress("bench", "/dev/ttyUSB0", strRunId, strAddress);
  if (strError.empty()) strError = run.FinishAndRecord(AddressState::kUsed, SampleRecord(""));
  if (!strError.empty()) state.SkipWithError(strError.c_str());
}

// The database steps alone, on a connection kept open: reserve, then finish and record at once.
void ThreeSteps(benchmark::State& state, CStationStore& store) {
  const std::string strRunId = NewRunId();
  uint64_t nAddress = 0;
  std::string strError = store.TakeFreeAddress({strRunId, "bench", "/dev/ttyUSB0"}, nAddress);
  RunRecord record = SampleRecord(strRunId);
  record.strAddress = BdAddressText(nAddress);
  record.strAddressOutcome = AddressStateName(AddressState::kUsed);
  if (strError.empty()) strError = store.InsertRecords({record});
  if (!strError.empty()) state.SkipWithError(strError.c_str());
}

// The figure to compare the Time column with.
void Report(benchmark::State& state) { state.counters["budget_ms"] = kBudgetSeconds * 1000; }

template <typename Database>
void BM_ReserveFinishRecord(benchmark::State& state, bool bConnectEachRun) {
  const std::string strSkip = Database::SkipReason();
  if (!strSkip.empty()) {
    state.SkipWithError(strSkip.c_str());
    return;
  }
  Database database;
  const std::string strUrl = database.NewUrl();
  if (!PrepareDatabase(state, strUrl).empty()) return;
  StationTempDir spoolDir;
  StationUrl url;
  std::unique_ptr<CStationStore> pStore;
  ParseStationUrl(strUrl, url);
  if (!bConnectEachRun && !OpenStationStore(url, pStore).empty()) state.SkipWithError("cannot open");
  for (auto _ : state) {
    if (bConnectEachRun) {
      OneProgramRun(state, strUrl, spoolDir.File("spool"));
    } else if (pStore) {
      ThreeSteps(state, *pStore);
    }
  }
  Report(state);
}

// On PostgreSQL a real line's server: FW_BENCH_POSTGRES.
struct BenchPostgres : PostgresDatabase {
  static std::string SkipReason() { return std::getenv("FW_BENCH_POSTGRES") ? "" : PostgresDatabase::SkipReason(); }
  std::string NewUrl() {
    const char* pszGiven = std::getenv("FW_BENCH_POSTGRES");
    return pszGiven ? pszGiven : PostgresDatabase::NewUrl();
  }
};

void BM_Sqlite(benchmark::State& state, bool bConnectEachRun) {
  BM_ReserveFinishRecord<SqliteDatabase>(state, bConnectEachRun);
}
void BM_Postgres(benchmark::State& state, bool bConnectEachRun) {
  BM_ReserveFinishRecord<BenchPostgres>(state, bConnectEachRun);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Sqlite, open_connection, false)->Iterations(kIterations);
BENCHMARK_CAPTURE(BM_Sqlite, connect_each_run, true)->Iterations(kIterations);
BENCHMARK_CAPTURE(BM_Postgres, open_connection, false)->Iterations(kIterations);
BENCHMARK_CAPTURE(BM_Postgres, connect_each_run, true)->Iterations(kIterations);

BENCHMARK_MAIN();
