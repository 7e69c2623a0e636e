/*
 * Puts the minidriver into chip RAM and starts it. SondrelDownloadMinidriver checks the state,
 * finds the image and switches to state 2 under one hold of the device lock, then releases it.
 * WriteMinidriverBlock then writes each block, taking the lock again for each chunk. After every
 * block is written, the minidriver is launched at the address MinidriverLaunchAddress picks, and
 * the optional rate change is tried last.
 */
#include "ferrowind/sequence/minidriver_phase.h"

#include <optional>
#include <string>

#include "ferrowind/baud/baud_rate.h"
#include "ferrowind/engine/download_context.h"
#include "ferrowind/engine/lock_scope.h"
#include "ferrowind/job/download_job.h"
#include "ferrowind/protocol/vendor_commands.h"
#include "ferrowind/sequence/sequence_images.h"
#include "ferrowind/sequence/sequence_settings.h"

namespace {

// When this parameter is absent, or does not read as an unsigned number, the rate is left alone.
constexpr char kRebaudRateParameter[] = "MinidriverRebaudRate";

// Launch address when the image names neither a launch nor a start address.
constexpr uint32_t kDefaultMinidriverLaunchAddress = 0;

// Takes the first address the image has, checking the launch address before the start address: an
// image with only a start address of 0x1000 launches at 0x1000.
uint32_t MinidriverLaunchAddress(const CMemoryBlockCollection& image) {
  if (image.HasLaunchAddress()) return image.LaunchAddress();
  if (image.HasStartAddress()) return image.StartAddress();
  return kDefaultMinidriverLaunchAddress;
}

bool WriteMinidriverBlock(CDownloadContext& context, const MemoryBlock& block, uint32_t nChunkSize) {
  return ForEachChunk(block.Size(), nChunkSize, [&](uint32_t nOffset, uint32_t nCount) {
    // A cancel is checked before every chunk, so a large block stops between chunks rather than at
    // its end.
    if (!context.IsActive()) return false;
    const uint32_t nAddress = block.loadAddress + nOffset;
    // The lock is held for one chunk only and is released between chunks.
    CLockScope lock(context.DeviceLock());
    std::string strError;
    if (!WriteRam(context, nAddress, block.data.data() + nOffset, nCount, strError)) {
      context.LogError(
          FormatText("Download minidriver error trying to write %0d bytes to address 0x%08X", nCount, nAddress));
      return false;
    }
    context.LogMessage(
        FormatText("Download minidriver successfully had written %0d bytes to address 0x%08X", nCount, nAddress));
    // Unlike the verify phase, no text goes with the progress report, and no byte counter is
    // increased here.
    context.ReportProgress(nullptr);
    return true;
  });
}

void ChangeMinidriverBaudRate(CDownloadContext& context, uint32_t nRate) {
  context.LogMessage(FormatText("Attempting to change minidriver baudrate to %0d bps", nRate));
  // ChangeBaudRate gives back the rate now in use; any other value is only logged, and the phase
  // still succeeds.
  if (ChangeBaudRate(context, nRate) != nRate) {
    context.LogMessage(FormatText("Failed to change minidriver baudrate to %0d bps", nRate));
  }
}

}  // namespace

bool SondrelDownloadMinidriver(CDownloadContext& context, const SequenceSettings& settings) {
  int nImage = -1;
  uint32_t nRebaudRate = 0;
  {
    // The state test, the image lookup and the move to state 2 happen under one hold of the lock,
    // so no other lock holder can slip in between them.
    CLockScope lock(context.DeviceLock());
    const DownloaderState eState = context.State();
    if (eState != kStateInitialized) {
      context.LogError("SondrelDownloadMinidriver: unexpected state " + GetStateName(eState));
      return false;
    }
    nImage = context.Job().FindImage(std::nullopt, kMinidriverTag);
    if (nImage < 0) {
      context.LogError("MINIDRIVER chunk not found!");
      return false;
    }
    context.SetState(kStateLoadingMinidriver);
    // The callback hears state 2 a second time with the same values; kept for consumers of the
    // progress reports that may count on it.
    context.ReportProgress(nullptr);
    // Read while the lock is still held; 0 means no rate change later.
    nRebaudRate = UnsignedRuleParameter(context.Job(), kRebaudRateParameter).value_or(0);
  }

  // nImage was found under the lock above and is at least 0 here.
  const CMemoryBlockCollection& image = context.Job().Image(static_cast<size_t>(nImage));
  for (const MemoryBlock& block : image.Blocks()) {
    if (!WriteMinidriverBlock(context, block, settings.nMinidriverChunkSize)) return false;
  }
  // Reached only when every block was written; a write failure or cancel returns before anything
  // is launched.
  if (!LaunchMinidriver(context, MinidriverLaunchAddress(image))) return false;
  if (nRebaudRate != 0) ChangeMinidriverBaudRate(context, nRebaudRate);
  return true;
}
