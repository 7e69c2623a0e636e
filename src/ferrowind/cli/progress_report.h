// The texts of the download runner's report: one progress line per report, in the form that
// suits the downloader's state, and the list of memory areas filled. Pure formatting, so the
// exact texts that factory scripts parse are tested on their own.
#pragma once

#include <cstdint>
#include <string>

#include "ferrowind/engine/downloader_state.h"

// What one report shows, read from the downloader under its device lock.
struct ProgressSnapshot {
  int32_t nState = 0;
  std::string strStateName;
  uint32_t nCodeDownloaded = 0;
  uint32_t nDataDownloaded = 0;
  uint32_t nCodeVerified = 0;
  uint32_t nDataVerified = 0;
  uint32_t nCodeTotal = 0;  // bytes of all firmware images, and of all configuration images
  uint32_t nDataTotal = 0;
  // count x 100 / total, 0 when the total is 0
  float fCodeDownloadedPercent = 0;
  float fDataDownloadedPercent = 0;
  float fCodeVerifiedPercent = 0;
  float fDataVerifiedPercent = 0;
};

// The progress line, ended by "\n": the download counts while loading (states 5, 6), the verify
// counts while verifying (8, 9), both otherwise.
std::string FormatProgressLine(const ProgressSnapshot& snapshot);

// "\n\nA total of <count> contiguous memory areas were filled:\n"
std::string FormatAreaListHeader(size_t nAreaCount);
// "[<first>..<last>] CODE|DATA (<size> bytes)\n" with the addresses in 8 hexadecimal digits.
std::string FormatAreaLine(uint32_t nStartAddress, uint32_t nSize, bool bCode);
