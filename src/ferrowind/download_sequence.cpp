// PLACEHOLDER, to be replaced by the download sequence itself: it only marks the download as
// completed, so that the downloader's worker and the runner can be exercised end to end.
#include "ferrowind/download_sequence.h"

#include "ferrowind/chip_downloader.h"

bool RunDownloadSequence(CChipDownloader& downloader) {
  downloader.SetState(kStateCompleted);
  return true;
}
