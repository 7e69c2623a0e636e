/*
 * Writes every image of one kind to the chip: WriteImages checks the state and that the job has
 * images, then hands each image to WriteImage, which hands each block to WriteBlock, which sends
 * it in chunks with WriteRam. Each chunk is checked for a cancel first, then written, counted and
 * reported as progress under the device lock. The CRC state runs across the chunks of one block
 * and is finished only after the whole block is written. A block is added to the written areas
 * only after WriteBlock returns, so the list holds what reached the chip, including a partial
 * block left by a cancel.
 */
#include "ferrowind/sequence/write_phase.h"

#include <string>

#include "ferrowind/engine/download_context.h"
#include "ferrowind/engine/lock_scope.h"
#include "ferrowind/job/download_job.h"
#include "ferrowind/protocol/vendor_commands.h"
#include "ferrowind/sequence/sequence_settings.h"
#include "formats/crc32.h"

namespace {

// Firmware bytes go to their own counter; every other kind goes to the config counter.
void CountWritten(CDownloadContext& context, ImageKind eKind, uint32_t nCount) {
  if (eKind == ImageKind::kFirmware) {
    context.AddFirmwareBytesWritten(nCount);
  } else {
    context.AddConfigBytesWritten(nCount);
  }
}

enum class BlockOutcome { kWritten, kCanceled, kFailed };

// One block, chunk by chunk; nCrc receives the running CRC state over the bytes written and
// nWritten their number. A write error is reported here.
BlockOutcome WriteBlock(CDownloadContext& context, ImageKind eKind, const CMemoryBlockCollection& image,
                        const MemoryBlock& block, uint32_t nAddress, const SequenceSettings& settings, uint32_t& nCrc,
                        uint32_t& nWritten) {
  // Reset here so that a cancel before the first chunk leaves 0, which WriteImage reads as nothing
  // to list.
  nWritten = 0;
  const ImageKindForm& form = FormOf(eKind);
  BlockOutcome eOutcome = BlockOutcome::kWritten;
  ForEachChunk(block.Size(), settings.nWriteChunkSize, [&](uint32_t nOffset, uint32_t nCount) {
    // Checked before each chunk, so a cancel stops the block between chunks and never in the
    // middle of a Write RAM.
    if (!context.IsActive()) {
      eOutcome = BlockOutcome::kCanceled;
      return false;
    }
    const uint8_t* pChunk = block.data.data() + nOffset;
    const uint32_t nChunkAddress = nAddress + nOffset;
    // The lock covers the write, its logging, the counters and the progress report for this chunk,
    // and is released when the lambda returns.
    CLockScope lock(context.DeviceLock());
    std::string strError;
    if (!WriteRam(context, nChunkAddress, pChunk, nCount, strError)) {
      context.LogError(FormatText(form.pszWriteError, nCount, nChunkAddress, ImageLabel(image).c_str()));
      eOutcome = BlockOutcome::kFailed;
      return false;
    }
    // Only bytes the chip accepted enter the CRC, in chunk order, so Crc32Final over them equals
    // the CRC-32 of the block.
    if (settings.bCheckCrc) nCrc = Crc32Update(nCrc, pChunk, nCount);
    context.LogMessage(FormatText(form.pszWritten, nCount, nChunkAddress) + HexDumpText(pChunk, nCount));
    CountWritten(context, eKind, nCount);
    // Sums only the chunks that were written; with chunks of 256, 256 and 88 bytes and a cancel
    // before the third, it ends at 512.
    nWritten += nCount;
    context.ReportProgress(nullptr);
    return true;
  });
  return eOutcome;
}

bool WriteImage(CDownloadContext& context, ImageKind eKind, const CMemoryBlockCollection& image,
                const SequenceSettings& settings) {
  const ImageKindForm& form = FormOf(eKind);
  {
    CLockScope lock(context.DeviceLock());
    context.LogToFile(form.pszAnnouncement + ImageLabel(image));
  }
  for (const MemoryBlock& block : image.Blocks()) {
    const uint32_t nAddress = BlockTargetAddress(context.Job(), eKind, block);
    // Each block starts a fresh CRC state, because Verify CRC checks the range of one block.
    uint32_t nCrc = kCrc32Initial;
    uint32_t nWritten = 0;
    const BlockOutcome eOutcome = WriteBlock(context, eKind, image, block, nAddress, settings, nCrc, nWritten);
    if (eOutcome == BlockOutcome::kFailed) return false;  // reported; the block is not listed
    // A block cut short by a cancel is listed as far as it was written (the list is what the
    // chip holds), and not checked: its CRC could only turn the cancel into a reported mismatch.
    if (eOutcome == BlockOutcome::kCanceled) {
      // A cancel before the first chunk wrote nothing, so no area is added.
      if (nWritten > 0) {
        CLockScope lock(context.DeviceLock());
        context.AddWrittenArea(nAddress, nWritten, form.bCode);
      }
      return false;
    }
    {
      CLockScope lock(context.DeviceLock());
      context.AddWrittenArea(nAddress, block.Size(), form.bCode);
    }
    // Runs after the area is listed, so a CRC mismatch still leaves the block in the written
    // areas.
    if (settings.bCheckCrc && !VerifyCRC(context, nAddress, block.Size(), Crc32Final(nCrc))) return false;
  }
  return true;
}

}  // namespace

bool WriteImages(CDownloadContext& context, ImageKind eKind, const SequenceSettings& settings) {
  // Any other state returns false without logging anything.
  if (context.State() != kStateReadyToDownload) return false;
  const ImageKindForm& form = FormOf(eKind);
  if (!HasImages(context.Job(), form.pszTag)) {
    context.LogError(std::string(form.pszTag) + " chunk not found!");
    return false;
  }
  // The state changes only once the tag is known to have images; a missing tag leaves the ready
  // state as it was.
  context.SetState(form.eWriteState);
  if (!ForEachImage(context.Job(), form.pszTag,
                    [&](const CMemoryBlockCollection& image) { return WriteImage(context, eKind, image, settings); })) {
    return false;
  }
  // Even when every image was written, a cancel seen after the last chunk makes the phase return
  // false.
  return context.IsActive();
}
