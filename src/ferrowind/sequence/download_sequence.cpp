#include "ferrowind/sequence/download_sequence.h"

#include <string>

#include "ferrowind/baud/baud_rate.h"
#include "ferrowind/engine/download_context.h"
#include "ferrowind/engine/downloader_tunables.h"
#include "ferrowind/job/download_job.h"
#include "ferrowind/protocol/vendor_commands.h"
#include "ferrowind/sequence/chip_erase.h"
#include "ferrowind/sequence/custom_messages.h"
#include "ferrowind/sequence/launch.h"
#include "ferrowind/sequence/minidriver_phase.h"
#include "ferrowind/sequence/no_answer_hint.h"
#include "ferrowind/sequence/sequence_images.h"
#include "ferrowind/sequence/sequence_settings.h"
#include "ferrowind/sequence/verify_phase.h"
#include "ferrowind/sequence/write_phase.h"

namespace {

// Reports the text (when given) and ends the sequence. A step cut short by a cancel (autobaud
// stops trying rates) is no failure of the chip's: the download ends as canceled.
bool Fail(CDownloadContext& context, const std::string& strText) {
  if (context.IsCancelRequested()) {
    (void)context.IsActive();  // turns the request into the canceled state
    return false;
  }
  if (!strText.empty()) context.LogError(strText);
  return false;
}

// The first command: when the chip sent nothing at all, the likely cause goes before the error.
bool InitialReset(CDownloadContext& context, uint32_t nTimeLimitMs) {
  bool bSilent = false;
  if (HciReset(context, nTimeLimitMs, &bSilent)) return true;
  if (bSilent) context.NoteFailureCause(NoAnswerAtRateHint(context.Connector()));
  return false;
}

// Brings the chip to the point where the minidriver or the images can be written.
bool BringUp(CDownloadContext& context, const SequenceSettings& settings) {
  const CDownloadJob& job = context.Job();
  if (job.bAutobaud) {
    if (AutodetectBaudRate(context, job.strBaudRateFileName) == 0)
      return Fail(context, "Failed to determine baud rate");
  } else if (settings.bInitialHciReset && !InitialReset(context, settings.nHciResetTimeLimitMs)) {
    return Fail(context, "Failed to execute HCI Reset");
  }
  if (settings.bEnterDownloadMode && !HciEnterDownloadMode(context))
    return Fail(context, "Failed to execute HCI Enter Download Mode");
  if (job.nRebaudRate != 0) {
    if (ChangeBaudRate(context, job.nRebaudRate) != job.nRebaudRate)
      return Fail(context, FormatText("Failed to change baudrate to %d", job.nRebaudRate));
  } else {
    const std::string strError = CustomBaudRateSwitch(context);
    if (!strError.empty()) return Fail(context, strError);
  }
  if (job.bDownloadMinidriver && !SendDownloadMinidriverCommand(context))
    return Fail(context, "Failed to execute DownloadMinidriver command");
  return true;
}

// Firmware, then configuration; false after a reported failure or a cancel.
bool WriteAll(CDownloadContext& context, const SequenceSettings& settings) {
  const CDownloadJob& job = context.Job();
  context.SetState(kStateReadyToDownload);
  if (HasImages(job, kFirmwareTag) && !WriteImages(context, ImageKind::kFirmware, settings)) return false;
  context.SetState(kStateReadyToDownload);
  return !HasImages(job, kConfigTag) || WriteImages(context, ImageKind::kConfig, settings);
}

// Without writing: the chip's CRC of what it holds, compared with the images.
bool CrcOnlyCheck(CDownloadContext& context) {
  const CDownloadJob& job = context.Job();
  context.SetState(kStateReadyToVerify);
  if (HasImages(job, kFirmwareTag) && !VerifyImageCrc(context, ImageKind::kFirmware)) return false;
  context.SetState(kStateReadyToVerify);
  return !HasImages(job, kConfigTag) || VerifyImageCrc(context, ImageKind::kConfig);
}

// Erase (when on) and write, or the CRC-only check when writing is off. A failed write is
// repeated, erase included, when both reprogramming on error and the CRC check are on (the CRC
// check is what tells a failed write) and the repeat budget allows.
bool WritePasses(CDownloadContext& context, const SequenceSettings& settings) {
  uint32_t nRepeatsLeft = settings.nRepeatBudget;
  for (;;) {
    if (settings.bErase) {
      context.SetState(kStateErasingChip);
      if (!ChipErase(context)) return false;
    }
    if (!settings.bWrite) return !settings.bCheckCrc || CrcOnlyCheck(context);
    if (WriteAll(context, settings)) return true;
    // A cancel ends the sequence whatever the budget; only a reported error is repeated.
    const bool bRepeatable = settings.bReprogramOnError && settings.bCheckCrc &&
                             context.State() == kStateTerminatedWithError && !context.IsCancelRequested();
    if (!bRepeatable || nRepeatsLeft == 0) return false;
    --nRepeatsLeft;
  }
}

bool ReadBackVerify(CDownloadContext& context, const SequenceSettings& settings) {
  const CDownloadJob& job = context.Job();
  context.SetState(kStateReadyToVerify);
  if (HasImages(job, kFirmwareTag) && !VerifyImages(context, ImageKind::kFirmware, settings)) return false;
  context.SetState(kStateReadyToVerify);
  return !HasImages(job, kConfigTag) || VerifyImages(context, ImageKind::kConfig, settings);
}

}  // namespace

bool RunDownloadSequence(CDownloadContext& context) {
  const SequenceSettings settings = ComputeSequenceSettings(context.Job());
  // Between phases a cancel (or an error) ends the sequence before the next phase sets a state
  // of its own over it.
  if (!BringUp(context, settings) || !context.IsActive()) return false;
  if (context.Job().sources.minidriverFiles.size() == 1 && !SondrelDownloadMinidriver(context, settings)) return false;
  const std::string strWriteProtectError = SetWriteProtect(context);
  if (!strWriteProtectError.empty()) return Fail(context, strWriteProtectError);
  if (!context.IsActive() || !WritePasses(context, settings)) return false;
  if (settings.bVerify && (!context.IsActive() || !ReadBackVerify(context, settings))) return false;
  if (!context.IsActive()) return false;
  if (!GetTunables().bFastReset && !LaunchFirmware(context)) return false;
  // The closing messages cannot fail the download: the code has been written and started.
  SondrelPreOrPostDownloadSendMessages(context, CustomMessagePhase::kPostDownload);
  if (!context.IsActive()) return false;
  context.SetState(kStateCompleted);
  return true;
}
