// The candidate rates of baud-rate autodetection: the defaults, or those an operator lists in a
// baud-rate file (first line the HCI Reset time limit in ms, then one rate per line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Rates tried in order, each probed with an HCI Reset of the time limit (before the multiplier).
struct AutobaudCandidates {
  uint32_t nHciResetTimeLimitMs = 0;
  std::vector<uint32_t> arRates;
};

// A file lists at most this many rates; later lines are not read.
constexpr size_t kMaxBaudRateFileRates = 30;
// Characters of a line that are looked at; the rest of a longer line is skipped (it never
// counts as a line of its own).
constexpr size_t kBaudRateFileLineLength = 512;

// 115200 (the rate a chip answers at after reset), then 3000000, with a 750 ms HCI Reset.
AutobaudCandidates DefaultAutobaudCandidates();

// Reads the file: the first line's leading decimal number is the time limit and must be above 0;
// every further line whose leading decimal number is above 0 (and fits 31 bits) adds a rate.
// Returns "" with the candidates filled, or the reason the file is not used (it cannot be read,
// its first line holds no time limit, or it lists no rate); the candidates are then untouched.
std::string ReadBaudRateFile(const std::string& strPath, AutobaudCandidates& candidates);
