// The station database's address, as -STATIONDB, FERROWIND_STATIONDB or --db give it:
// "sqlite:PATH", a PostgreSQL URI ("postgresql://..." or "postgres://...") or a PostgreSQL
// key=value connection string ("host=... dbname=..."). Any password in it is kept out of
// every text the tools show or store.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class StationBackend { kSqlite, kPostgres };

// "SQLite" or "PostgreSQL", for messages.
const char* StationBackendName(StationBackend backend);

struct StationUrl {
  StationBackend backend = StationBackend::kSqlite;
  std::string strTarget;               // SQLite: the file's path; PostgreSQL: the string as given
  std::string strDisplay;              // the address with any password replaced by "***"
  std::vector<std::string> arSecrets;  // the password as written and as decoded, to hide elsewhere
};

// Reads the text; "" or the reason it is not a station database address (the reason never
// shows a password).
std::string ParseStationUrl(std::string_view text, StationUrl& url);

// The text with every occurrence of each (non-empty) secret replaced by "***".
std::string HideSecrets(std::string strText, const std::vector<std::string>& arSecrets);
