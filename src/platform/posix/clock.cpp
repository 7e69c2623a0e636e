/*
 * A monotonic millisecond counter, unmoved by wall-clock changes, and a plain sleep.
 */
#include "platform/clock.h"

#include <time.h>

#include <chrono>
#include <thread>

uint32_t GetMillisecondTimer() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t nMs = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
  // Keeps the low 32 bits, so the count wraps every 2^32 ms, about 49.7 days.
  return static_cast<uint32_t>(nMs);
}

void SleepMilliseconds(uint32_t nMilliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
}
