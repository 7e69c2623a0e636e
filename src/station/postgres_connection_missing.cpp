// Built in place of postgres_connection.cpp when libpq is not found.
#include "station/backend_missing.h"
#include "station/postgres_connection.h"

bool PostgresBackendBuilt() { return false; }

std::unique_ptr<CSqlConnection> OpenPostgresConnection(const std::string&, const std::vector<std::string>&,
                                                       std::string& strError) {
  strError = BackendMissingText("PostgreSQL");
  return nullptr;
}
