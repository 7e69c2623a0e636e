// The station database: the BD_ADDR pool and the run records, on either back end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "station/run_record.h"
#include "station/sql_connection.h"

// Life of a pool address: free -> reserved (a run took it) -> used (it is in a chip), free
// again (nothing reached the chip) or spoiled (it may be in a chip). Only a person releases a
// reserved or spoiled address; a used one is never handed out again.
enum class AddressState { kFree, kReserved, kUsed, kSpoiled };

const char* AddressStateName(AddressState state);
bool AddressStateFromName(std::string_view name, AddressState& state);

struct PoolCounts {
  uint64_t nFree = 0;
  uint64_t nReserved = 0;
  uint64_t nUsed = 0;
  uint64_t nSpoiled = 0;
};

// Who takes an address.
struct AddressClaim {
  std::string strRunId;
  std::string strStation;
  std::string strPort;
};

// The largest range one `pool add` takes: a whole 24-bit block, as one organisation's prefix
// gives. Each address is a row, so this also bounds the work of one add.
constexpr uint64_t kMaxPoolRange = 1ULL << 24;

// Every operation is one transaction and returns "" or a text fit to show the operator.
class CStationStore {
 public:
  explicit CStationStore(std::unique_ptr<CSqlConnection> pConnection);

  // Creates the tables on a new database and checks the schema version of an existing one: a
  // newer version than this program knows is refused.
  std::string PrepareSchema();

  // Adds FIRST..LAST (both included) as free addresses; refused whole when any of them is
  // already in the pool.
  std::string AddRange(uint64_t nFirst, uint64_t nLast);
  // Takes the lowest free address and marks it reserved for the claim; no two callers, in
  // any processes or stations, get the same one. The reservation is durable (synced to the
  // disk) when this returns; the other writes need not be, as losing them never frees an
  // address.
  std::string TakeFreeAddress(const AddressClaim& claim, uint64_t& nAddress);
  // Ends the reservation of strRunId: to used, free or spoiled. Refused (bRefused set) when the
  // address is not reserved by that run any more (a person released it); any other error
  // means the database was not reached.
  std::string FinishAddress(uint64_t nAddress, const std::string& strRunId, AddressState outcome, bool& bRefused);
  // A person's decision: a reserved or spoiled address becomes free.
  std::string ReleaseAddress(uint64_t nAddress);
  std::string CountPool(PoolCounts& counts);

  // Stores the records in one transaction; a record whose run id is stored already is skipped,
  // so sending a record twice keeps one. A record that carries an address outcome also ends
  // that reservation when the address is still reserved by its run.
  std::string InsertRecords(const std::vector<RunRecord>& arRecords);
  // Records from strSince on (stored time form; "" for all), oldest first.
  std::string ReadRecords(const std::string& strSince, std::vector<RunRecord>& arRecords);

 private:
  std::string Run(const std::string& strSql, const std::vector<std::string>& arParams,
                  std::vector<SqlRow>* pRows = nullptr, long long* pChanged = nullptr);
  std::string InsertRecord(const RunRecord& record);
  std::string ReadInputs(RunRecord& record);
  std::string ReadSchemaVersion(long long& nVersion);
  std::string DescribeUnreleasable(uint64_t nAddress);

  std::unique_ptr<CSqlConnection> m_pConnection;
};
