// The small interface each database back end gives the station store: one open connection
// that runs SQL with text parameters and returns rows of text. The SQL is shared: parameters
// are written $1, $2, ... and numbers go through CAST(... AS BIGINT), which both back ends read.
#pragma once

#include <string>
#include <vector>

using SqlRow = std::vector<std::string>;

class CSqlConnection {
 public:
  virtual ~CSqlConnection() = default;

  // Runs one statement. Rows come back as text (NULL as ""); nChanged is the number of rows an
  // INSERT, UPDATE or DELETE touched. Returns "" or the database's error (never a password).
  virtual std::string Execute(const std::string& strSql, const std::vector<std::string>& arParams,
                              std::vector<SqlRow>& arRows, long long& nChanged) = 0;

  // Starts a transaction that will write: from here until Commit or Rollback no other process
  // takes the same rows (SQLite: the database's write lock; PostgreSQL: row locks).
  virtual std::string BeginWrite() = 0;
  // As BeginWrite, for a transaction whose Commit returns only once it survives a power failure
  // (the address reservations). Plain writes may leave that to the next synced commit: a process
  // crash never loses a committed transaction, only a power failure can lose the last ones.
  virtual std::string BeginDurableWrite() { return BeginWrite(); }
  virtual std::string Commit() = 0;
  virtual void Rollback() = 0;

  // Inside a write transaction: waits until no other administrative change (schema creation,
  // adding a range) runs at the same time. SQLite's write lock already does that.
  virtual std::string SerializeAdministration() = 0;

  // What to add to the SELECT that picks a free address so that parallel takers skip the rows
  // others hold instead of waiting for them ("" where the whole database is locked instead).
  virtual const char* SkipLockedClause() const = 0;
};
