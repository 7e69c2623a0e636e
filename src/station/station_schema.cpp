#include "station/station_schema.h"

// Written in the SQL both back ends read. Addresses are BIGINT (48 bits do not fit INTEGER
// in PostgreSQL); no column is NULL, so "" and 0 stand for "none".
const std::vector<std::string>& StationSchemaStatements() {
  static const std::vector<std::string> arStatements = {
      "CREATE TABLE IF NOT EXISTS station_schema (version BIGINT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS bdaddr_pool ("
      " address BIGINT PRIMARY KEY,"
      " state TEXT NOT NULL,"
      " run_id TEXT NOT NULL DEFAULT '',"
      " station TEXT NOT NULL DEFAULT '',"
      " port TEXT NOT NULL DEFAULT '',"
      " changed_at TEXT NOT NULL DEFAULT '')",
      // Taking the lowest free address reads this index only.
      "CREATE INDEX IF NOT EXISTS bdaddr_pool_state ON bdaddr_pool (state, address)",
      "CREATE TABLE IF NOT EXISTS run_records ("
      " run_id TEXT PRIMARY KEY,"
      " started_at TEXT NOT NULL,"
      " station TEXT NOT NULL DEFAULT '',"
      " port TEXT NOT NULL DEFAULT '',"
      " program TEXT NOT NULL DEFAULT '',"
      " version TEXT NOT NULL DEFAULT '',"
      " command TEXT NOT NULL DEFAULT '',"
      " outcome TEXT NOT NULL DEFAULT '',"
      " exit_code BIGINT NOT NULL DEFAULT 0,"
      " error_text TEXT NOT NULL DEFAULT '',"
      " bytes_written BIGINT NOT NULL DEFAULT 0,"
      " bytes_verified BIGINT NOT NULL DEFAULT 0,"
      " duration_ms BIGINT NOT NULL DEFAULT 0,"
      " download_ms BIGINT NOT NULL DEFAULT 0,"
      " initial_rate BIGINT NOT NULL DEFAULT 0,"
      " download_rate BIGINT NOT NULL DEFAULT 0,"
      " address TEXT NOT NULL DEFAULT '',"
      " address_outcome TEXT NOT NULL DEFAULT '')",
      "CREATE INDEX IF NOT EXISTS run_records_time ON run_records (started_at)",
      "CREATE TABLE IF NOT EXISTS run_inputs ("
      " run_id TEXT NOT NULL,"
      " position BIGINT NOT NULL,"
      " path TEXT NOT NULL,"
      " sha256 TEXT NOT NULL,"
      " PRIMARY KEY (run_id, position))",
  };
  return arStatements;
}
