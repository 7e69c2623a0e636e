// Where the tools look for the station database and the spool when not told on the command
// line.
#pragma once

#include <string>

// Read by ferrowind, rolkan and ferrowind-station alike.
constexpr const char* kStationDbVariable = "FERROWIND_STATIONDB";
constexpr const char* kStationSpoolVariable = "FERROWIND_STATION_SPOOL";
// The station's name in pool reservations and records, for hosts that serve several stations.
constexpr const char* kStationNameVariable = "FERROWIND_STATION";

// The value of FERROWIND_STATIONDB, "" when unset.
std::string StationUrlFromEnvironment();

// FERROWIND_STATION when set, else the host name.
std::string StationName();

// FERROWIND_STATION_SPOOL when set; else ".ferrowind-station.spool" in the user's home folder
// (HOME, or USERPROFILE on Windows); else that name in the working folder.
std::string DefaultSpoolPath();
