/*
 * Writes every image of one kind through a CChipDownloader. WriteImages checks the status and the
 * tag, sets the write state and walks the images; WriteImage walks each image's blocks; WriteBlock
 * sends each block in chunks with WriteRam under the device lock. After WriteBlock returns without
 * a write error, the block is added to the written areas with its full size, even when a cancel
 * cut it short. The CRC state runs over one block's chunks and is checked with Verify CRC when the
 * check is on.
 */
#include "ferrowind/write_phase.h"

#include <string>

#include "ferrowind/chip_downloader.h"
#include "ferrowind/lock_scope.h"
#include "ferrowind/sequence_settings.h"
#include "ferrowind/vendor_commands.h"
#include "formats/crc32.h"

namespace {

// Firmware goes to its own byte counter; every other kind goes to the config counter.
void CountWritten(CChipDownloader& downloader, ImageKind eKind, uint32_t nCount) {
  if (eKind == ImageKind::kFirmware) {
    downloader.AddFirmwareBytesWritten(nCount);
  } else {
    downloader.AddConfigBytesWritten(nCount);
  }
}

enum class BlockOutcome { kWritten, kCanceled, kFailed };

// One block, chunk by chunk; nCrc receives the running CRC state over the bytes written. A
// write error is reported here.
BlockOutcome WriteBlock(CChipDownloader& downloader, ImageKind eKind, const CMemoryBlockCollection& image,
                        const MemoryBlock& block, uint32_t nAddress, const SequenceSettings& settings, uint32_t& nCrc) {
  const ImageKindForm& form = FormOf(eKind);
  BlockOutcome eOutcome = BlockOutcome::kWritten;
  ForEachChunk(block.Size(), settings.nWriteChunkSize, [&](uint32_t nOffset, uint32_t nCount) {
    // A cancel is noticed only between chunks, never during a Write RAM.
    if (!downloader.IsActive()) {
      eOutcome = BlockOutcome::kCanceled;
      return false;
    }
    const uint8_t* pChunk = block.data.data() + nOffset;
    const uint32_t nChunkAddress = nAddress + nOffset;
    // Held for the write and for its logging, counting and progress report, then released at the
    // end of this chunk.
    CLockScope lock(downloader.DeviceLock());
    std::string strError;
    if (!WriteRam(downloader, nChunkAddress, pChunk, nCount, strError)) {
      downloader.LogError(FormatText(form.pszWriteError, nCount, nChunkAddress, ImageLabel(image).c_str()));
      eOutcome = BlockOutcome::kFailed;
      return false;
    }
    // Fed accepted bytes in chunk order, so the final value equals the CRC-32 of the whole block.
    if (settings.bCheckCrc) nCrc = Crc32Update(nCrc, pChunk, nCount);
    downloader.LogMessage(FormatText(form.pszWritten, nCount, nChunkAddress) + HexDumpText(pChunk, nCount));
    CountWritten(downloader, eKind, nCount);
    downloader.ReportProgress(nullptr);
    return true;
  });
  return eOutcome;
}

bool WriteImage(CChipDownloader& downloader, ImageKind eKind, const CMemoryBlockCollection& image,
                const SequenceSettings& settings) {
  const ImageKindForm& form = FormOf(eKind);
  {
    CLockScope lock(downloader.DeviceLock());
    downloader.LogToFile(form.pszAnnouncement + ImageLabel(image));
  }
  for (const MemoryBlock& block : image.Blocks()) {
    const uint32_t nAddress = BlockTargetAddress(downloader.Job(), eKind, block);
    // Each block starts its own CRC, matching the single range that Verify CRC checks.
    uint32_t nCrc = kCrc32Initial;
    const BlockOutcome eOutcome = WriteBlock(downloader, eKind, image, block, nAddress, settings, nCrc);
    if (eOutcome == BlockOutcome::kFailed) return false;  // reported; the block is not listed
    {
      CLockScope lock(downloader.DeviceLock());
      // Listed with block.Size() whether or not a cancel stopped it, and before the CRC check, so
      // a later mismatch leaves it listed.
      downloader.AddWrittenArea(nAddress, block.Size(), form.bCode);
    }
    // A block cut short by a cancel is listed but not checked: its CRC could only turn the
    // cancel into a reported mismatch.
    if (eOutcome == BlockOutcome::kCanceled) return false;
    // Crc32Final turns the running state into the CRC-32 value that Verify CRC compares.
    if (settings.bCheckCrc && !VerifyCRC(downloader, nAddress, block.Size(), Crc32Final(nCrc))) return false;
  }
  return true;
}

}  // namespace

bool WriteImages(CChipDownloader& downloader, ImageKind eKind, const SequenceSettings& settings) {
  // Any status other than ready to download returns false with nothing logged.
  if (downloader.GetStatus() != kStateReadyToDownload) return false;
  const ImageKindForm& form = FormOf(eKind);
  if (!HasImages(downloader.Job(), form.pszTag)) {
    downloader.LogError(std::string(form.pszTag) + " chunk not found!");
    return false;
  }
  // The state is set only once the tag is known to have images.
  downloader.SetState(form.nWriteState);
  if (!ForEachImage(downloader.Job(), form.pszTag, [&](const CMemoryBlockCollection& image) {
        return WriteImage(downloader, eKind, image, settings);
      })) {
    return false;
  }
  // A cancel seen after the last chunk still makes the phase return false.
  return downloader.IsActive();
}
