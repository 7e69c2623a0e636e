// The tables of the station database and their version. A program refuses a database whose
// version is newer than the one it knows, since it cannot tell what the newer one promises.
#pragma once

#include <string>
#include <vector>

constexpr long long kStationSchemaVersion = 1;

// The statements that create every table and index of this version on an empty database,
// the version table first. Each is safe to run again.
const std::vector<std::string>& StationSchemaStatements();
