#include "platform/wall_clock.h"

#include <time.h>

namespace {

constexpr uint64_t kMicrosecondsPerSecond = 1000000;
constexpr uint64_t kNanosecondsPerMicrosecond = 1000;

}  // namespace

uint64_t GetWallClockMicroseconds() {
  timespec now{};
  // A clock before 1970 would wrap the unsigned sum; it is as unreadable as a failed call.
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) {
    return 0;
  }
  return static_cast<uint64_t>(now.tv_sec) * kMicrosecondsPerSecond +
         static_cast<uint64_t>(now.tv_nsec) / kNanosecondsPerMicrosecond;
}
