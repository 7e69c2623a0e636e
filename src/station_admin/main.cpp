#include <iostream>
#include <string>
#include <vector>

#include "station/station_settings.h"
#include "station_admin/station_admin.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arArgs(argv + (argc > 0 ? 1 : 0), argv + argc);
  return RunStationAdmin(arArgs, {StationUrlFromEnvironment(), DefaultSpoolPath()}, std::cout, std::cerr);
}
