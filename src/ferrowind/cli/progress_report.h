// The texts of the download runner's report: one progress line per report, in the form that
// suits the downloader's state, and the list of memory areas filled. Pure formatting, so the
// exact texts that factory scripts parse are tested on their own.
#pragma once

#include <cstdint>
#include <string>

#include "ferrowind/engine/download_progress.h"
#include "ferrowind/engine/downloader_state.h"

// What one report shows: the downloader's progress record, read under its device lock, with the
// texts and percentages the line prints.
struct ProgressSnapshot : DownloadProgress {
  std::string strStateName;
  // count x 100 / total, 0 when the total is 0
  float fFirmwareWrittenPercent = 0;
  float fConfigWrittenPercent = 0;
  float fFirmwareVerifiedPercent = 0;
  float fConfigVerifiedPercent = 0;
};

// The progress line, ended by "\n": the download counts while loading (states 5, 6), the verify
// counts while verifying (8, 9), both otherwise.
std::string FormatProgressLine(const ProgressSnapshot& snapshot);

// "\n\nA total of <count> contiguous memory areas were filled:\n"
std::string FormatAreaListHeader(size_t nAreaCount);
// "[<first>..<last>] CODE|DATA (<size> bytes)\n" with the addresses in 8 hexadecimal digits.
std::string FormatAreaLine(uint32_t nStartAddress, uint32_t nSize, bool bCode);
