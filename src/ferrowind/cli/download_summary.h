// What a finished download leaves behind for reports after the run: the final state, the byte
// counts, the areas filled and the warnings. Taken from the downloader once its worker has ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ferrowind/engine/chip_downloader.h"

struct DownloadSummary {
  int32_t nState = 0;
  uint32_t nFirmwareTotal = 0;
  uint32_t nConfigTotal = 0;
  uint32_t nFirmwareWritten = 0;
  uint32_t nConfigWritten = 0;
  uint32_t nFirmwareVerified = 0;
  uint32_t nConfigVerified = 0;
  bool bConfigSendBegun = false;        // configuration bytes may be in the chip (see CChipDownloader)
  std::vector<WrittenArea> arAreas;     // in the order written, as the area list prints them
  std::vector<std::string> arWarnings;  // troubles that did not fail the download, in order
};
