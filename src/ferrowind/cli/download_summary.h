// What a finished download leaves behind for reports after the run: the final state, the byte
// counts, the areas filled and the warnings. Taken from the downloader once its worker has ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ferrowind/engine/chip_downloader.h"
#include "ferrowind/engine/download_progress.h"

// The final progress record, and what only the end of a download tells.
struct DownloadSummary : DownloadProgress {
  bool bConfigSendBegun = false;        // configuration bytes may be in the chip (see CChipDownloader)
  std::vector<WrittenArea> arAreas;     // in the order written, as the area list prints them
  std::vector<std::string> arWarnings;  // troubles that did not fail the download, in order
};
