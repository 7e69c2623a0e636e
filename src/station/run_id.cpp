#include "station/run_id.h"

#include <cstdint>
#include <cstdio>
#include <random>

#include "platform/wall_clock.h"

std::string NewRunId() {
  std::random_device device;
  // The clock is mixed in as well, for a library whose random_device is not random.
  std::seed_seq seeds{device(),
                      device(),
                      device(),
                      device(),
                      static_cast<unsigned>(GetWallClockMicroseconds()),
                      static_cast<unsigned>(GetWallClockMicroseconds() >> 32)};
  std::mt19937_64 generator(seeds);
  char arText[33];
  std::snprintf(arText, sizeof arText, "%016llx%016llx", static_cast<unsigned long long>(generator()),
                static_cast<unsigned long long>(generator()));
  return arText;
}
