#include "ferrowind/download_sequence.h"

#include <string>

#include "ferrowind/baud_rate.h"
#include "ferrowind/chip_downloader.h"
#include "ferrowind/chip_erase.h"
#include "ferrowind/custom_messages.h"
#include "ferrowind/downloader_tunables.h"
#include "ferrowind/launch.h"
#include "ferrowind/minidriver_phase.h"
#include "ferrowind/sequence_images.h"
#include "ferrowind/sequence_settings.h"
#include "ferrowind/vendor_commands.h"
#include "ferrowind/verify_phase.h"
#include "ferrowind/write_phase.h"

namespace {

// Reports the text (when given) and ends the sequence.
bool Fail(CChipDownloader& downloader, const std::string& strText) {
  if (!strText.empty()) downloader.LogError(strText);
  return false;
}

// Brings the chip to the point where the minidriver or the images can be written.
bool BringUp(CChipDownloader& downloader, const SequenceSettings& settings) {
  const CDownloadJob& job = downloader.Job();
  if (job.bAutobaud) {
    if (AutodetectBaudRate(downloader, job.strBaudRateFileName) == 0)
      return Fail(downloader, "Failed to determine baud rate");
  } else if (settings.bInitialHciReset && !HciReset(downloader, settings.nHciResetTimeLimitMs)) {
    return Fail(downloader, "Failed to execute HCI Reset");
  }
  if (settings.bEnterDownloadMode && !HciEnterDownloadMode(downloader))
    return Fail(downloader, "Failed to execute HCI Enter Download Mode");
  if (job.nRebaudRate != 0) {
    if (ChangeBaudRate(downloader, job.nRebaudRate) != job.nRebaudRate)
      return Fail(downloader, FormatText("Failed to change baudrate to %d", job.nRebaudRate));
  } else {
    const std::string strError = CustomBaudRateSwitch(downloader);
    if (!strError.empty()) return Fail(downloader, strError);
  }
  if (job.bDownloadMinidriver && !SendDownloadMinidriverCommand(downloader))
    return Fail(downloader, "Failed to execute DownloadMinidriver command");
  return true;
}

// Firmware, then configuration; false after a reported failure or a cancel.
bool WriteAll(CChipDownloader& downloader, const SequenceSettings& settings) {
  const CDownloadJob& job = downloader.Job();
  downloader.SetState(kStateReadyToDownload);
  if (HasImages(job, kFirmwareTag) && !WriteImages(downloader, ImageKind::kFirmware, settings)) return false;
  downloader.SetState(kStateReadyToDownload);
  return !HasImages(job, kConfigTag) || WriteImages(downloader, ImageKind::kConfig, settings);
}

// Without writing: the chip's CRC of what it holds, compared with the images.
bool CrcOnlyCheck(CChipDownloader& downloader) {
  const CDownloadJob& job = downloader.Job();
  downloader.SetState(kStateReadyToVerify);
  if (HasImages(job, kFirmwareTag) && !VerifyImageCrc(downloader, ImageKind::kFirmware)) return false;
  downloader.SetState(kStateReadyToVerify);
  return !HasImages(job, kConfigTag) || VerifyImageCrc(downloader, ImageKind::kConfig);
}

// Erase (when on) and write, or the CRC-only check when writing is off. A failed write is
// repeated, erase included, when both reprogramming on error and the CRC check are on (the CRC
// check is what tells a failed write) and the repeat budget allows.
bool WritePasses(CChipDownloader& downloader, const SequenceSettings& settings) {
  uint32_t nRepeatsLeft = settings.nRepeatBudget;
  for (;;) {
    if (settings.bErase) {
      downloader.SetState(kStateErasingChip);
      if (!ChipErase(downloader)) return false;
    }
    if (!settings.bWrite) return !settings.bCheckCrc || CrcOnlyCheck(downloader);
    if (WriteAll(downloader, settings)) return true;
    // A cancel ends the sequence whatever the budget; only a reported error is repeated.
    const bool bRepeatable = settings.bReprogramOnError && settings.bCheckCrc &&
                             downloader.GetStatus() == kStateTerminatedWithError && !downloader.IsCancelRequested();
    if (!bRepeatable || nRepeatsLeft == 0) return false;
    --nRepeatsLeft;
  }
}

bool ReadBackVerify(CChipDownloader& downloader, const SequenceSettings& settings) {
  const CDownloadJob& job = downloader.Job();
  downloader.SetState(kStateReadyToVerify);
  if (HasImages(job, kFirmwareTag) && !VerifyImages(downloader, ImageKind::kFirmware, settings)) return false;
  downloader.SetState(kStateReadyToVerify);
  return !HasImages(job, kConfigTag) || VerifyImages(downloader, ImageKind::kConfig, settings);
}

}  // namespace

bool RunDownloadSequence(CChipDownloader& downloader) {
  const SequenceSettings settings = ComputeSequenceSettings(downloader.Job());
  // Between phases a cancel (or an error) ends the sequence before the next phase sets a state
  // of its own over it.
  if (!BringUp(downloader, settings) || !downloader.IsActive()) return false;
  if (downloader.Job().sources.minidriverFiles.size() == 1 && !SondrelDownloadMinidriver(downloader, settings))
    return false;
  const std::string strWriteProtectError = SetWriteProtect(downloader);
  if (!strWriteProtectError.empty()) return Fail(downloader, strWriteProtectError);
  if (!downloader.IsActive() || !WritePasses(downloader, settings)) return false;
  if (settings.bVerify && (!downloader.IsActive() || !ReadBackVerify(downloader, settings))) return false;
  if (!downloader.IsActive()) return false;
  if (!GetTunables().bFastReset && !LaunchFirmware(downloader)) return false;
  // The closing messages cannot fail the download: the code has been written and started.
  SondrelPreOrPostDownloadSendMessages(downloader, CustomMessagePhase::kPostDownload);
  if (!downloader.IsActive()) return false;
  downloader.SetState(kStateCompleted);
  return true;
}
