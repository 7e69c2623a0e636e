// Built in place of sqlite_connection.cpp when SQLite is not found.
#include "station/backend_missing.h"
#include "station/sqlite_connection.h"

bool SqliteBackendBuilt() { return false; }

std::unique_ptr<CSqlConnection> OpenSqliteConnection(const std::string&, std::string& strError) {
  strError = BackendMissingText("SQLite");
  return nullptr;
}
