// The SQLite back end: one database file shared by the processes of one station.
#pragma once

#include <memory>
#include <string>

#include "station/sql_connection.h"

// False in a build made without SQLite.
bool SqliteBackendBuilt();

// Opens (and creates, readable by owner and group only) the database file, in WAL mode with a
// busy wait, so many processes of the station can use it at once. Null with strError set on
// failure.
std::unique_ptr<CSqlConnection> OpenSqliteConnection(const std::string& strPath, std::string& strError);
