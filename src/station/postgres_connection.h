// The PostgreSQL back end, through libpq: one server shared by a line of stations.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "station/sql_connection.h"

// False in a build made without libpq.
bool PostgresBackendBuilt();

// Connects with the connection string (URI or key=value; PGPASSWORD and ~/.pgpass apply as
// libpq reads them). Errors never show a password: arSecrets and the password the connection
// used are hidden from every text. Null with strError set on failure.
std::unique_ptr<CSqlConnection> OpenPostgresConnection(const std::string& strConnection,
                                                       const std::vector<std::string>& arSecrets,
                                                       std::string& strError);
