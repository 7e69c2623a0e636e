// Where a download stands: its state and the firmware and configuration bytes to load, written
// and verified. One record for the runner's progress line, the result file and the run's record.
#pragma once

#include <cstdint>

#include "ferrowind/engine/downloader_state.h"

struct DownloadProgress {
  DownloaderState eState = kStateUninitialized;
  uint32_t nFirmwareTotal = 0;
  uint32_t nConfigTotal = 0;
  uint32_t nFirmwareWritten = 0;
  uint32_t nConfigWritten = 0;
  uint32_t nFirmwareVerified = 0;
  uint32_t nConfigVerified = 0;
};

// nCount x 100 / nTotal, 0 when the total is 0.
inline float ProgressPercent(uint32_t nCount, uint32_t nTotal) {
  return nTotal == 0 ? 0.0f : static_cast<float>(nCount * 100.0 / nTotal);
}
