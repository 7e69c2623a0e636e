#include "ferrowind/sequence/verify_phase.h"

#include <vector>

#include "ferrowind/engine/download_context.h"
#include "ferrowind/engine/downloader_tunables.h"
#include "ferrowind/engine/lock_scope.h"
#include "ferrowind/job/download_job.h"
#include "ferrowind/protocol/exchanges.h"
#include "ferrowind/protocol/vendor_command_table.h"
#include "ferrowind/protocol/vendor_commands.h"
#include "ferrowind/sequence/sequence_settings.h"
#include "formats/crc32.h"
#include "transport/serial_connector.h"

namespace {

constexpr char kContinueVerifyParameter[] = "CustomContinueVerifyAfterMismatch";
constexpr char kNotCompletedText[] = "Verify record request did not get completed by the firmware";
constexpr char kContinuingText[] = "...  Continuing to verify...";
constexpr char kVerificationErrorsText[] = "One or more verification errors";
// How many late bursts are thrown away before reading again regardless; a chip that keeps
// talking for this long fails the read anyway.
constexpr int kMaxLateReplyWaits = 8;

bool ReportMissingImages(CDownloadContext& context, const ImageKindForm& form) {
  if (HasImages(context.Job(), form.pszTag)) return false;
  context.LogError(std::string(form.pszTag) + " chunk not found!");
  return true;
}

void CountVerified(CDownloadContext& context, ImageKind eKind, uint32_t nCount) {
  if (eKind == ImageKind::kFirmware) {
    context.AddFirmwareBytesVerified(nCount);
  } else {
    context.AddConfigBytesVerified(nCount);
  }
}

// What a read-back walk carries from chunk to chunk.
struct VerifyWalk {
  ImageKind eKind;
  const SequenceSettings& settings;
  bool bReconnectAllowed;
  bool bContinueAfterMismatch;
  bool bMismatchSeen = false;
};

// One chunk read back and compared; false when the walk is to stop (reported, or a cancel).
bool VerifyChunk(CDownloadContext& context, VerifyWalk& walk, const CMemoryBlockCollection& image,
                 const uint8_t* pExpected, uint32_t nCount, uint32_t nAddress) {
  if (!context.IsActive()) return false;
  const ImageKindForm& form = FormOf(walk.eKind);
  CLockScope lock(context.DeviceLock());
  std::string strVerifyError;
  // The chunk size is at most 251, so the count fits Read RAM's one-byte length.
  if (SondrelVerifySingleRecord(context, pExpected, static_cast<uint8_t>(nCount), nAddress, strVerifyError,
                                walk.bReconnectAllowed)) {
    const std::string strText = FormatText(form.pszVerified, nCount, nAddress) + HexDumpText(pExpected, nCount);
    context.LogMessage(strText);
    CountVerified(context, walk.eKind, nCount);
    context.ReportProgress(strText.c_str());
    return true;
  }
  const std::string strText =
      FormatText(form.pszVerifyError, nCount, nAddress, ImageLabel(image).c_str(), strVerifyError.c_str());
  if (!walk.bContinueAfterMismatch) {
    context.LogError(strText);
    return false;
  }
  context.LogMessage(strText + kContinuingText);
  CountVerified(context, walk.eKind, nCount);
  walk.bMismatchSeen = true;
  return true;
}

bool VerifyImage(CDownloadContext& context, VerifyWalk& walk, const CMemoryBlockCollection& image) {
  {
    CLockScope lock(context.DeviceLock());
    context.LogToFile(FormOf(walk.eKind).pszAnnouncement + ImageLabel(image));
  }
  for (const MemoryBlock& block : image.Blocks()) {
    const uint32_t nAddress = BlockTargetAddress(context.Job(), walk.eKind, block);
    const bool bWalked =
        ForEachChunk(block.Size(), walk.settings.nWriteChunkSize, [&](uint32_t nOffset, uint32_t nCount) {
          return VerifyChunk(context, walk, image, block.data.data() + nOffset, nCount, nAddress + nOffset);
        });
    if (!bWalked) return false;
  }
  return true;
}

bool CheckBlockCrc(CDownloadContext& context, ImageKind eKind, const MemoryBlock& block) {
  if (!context.IsActive()) return false;
  const uint32_t nAddress = BlockTargetAddress(context.Job(), eKind, block);
  const uint32_t nCrc = Crc32(block.data.data(), block.data.size());
  if (!VerifyCRC(context, nAddress, block.Size(), nCrc)) return false;
  context.LogMessage(FormatText("Correct CRC verification of %d %s bytes at address 0x%08X (CRC=0x%08X)", block.Size(),
                                FormOf(eKind).pszTag, nAddress, nCrc));
  return true;
}

// A read that timed out may still be answered, and a Read RAM reply names no address: the next
// read of the same length would take the late reply for its own and compare the wrong bytes (with
// repeated data, even report a changed byte as verified). So before reading again, wait until the
// line has been quiet for a whole reply limit, throwing away whatever comes.
void DiscardLateReplies(CDownloadContext& context, CSerialConnector& connector) {
  const uint32_t nQuietMs = ScaleTimeLimit(CommandForm(VendorCommand::kReadRam).nTimeLimitMs);
  for (int i = 0; i < kMaxLateReplyWaits && connector.WaitForReceivedBytes(nQuietMs); ++i) {
    if (!ClearRxFifo(connector, &context).empty()) return;
  }
}

}  // namespace

bool SondrelVerifySingleRecord(CDownloadContext& context, const uint8_t* pExpected, uint8_t nCount, uint32_t nAddress,
                               std::string& strError, bool bReconnectAllowed) {
  strError.clear();
  std::vector<uint8_t> arRead(nCount);
  bool bRead = ReadRam(context, nAddress, nCount, arRead.data(), strError);
  const int32_t nMaxAttempts = GetTunables().nMaxDlopRetries;
  CSerialConnector* pConnector = context.Connector();
  for (int32_t nAttempts = 1;
       !bRead && strError.empty() && nAttempts < nMaxAttempts && bReconnectAllowed && pConnector != nullptr;
       ++nAttempts) {
    if (!pConnector->Reconnect(nullptr).empty()) break;
    context.LogToFile("SondrelVerifySingleRecord completed a RECONNECT");
    DiscardLateReplies(context, *pConnector);
    bRead = ReadRam(context, nAddress, nCount, arRead.data(), strError);
  }
  if (!bRead) {
    if (strError.empty()) strError = kNotCompletedText;
    return false;
  }
  // The first differing byte is the one to name: where a damaged area begins.
  for (uint32_t i = 0; i < nCount; ++i) {
    if (arRead[i] != pExpected[i]) {
      strError = FormatText("Data mismatch at address 0x%08X. Expected byte value 0x%02X but device contains 0x%02X",
                            nAddress + i, pExpected[i], arRead[i]);
      return false;
    }
  }
  return true;
}

bool VerifyImageCrc(CDownloadContext& context, ImageKind eKind) {
  if (context.State() != kStateReadyToVerify) return false;
  context.SetState(kStateVerifyingData);
  const ImageKindForm& form = FormOf(eKind);
  if (ReportMissingImages(context, form)) return false;
  return ForEachImage(context.Job(), form.pszTag, [&](const CMemoryBlockCollection& image) {
    {
      CLockScope lock(context.DeviceLock());
      context.LogToFile("Verifying CRC ...  " + ImageLabel(image));
    }
    for (const MemoryBlock& block : image.Blocks()) {
      if (!CheckBlockCrc(context, eKind, block)) return false;
    }
    return true;
  });
}

bool VerifyImages(CDownloadContext& context, ImageKind eKind, const SequenceSettings& settings) {
  if (context.State() != kStateReadyToVerify) return false;
  const ImageKindForm& form = FormOf(eKind);
  if (ReportMissingImages(context, form)) return false;
  context.SetState(form.eVerifyState);

  VerifyWalk walk{
      eKind, settings, context.Job().sources.minidriverFiles.empty(),
      eKind == ImageKind::kConfig && UnsignedRuleParameter(context.Job(), kContinueVerifyParameter).value_or(0) != 0};
  if (!ForEachImage(context.Job(), form.pszTag,
                    [&](const CMemoryBlockCollection& image) { return VerifyImage(context, walk, image); })) {
    return false;
  }
  if (walk.bMismatchSeen) {
    context.LogError(kVerificationErrorsText);
    return false;
  }
  return context.IsActive();
}
