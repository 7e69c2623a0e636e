/*
 * Implements CStationStore over a CSqlConnection. Each operation builds SQL with numbered
 * parameters, passes every value as text and casts numbers to BIGINT in the SQL; writes run inside
 * a CTransaction that rolls back on any early return. Pool moves are UPDATEs that require the
 * expected state, and the changed-row count tells whether that state still held. One column table,
 * RecordColumns, drives the insert SQL, its parameters and the select, so their orders match.
 * InsertRecord can end a reservation through FinishAddress inside the records transaction.
 */
#include "station/station_store.h"

#include <algorithm>
#include <cstdlib>

#include "station/bd_address.h"
#include "station/station_schema.h"
#include "station/utc_time_text.h"

namespace {

// The run_records columns beside run_id, each bound to its field, so that writing and reading
// a record name the same columns in the same order.
struct RecordColumn {
  // Exactly one of pText and pNumber is set in each entry; the code picks the text or number path
  // by testing which one is set.
  const char* pszName;
  std::string RunRecord::*pText;
  int64_t RunRecord::*pNumber;
};

const std::vector<RecordColumn>& RecordColumns() {
  static const std::vector<RecordColumn> arColumns = {
      {"started_at", &RunRecord::strTime, nullptr},
      {"station", &RunRecord::strStation, nullptr},
      {"port", &RunRecord::strPort, nullptr},
      {"program", &RunRecord::strProgram, nullptr},
      {"version", &RunRecord::strVersion, nullptr},
      {"command", &RunRecord::strCommand, nullptr},
      {"outcome", &RunRecord::strOutcome, nullptr},
      {"exit_code", nullptr, &RunRecord::nExitCode},
      {"error_text", &RunRecord::strErrorText, nullptr},
      {"bytes_written", nullptr, &RunRecord::nBytesWritten},
      {"bytes_verified", nullptr, &RunRecord::nBytesVerified},
      {"duration_ms", nullptr, &RunRecord::nDurationMs},
      {"download_ms", nullptr, &RunRecord::nDownloadMs},
      {"initial_rate", nullptr, &RunRecord::nInitialRate},
      {"download_rate", nullptr, &RunRecord::nDownloadRate},
      {"address", &RunRecord::strAddress, nullptr},
      {"address_outcome", &RunRecord::strAddressOutcome, nullptr},
  };
  return arColumns;
}

std::string InsertRecordSql() {
  std::string strNames = "run_id";
  std::string strValues = "$1";
  // $1 is run_id, so the table's columns start at $2. Example: exit_code, the eighth entry,
  // becomes "CAST($9 AS BIGINT)".
  int nParam = 2;
  for (const RecordColumn& column : RecordColumns()) {
    strNames += std::string(", ") + column.pszName;
    const std::string strParam = "$" + std::to_string(nParam++);
    strValues += ", " + (column.pNumber ? "CAST(" + strParam + " AS BIGINT)" : strParam);
  }
  // A run id already stored makes the insert change no rows instead of failing; InsertRecord takes
  // that as "stored before".
  return "INSERT INTO run_records (" + strNames + ") VALUES (" + strValues + ") ON CONFLICT (run_id) DO NOTHING";
}

std::string SelectRecordsSql() {
  std::string strNames = "run_id";
  for (const RecordColumn& column : RecordColumns()) strNames += std::string(", ") + column.pszName;
  // started_at is compared and sorted as text; run_id breaks ties, so records with the same time
  // always come back in one order.
  return "SELECT " + strNames + " FROM run_records WHERE started_at >= $1 ORDER BY started_at, run_id";
}

// Base 10; text that is not a number gives 0.
uint64_t CountValue(const std::string& strText) { return std::strtoull(strText.c_str(), nullptr, 10); }

// Rolls back an open transaction unless it was committed.
class CTransaction {
 public:
  // Holds the connection by reference, so it must not outlive it; a rollback happens only when
  // Begin succeeded and Commit was never called.
  explicit CTransaction(CSqlConnection& connection) : m_connection(connection) {}
  ~CTransaction() {
    if (m_bOpen) m_connection.Rollback();
  }
  CTransaction(const CTransaction&) = delete;
  CTransaction& operator=(const CTransaction&) = delete;

  std::string Begin(bool bDurable = false) {
    const std::string strError = bDurable ? m_connection.BeginDurableWrite() : m_connection.BeginWrite();
    m_bOpen = strError.empty();
    return strError;
  }
  std::string Commit() {
    // Cleared before committing, so a failed Commit is not followed by a Rollback in the
    // destructor.
    m_bOpen = false;
    return m_connection.Commit();
  }

 private:
  CSqlConnection& m_connection;
  bool m_bOpen = false;
};

}  // namespace

const char* AddressStateName(AddressState state) {
  switch (state) {
    case AddressState::kFree:
      return "free";
    case AddressState::kReserved:
      return "reserved";
    case AddressState::kUsed:
      return "used";
    case AddressState::kSpoiled:
      return "spoiled";
  }
  // Reached only for a value outside the four enumerators.
  return "unknown";
}

// Compares against AddressStateName, so names in both directions stay in step; an unknown name
// leaves state as it was and returns false.
bool AddressStateFromName(std::string_view name, AddressState& state) {
  for (const AddressState candidate :
       {AddressState::kFree, AddressState::kReserved, AddressState::kUsed, AddressState::kSpoiled}) {
    if (name == AddressStateName(candidate)) {
      state = candidate;
      return true;
    }
  }
  return false;
}

CStationStore::CStationStore(std::unique_ptr<CSqlConnection> pConnection) : m_pConnection(std::move(pConnection)) {}

std::string CStationStore::Run(const std::string& strSql, const std::vector<std::string>& arParams,
                               std::vector<SqlRow>* pRows, long long* pChanged) {
  // These locals stand in when the caller passes null, so Execute always gets somewhere to write;
  // what they receive is discarded.
  std::vector<SqlRow> arRows;
  long long nChanged = 0;
  const std::string strError =
      m_pConnection->Execute(strSql, arParams, pRows ? *pRows : arRows, pChanged ? *pChanged : nChanged);
  return strError;
}

// Takes the largest version among the rows; no rows, or a failed query, leaves 0.
std::string CStationStore::ReadSchemaVersion(long long& nVersion) {
  std::vector<SqlRow> arRows;
  const std::string strError = Run("SELECT version FROM station_schema", {}, &arRows);
  nVersion = 0;
  for (const SqlRow& row : arRows) {
    if (!row.empty()) nVersion = std::max(nVersion, std::atoll(row[0].c_str()));
  }
  return strError;
}

std::string CStationStore::PrepareSchema() {
  // The usual case, a database of this version, needs no write lock: only a read.
  long long nVersion = 0;
  // The read's error is not returned here: a missing version table fails the read and leads into
  // the locked path below, which creates it.
  if (ReadSchemaVersion(nVersion).empty() && nVersion == kStationSchemaVersion) return "";

  CTransaction transaction(*m_pConnection);
  std::string strError = transaction.Begin();
  if (strError.empty()) strError = m_pConnection->SerializeAdministration();
  // front() is the version table, created first so that the re-read on the next line works on an
  // empty database.
  if (strError.empty()) strError = Run(StationSchemaStatements().front(), {});
  if (strError.empty()) strError = ReadSchemaVersion(nVersion);
  if (!strError.empty()) return "Cannot prepare the station database: " + strError;
  // Returning here lets the destructor roll back, so a newer database is left untouched.
  if (nVersion > kStationSchemaVersion) {
    return "The station database has schema version " + std::to_string(nVersion) + ", newer than this program knows (" +
           std::to_string(kStationSchemaVersion) + "): use a newer program";
  }
  // Another process may have made the schema between the first read and this lock; then there is
  // only the commit left.
  if (nVersion == kStationSchemaVersion) return transaction.Commit();
  for (const std::string& strStatement : StationSchemaStatements()) {
    strError = Run(strStatement, {});
    if (!strError.empty()) return "Cannot create the station database tables: " + strError;
  }
  // Deleting before inserting leaves exactly one version row.
  strError = Run("DELETE FROM station_schema", {});
  if (strError.empty()) {
    strError = Run("INSERT INTO station_schema (version) VALUES (CAST($1 AS BIGINT))",
                   {std::to_string(kStationSchemaVersion)});
  }
  if (strError.empty()) strError = transaction.Commit();
  return strError.empty() ? "" : "Cannot create the station database tables: " + strError;
}

std::string CStationStore::AddRange(uint64_t nFirst, uint64_t nLast) {
  const std::string strRange = BdAddressText(nFirst) + "-" + BdAddressText(nLast);
  if (nFirst > nLast) return "The range " + strRange + " ends before it begins";
  if (nLast > kLargestBdAddress) return "The range " + strRange + " goes beyond 48 bits";
  // Checked after nFirst <= nLast, so the difference cannot wrap. Example:
  // 000000000000-000000FFFFFF differs by 2^24-1 and is taken (2^24 addresses); one address more is
  // refused.
  if (nLast - nFirst >= kMaxPoolRange) {
    return "The range " + strRange + " holds more than " + std::to_string(kMaxPoolRange) +
           " addresses: add it in parts";
  }
  const std::vector<std::string> arBounds = {std::to_string(nFirst), std::to_string(nLast)};
  CTransaction transaction(*m_pConnection);
  std::string strError = transaction.Begin();
  if (strError.empty()) strError = m_pConnection->SerializeAdministration();
  std::vector<SqlRow> arRows;
  if (strError.empty()) {
    strError = Run("SELECT count(*) FROM bdaddr_pool WHERE address BETWEEN CAST($1 AS BIGINT) AND CAST($2 AS BIGINT)",
                   arBounds, &arRows);
  }
  if (!strError.empty()) return "Cannot add " + strRange + " to the pool: " + strError;
  // An empty result counts as no overlap.
  const uint64_t nOverlap = arRows.empty() || arRows[0].empty() ? 0 : CountValue(arRows[0][0]);
  if (nOverlap > 0) {
    return "The range " + strRange + " overlaps " + std::to_string(nOverlap) +
           " address(es) already in the pool; nothing was added";
  }
  // The rows are generated in SQL, one per address from $1 to $2, all free with one shared
  // changed_at.
  strError =
      Run("INSERT INTO bdaddr_pool (address, state, changed_at)"
          " WITH RECURSIVE seq(a) AS (SELECT CAST($1 AS BIGINT)"
          " UNION ALL SELECT a + 1 FROM seq WHERE a < CAST($2 AS BIGINT))"
          " SELECT a, 'free', $3 FROM seq",
          {arBounds[0], arBounds[1], UtcTimeNow()});
  if (strError.empty()) strError = transaction.Commit();
  return strError.empty() ? "" : "Cannot add " + strRange + " to the pool: " + strError;
}

std::string CStationStore::TakeFreeAddress(const AddressClaim& claim, uint64_t& nAddress) {
  CTransaction transaction(*m_pConnection);
  // Durable before the address goes anywhere: a reservation lost with the power would hand
  // out again an address that may be in a chip.
  std::string strError = transaction.Begin(true);
  std::vector<SqlRow> arRows;
  if (strError.empty()) {
    // Lowest free address first, with the connection's SkipLockedClause appended to the query.
    strError = Run(std::string("SELECT address FROM bdaddr_pool WHERE state = 'free' ORDER BY address LIMIT 1") +
                       m_pConnection->SkipLockedClause(),
                   {}, &arRows);
  }
  if (!strError.empty()) return "Cannot take an address from the pool: " + strError;
  // An empty result means the pool is exhausted; the destructor rolls back.
  if (arRows.empty() || arRows[0].empty()) return "The BD_ADDR pool has no free address left";
  const std::string strAddress = arRows[0][0];
  long long nChanged = 0;
  strError =
      Run("UPDATE bdaddr_pool SET state = 'reserved', run_id = $1, station = $2, port = $3, changed_at = $4"
          " WHERE address = CAST($5 AS BIGINT) AND state = 'free'",
          {claim.strRunId, claim.strStation, claim.strPort, UtcTimeNow(), strAddress}, nullptr, &nChanged);
  // The UPDATE needs the row to be still free; if another caller reserved it after the SELECT, no
  // row changes and this call fails rather than try another address.
  if (strError.empty() && nChanged != 1) strError = "the address was taken meanwhile";
  if (strError.empty()) strError = transaction.Commit();
  if (!strError.empty()) return "Cannot take an address from the pool: " + strError;
  // nAddress is set only after the commit, so it is untouched on every failure.
  nAddress = CountValue(strAddress);
  return "";
}

std::string CStationStore::FinishAddress(uint64_t nAddress, const std::string& strRunId, AddressState outcome,
                                         bool& bRefused) {
  const std::string strShown = BdAddressText(nAddress);
  // A reserved outcome counts as refused, so CStationRun will not carry it on a record; from here
  // on bRefused stays false for errors of the database itself.
  bRefused = true;
  if (outcome == AddressState::kReserved) return "Address " + strShown + " cannot be finished as reserved";
  bRefused = false;
  // A freed address carries no run any more; a used or spoiled one keeps who took it.
  const bool bFree = outcome == AddressState::kFree;
  long long nChanged = 0;
  // The state and run_id conditions keep an address a person released, or one reissued to another
  // run, from being changed.
  const std::string strError =
      Run(std::string("UPDATE bdaddr_pool SET state = $1, changed_at = $2") +
              (bFree ? ", run_id = '', station = '', port = ''" : "") +
              " WHERE address = CAST($3 AS BIGINT) AND state = 'reserved' AND run_id = $4",
          {AddressStateName(outcome), UtcTimeNow(), std::to_string(nAddress), strRunId}, nullptr, &nChanged);
  if (!strError.empty()) return "Cannot mark address " + strShown + " " + AddressStateName(outcome) + ": " + strError;
  // No changed row means the address is not reserved by this run any more.
  bRefused = nChanged != 1;
  if (bRefused) return "Address " + strShown + " is no longer reserved by this run; it was left as it is";
  return "";
}

// Called after a release changed nothing; it reads the state again to say why.
std::string CStationStore::DescribeUnreleasable(uint64_t nAddress) {
  const std::string strShown = BdAddressText(nAddress);
  std::vector<SqlRow> arRows;
  const std::string strError =
      Run("SELECT state FROM bdaddr_pool WHERE address = CAST($1 AS BIGINT)", {std::to_string(nAddress)}, &arRows);
  if (!strError.empty()) return "Cannot release address " + strShown + ": " + strError;
  if (arRows.empty() || arRows[0].empty()) return "Address " + strShown + " is not in the pool";
  if (arRows[0][0] == "used") return "Address " + strShown + " is used (it is in a chip) and is never released";
  return "Address " + strShown + " is " + arRows[0][0] + " already";
}

std::string CStationStore::ReleaseAddress(uint64_t nAddress) {
  long long nChanged = 0;
  // Only reserved and spoiled rows match; a free or used address changes no row.
  const std::string strError =
      Run("UPDATE bdaddr_pool SET state = 'free', run_id = '', station = '', port = '', changed_at = $1"
          " WHERE address = CAST($2 AS BIGINT) AND state IN ('reserved', 'spoiled')",
          {UtcTimeNow(), std::to_string(nAddress)}, nullptr, &nChanged);
  if (!strError.empty()) return "Cannot release address " + BdAddressText(nAddress) + ": " + strError;
  return nChanged == 1 ? "" : DescribeUnreleasable(nAddress);
}

std::string CStationStore::CountPool(PoolCounts& counts) {
  // Reset first, so a state with no rows reads 0.
  counts = PoolCounts{};
  std::vector<SqlRow> arRows;
  const std::string strError = Run("SELECT state, count(*) FROM bdaddr_pool GROUP BY state", {}, &arRows);
  if (!strError.empty()) return "Cannot count the pool: " + strError;
  for (const SqlRow& row : arRows) {
    AddressState state = AddressState::kFree;
    // Rows with fewer than two fields or an unknown state name are skipped.
    if (row.size() < 2 || !AddressStateFromName(row[0], state)) continue;
    const uint64_t nCount = CountValue(row[1]);
    switch (state) {
      case AddressState::kFree:
        counts.nFree = nCount;
        break;
      case AddressState::kReserved:
        counts.nReserved = nCount;
        break;
      case AddressState::kUsed:
        counts.nUsed = nCount;
        break;
      case AddressState::kSpoiled:
        counts.nSpoiled = nCount;
        break;
    }
  }
  return "";
}

std::string CStationStore::InsertRecord(const RunRecord& record) {
  std::vector<std::string> arParams = {record.strRunId};
  for (const RecordColumn& column : RecordColumns()) {
    // Parameter order follows RecordColumns, just as InsertRecordSql numbers them.
    arParams.push_back(column.pText ? record.*column.pText : std::to_string(record.*column.pNumber));
  }
  long long nChanged = 0;
  std::string strError = Run(InsertRecordSql(), arParams, nullptr, &nChanged);
  // No changed row means the run id was stored before; its inputs and outcome are not written a
  // second time.
  if (!strError.empty() || nChanged == 0) return strError;  // stored before: its inputs and outcome too
  for (size_t i = 0; i < record.arInputs.size() && strError.empty(); ++i) {
    // position is the index in arInputs, so ReadInputs restores their order.
    strError = Run("INSERT INTO run_inputs (run_id, position, path, sha256) VALUES ($1, CAST($2 AS BIGINT), $3, $4)",
                   {record.strRunId, std::to_string(i), record.arInputs[i].strPath, record.arInputs[i].strSha256});
  }
  AddressState outcome = AddressState::kFree;
  uint64_t nAddress = 0;
  // The outcome is applied only when it names a finished state and strAddress parses as an
  // address.
  if (strError.empty() && AddressStateFromName(record.strAddressOutcome, outcome) &&
      outcome != AddressState::kReserved && ParseBdAddress(record.strAddress, nAddress)) {
    // Only while the run still holds it: a person may have decided otherwise meanwhile.
    bool bRefused = false;
    const std::string strFinish = FinishAddress(nAddress, record.strRunId, outcome, bRefused);
    // A refusal is not an error: the record is still stored. Only a database error rolls back the
    // whole batch.
    if (!bRefused) strError = strFinish;
  }
  return strError;
}

// All records share one transaction: an error in any of them rolls back the ones inserted before
// it, so a batch is stored whole or not at all.
std::string CStationStore::InsertRecords(const std::vector<RunRecord>& arRecords) {
  CTransaction transaction(*m_pConnection);
  std::string strError = transaction.Begin();
  for (size_t i = 0; i < arRecords.size() && strError.empty(); ++i) strError = InsertRecord(arRecords[i]);
  if (strError.empty()) strError = transaction.Commit();
  return strError.empty() ? "" : "Cannot store the run record: " + strError;
}

std::string CStationStore::ReadInputs(RunRecord& record) {
  std::vector<SqlRow> arRows;
  const std::string strError =
      Run("SELECT path, sha256 FROM run_inputs WHERE run_id = $1 ORDER BY position", {record.strRunId}, &arRows);
  for (const SqlRow& row : arRows) {
    if (row.size() >= 2) record.arInputs.push_back({row[0], row[1]});
  }
  return strError;
}

std::string CStationStore::ReadRecords(const std::string& strSince, std::vector<RunRecord>& arRecords) {
  arRecords.clear();
  std::vector<SqlRow> arRows;
  std::string strError = Run(SelectRecordsSql(), {strSince}, &arRows);
  // One more than RecordColumns for run_id, which comes first.
  const size_t nColumns = RecordColumns().size() + 1;
  for (size_t r = 0; r < arRows.size() && strError.empty(); ++r) {
    const SqlRow& row = arRows[r];
    // A row with too few columns is skipped.
    if (row.size() < nColumns) continue;
    RunRecord record;
    record.strRunId = row[0];
    for (size_t c = 1; c < nColumns; ++c) {
      const RecordColumn& column = RecordColumns()[c - 1];
      if (column.pText) {
        record.*column.pText = row[c];
      } else {
        // atoll gives 0 for text that is not a number.
        record.*column.pNumber = std::atoll(row[c].c_str());
      }
    }
    // An error reading inputs stops the loop; the records read so far, this one included, stay in
    // arRecords, but the call returns the error.
    strError = ReadInputs(record);
    arRecords.push_back(std::move(record));
  }
  return strError.empty() ? "" : "Cannot read the run records: " + strError;
}
