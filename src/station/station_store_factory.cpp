#include "station/station_store_factory.h"

#include "station/backend_missing.h"
#include "station/postgres_connection.h"
#include "station/sqlite_connection.h"

std::string OpenStationStore(const StationUrl& url, std::unique_ptr<CStationStore>& pStore) {
  pStore.reset();
  const bool bBuilt = url.backend == StationBackend::kSqlite ? SqliteBackendBuilt() : PostgresBackendBuilt();
  if (!bBuilt) return BackendMissingText(StationBackendName(url.backend));
  std::string strCause;
  std::unique_ptr<CSqlConnection> pConnection;
  switch (url.backend) {
    case StationBackend::kSqlite:
      pConnection = OpenSqliteConnection(url.strTarget, strCause);
      break;
    case StationBackend::kPostgres:
      pConnection = OpenPostgresConnection(url.strTarget, url.arSecrets, strCause);
      break;
  }
  if (!pConnection) return "Cannot open the station database " + url.strDisplay + ": " + strCause;
  auto pOpened = std::make_unique<CStationStore>(std::move(pConnection));
  strCause = pOpened->PrepareSchema();
  if (!strCause.empty()) return "Cannot open the station database " + url.strDisplay + ": " + strCause;
  pStore = std::move(pOpened);
  return "";
}
