#include "station/sqlite_connection.h"

#include <sqlite3.h>

#include "platform/private_file.h"

namespace {

// How long a statement waits for another process's write lock before it gives up: far longer
// than any of our transactions holds it.
constexpr int kBusyTimeoutMs = 10000;
// In WAL mode NORMAL syncs the log at checkpoints only: a commit survives a process crash but
// may be lost with the power. FULL syncs the log at every commit.
constexpr const char* kSyncAtCheckpoints = "PRAGMA synchronous = NORMAL";
constexpr const char* kSyncEachCommit = "PRAGMA synchronous = FULL";

class CSqliteConnection : public CSqlConnection {
 public:
  explicit CSqliteConnection(sqlite3* pDb) : m_pDb(pDb) {}
  ~CSqliteConnection() override { sqlite3_close(m_pDb); }
  CSqliteConnection(const CSqliteConnection&) = delete;
  CSqliteConnection& operator=(const CSqliteConnection&) = delete;

  std::string Execute(const std::string& strSql, const std::vector<std::string>& arParams, std::vector<SqlRow>& arRows,
                      long long& nChanged) override {
    arRows.clear();
    nChanged = 0;
    sqlite3_stmt* pStatement = nullptr;
    if (sqlite3_prepare_v2(m_pDb, strSql.c_str(), -1, &pStatement, nullptr) != SQLITE_OK) {
      return sqlite3_errmsg(m_pDb);
    }
    std::string strError = Bind(pStatement, arParams);
    int nStep = SQLITE_DONE;
    while (strError.empty() && (nStep = sqlite3_step(pStatement)) == SQLITE_ROW) {
      SqlRow row;
      for (int c = 0; c < sqlite3_column_count(pStatement); ++c) {
        const unsigned char* pText = sqlite3_column_text(pStatement, c);
        row.emplace_back(pText ? reinterpret_cast<const char*>(pText) : "",
                         static_cast<size_t>(sqlite3_column_bytes(pStatement, c)));
      }
      arRows.push_back(std::move(row));
    }
    if (strError.empty() && nStep != SQLITE_DONE) strError = sqlite3_errmsg(m_pDb);
    if (strError.empty()) nChanged = sqlite3_changes(m_pDb);
    sqlite3_finalize(pStatement);
    return strError;
  }

  // IMMEDIATE takes the write lock at once, so two processes never both read the same free
  // address; the busy timeout makes the second one wait its turn.
  std::string BeginWrite() override { return Simple("BEGIN IMMEDIATE"); }
  // The sync level cannot change inside a transaction: FULL is set before it begins and NORMAL
  // comes back once it has ended, whichever way.
  std::string BeginDurableWrite() override {
    std::string strError = Simple(kSyncEachCommit);
    m_bDurable = strError.empty();
    if (strError.empty()) strError = BeginWrite();
    if (!strError.empty()) EndDurable();
    return strError;
  }
  std::string Commit() override {
    const std::string strError = Simple("COMMIT");
    EndDurable();
    return strError;
  }
  void Rollback() override {
    Simple("ROLLBACK");
    EndDurable();
  }
  std::string SerializeAdministration() override { return ""; }
  const char* SkipLockedClause() const override { return ""; }

  std::string Simple(const char* pszSql) {
    std::vector<SqlRow> arRows;
    long long nChanged = 0;
    return Execute(pszSql, {}, arRows, nChanged);
  }

 private:
  std::string Bind(sqlite3_stmt* pStatement, const std::vector<std::string>& arParams) {
    for (size_t i = 0; i < arParams.size(); ++i) {
      const std::string strName = "$" + std::to_string(i + 1);
      const int nIndex = sqlite3_bind_parameter_index(pStatement, strName.c_str());
      if (nIndex == 0) continue;  // a statement need not use every parameter
      if (sqlite3_bind_text(pStatement, nIndex, arParams[i].data(), static_cast<int>(arParams[i].size()),
                            SQLITE_TRANSIENT) != SQLITE_OK) {
        return sqlite3_errmsg(m_pDb);
      }
    }
    return "";
  }

  void EndDurable() {
    if (m_bDurable) Simple(kSyncAtCheckpoints);
    m_bDurable = false;
  }

  sqlite3* m_pDb;
  bool m_bDurable = false;
};

}  // namespace

bool SqliteBackendBuilt() { return true; }

std::unique_ptr<CSqlConnection> OpenSqliteConnection(const std::string& strPath, std::string& strError) {
  // Created by us first, so the file (and the WAL files SQLite gives its mode) stays private.
  strError = CreatePrivateFileIfMissing(strPath);
  if (!strError.empty()) return nullptr;
  sqlite3* pDb = nullptr;
  if (sqlite3_open_v2(strPath.c_str(), &pDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    strError = "Cannot open " + strPath + ": " + (pDb ? sqlite3_errmsg(pDb) : "out of memory");
    sqlite3_close(pDb);
    return nullptr;
  }
  auto pConnection = std::make_unique<CSqliteConnection>(pDb);
  sqlite3_busy_timeout(pDb, kBusyTimeoutMs);
  // Every run closes its connection, most often as the last one: a checkpoint at each close
  // would cost every run extra syncs. SQLite's automatic checkpoints keep the log short anyway.
  sqlite3_db_config(pDb, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // WAL lets readers go on while one process writes. Reservations sync their commit (durable
  // writes), so a reservation that was reported survives a power failure and its address is never
  // handed out again; the finish and the record ride on the next sync. A power failure after a
  // chip was written then leaves its address reserved, never free.
  for (const char* pszPragma : {"PRAGMA journal_mode = WAL", kSyncAtCheckpoints}) {
    strError = pConnection->Simple(pszPragma);
    if (!strError.empty()) {
      strError = "Cannot open " + strPath + ": " + strError;
      return nullptr;
    }
  }
  return pConnection;
}
