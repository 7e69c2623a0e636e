// The downloader's process-wide tunables: extra name/value entries of the connection parameter
// text, loaded once by the program driver before any downloader exists and read by every
// exchange. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>

struct DownloaderTunables {
  int32_t nThreadSleepIntervalMs = 4;  // THREAD_SLEEP_INTERVAL_MS: VerifyCRC waits this x 1000 ms
  bool bFastReset = false;             // FAST_RESET: skip the final launch
  int32_t nMaxDlopRetries = 5;         // MAX_DLOP_RETRIES: attempts per verify read
  float fTimeoutMultiplier = 1.0f;     // DL_TIMEOUT_MULTIPLIER: scales every time limit of a download
  bool bAutobaud = false;              // AUTOBAUD: read by the program driver
};

// Empty text: "" and nothing changes. Otherwise parses the text with the name/value store; a
// parse error is returned and nothing changes. Else applies the keys: THREAD_SLEEP_INTERVAL_MS
// (leading decimal number) when above 0; MAX_DLOP_RETRIES when it reads as a decimal number;
// DL_TIMEOUT_MULTIPLIER when it reads as a number above 0; FAST_RESET and AUTOBAUD (leading
// decimal number) are switched on at 1 or more and never off. Other entries are ignored.
std::string LoadTunables(const std::string& strParameterText);

DownloaderTunables GetTunables();
// Back to the defaults (tests, and a driver that runs twice).
void ResetTunables();

// An exchange's time limit: nMilliseconds x DL_TIMEOUT_MULTIPLIER, truncated, saturating at the
// largest 32-bit value.
uint32_t ScaleTimeLimit(uint32_t nMilliseconds);
// VerifyCRC's time limit before the multiplier: THREAD_SLEEP_INTERVAL_MS x 1000 ms, saturating.
uint32_t VerifyCrcTimeLimitMs();
