/*
 * Reads the station's settings from environment variables, each falling back when unset or empty:
 * the database URL, the station name (else the host name), and the spool path (else the home
 * folder, else the working folder).
 */
#include "station/station_settings.h"

#include <cstdlib>

#include "platform/host_name.h"

namespace {

constexpr const char* kSpoolFileName = ".ferrowind-station.spool";

std::string Environment(const char* pszName) {
  // getenv gives null for an unset variable; it is returned as "", so unset and empty are treated
  // alike.
  const char* pszValue = std::getenv(pszName);
  return pszValue ? pszValue : "";
}

}  // namespace

std::string StationUrlFromEnvironment() { return Environment(kStationDbVariable); }

std::string StationName() {
  const std::string strGiven = Environment(kStationNameVariable);
  return strGiven.empty() ? GetHostName() : strGiven;
}

std::string DefaultSpoolPath() {
  const std::string strGiven = Environment(kStationSpoolVariable);
  if (!strGiven.empty()) return strGiven;
  // HOME is tried before USERPROFILE, and the first non-empty one wins. Example: HOME "/home/op/"
  // gives "/home/op/.ferrowind-station.spool", with no doubled separator.
  for (const char* pszHome : {"HOME", "USERPROFILE"}) {
    const std::string strHome = Environment(pszHome);
    if (!strHome.empty())
      return strHome + (strHome.back() == '/' || strHome.back() == '\\' ? "" : "/") + kSpoolFileName;
  }
  return kSpoolFileName;
}
