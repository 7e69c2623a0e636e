#include "platform/wall_clock.h"

#include "platform/win32/windows_api.h"

namespace {

// FILETIME counts 100 ns steps from 1601-01-01; this many of them lie before 1970-01-01.
constexpr uint64_t kFileTimeAt1970 = 116444736000000000ull;
constexpr uint64_t kFileTimeStepsPerMicrosecond = 10;

}  // namespace

uint64_t GetWallClockMicroseconds() {
  FILETIME now{};
  // The precise variant is missing before Windows 8; this one is there on every version.
  GetSystemTimeAsFileTime(&now);
  const uint64_t nSteps = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return nSteps < kFileTimeAt1970 ? 0 : (nSteps - kFileTimeAt1970) / kFileTimeStepsPerMicrosecond;
}
