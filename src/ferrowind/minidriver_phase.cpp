/*
 * Loads the minidriver image into chip RAM and starts it. The state check, image lookup and rule
 * read happen under one hold of the device lock; the blocks are then written in chunks, with the
 * lock taken again for each chunk. After all blocks are written the image is launched, and when a
 * rebaud rate is set the baud rate change is tried.
 */
#include "ferrowind/minidriver_phase.h"

#include <optional>
#include <string>

#include "ferrowind/baud_rate.h"
#include "ferrowind/chip_downloader.h"
#include "ferrowind/lock_scope.h"
#include "ferrowind/sequence_images.h"
#include "ferrowind/sequence_settings.h"
#include "ferrowind/vendor_commands.h"

namespace {

constexpr char kRebaudRateParameter[] = "MinidriverRebaudRate";

// Launch address when the image names neither a launch nor a start address.
constexpr uint32_t kDefaultMinidriverLaunchAddress = 0;

// Prefers the launch address, then the start address; an image with only a start address of 0x8000
// launches at 0x8000.
uint32_t MinidriverLaunchAddress(const CMemoryBlockCollection& image) {
  if (image.HasLaunchAddress()) return image.LaunchAddress();
  if (image.HasStartAddress()) return image.StartAddress();
  return kDefaultMinidriverLaunchAddress;
}

bool WriteMinidriverBlock(CChipDownloader& downloader, const MemoryBlock& block, uint32_t nChunkSize) {
  return ForEachChunk(block.Size(), nChunkSize, [&](uint32_t nOffset, uint32_t nCount) {
    // A downloader that is no longer active stops the write between chunks, before the lock is
    // taken.
    if (!downloader.IsActive()) return false;
    // The chunk at offset 240 of a block loaded at 0x1000 goes to 0x10F0.
    const uint32_t nAddress = block.loadAddress + nOffset;
    CLockScope lock(downloader.DeviceLock());
    std::string strError;
    if (!WriteRam(downloader, nAddress, block.data.data() + nOffset, nCount, strError)) {
      downloader.LogError(
          FormatText("Download minidriver error trying to write %0d bytes to address 0x%08X", nCount, nAddress));
      return false;
    }
    downloader.LogMessage(
        FormatText("Download minidriver successfully had written %0d bytes to address 0x%08X", nCount, nAddress));
    // One progress report for each chunk written.
    downloader.ReportProgress(nullptr);
    return true;
  });
}

void ChangeMinidriverBaudRate(CChipDownloader& downloader, uint32_t nRate) {
  downloader.LogMessage(FormatText("Attempting to change minidriver baudrate to %0d bps", nRate));
  // A rate change that ends at another rate is only logged; the phase still returns true.
  if (ChangeBaudRate(downloader, nRate) != nRate) {
    downloader.LogMessage(FormatText("Failed to change minidriver baudrate to %0d bps", nRate));
  }
}

}  // namespace

bool SondrelDownloadMinidriver(CChipDownloader& downloader, const SequenceSettings& settings) {
  // Both values are filled while the lock is held and used after it is released.
  int nImage = -1;
  uint32_t nRebaudRate = 0;
  {
    CLockScope lock(downloader.DeviceLock());
    const int32_t nState = downloader.GetStatus();
    if (nState != kStateInitialized) {
      downloader.LogError("SondrelDownloadMinidriver: unexpected state " + GetStateName(nState));
      return false;
    }
    nImage = downloader.Job().FindImage(std::nullopt, kMinidriverTag);
    if (nImage < 0) {
      downloader.LogError("MINIDRIVER chunk not found!");
      return false;
    }
    downloader.SetState(kStateLoadingMinidriver);
    // The callback hears state 2 a second time with the same values; kept for consumers of the
    // progress reports that may count on it.
    downloader.ReportProgress(nullptr);
    // An absent, unreadable or zero rate all mean no rate change.
    nRebaudRate = UnsignedRuleParameter(downloader.Job(), kRebaudRateParameter).value_or(0);
  }

  const CMemoryBlockCollection& image = downloader.Job().Image(static_cast<size_t>(nImage));
  for (const MemoryBlock& block : image.Blocks()) {
    if (!WriteMinidriverBlock(downloader, block, settings.nMinidriverChunkSize)) return false;
  }
  // A failed launch ends the phase before any rate change is tried.
  if (!LaunchMinidriver(downloader, MinidriverLaunchAddress(image))) return false;
  if (nRebaudRate != 0) ChangeMinidriverBaudRate(downloader, nRebaudRate);
  return true;
}
