// Opening the station database an address names, on whichever back end it calls for.
#pragma once

#include <memory>
#include <string>

#include "station/station_store.h"
#include "station/station_url.h"

// Connects, creates the tables on a new database and checks the schema version. "" or
// "Cannot open the station database <address without password>: <cause>".
std::string OpenStationStore(const StationUrl& url, std::unique_ptr<CStationStore>& pStore);
