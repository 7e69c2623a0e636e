// The system millisecond timer and sleeping.
#pragma once

#include <cstdint>

// Milliseconds from a monotonic clock as a wrapping 32-bit value: compare two readings by
// unsigned subtraction, never by ordering.
uint32_t GetMillisecondTimer();

void SleepMilliseconds(uint32_t nMilliseconds);
