// ferrowind-station, the station database's admin program, apart from its entry point so
// tests can run it in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Where the program finds its database and spool when its arguments do not say.
struct StationAdminDefaults {
  std::string strUrl;        // FERROWIND_STATIONDB
  std::string strSpoolPath;  // DefaultSpoolPath()
};

// Runs one command (arguments without the program name). Results go to out, a one-line error
// to err. Returns 0 on success, 1 when the command failed, 2 for a usage error.
int RunStationAdmin(const std::vector<std::string>& arArgs, const StationAdminDefaults& defaults, std::ostream& out,
                    std::ostream& err);
