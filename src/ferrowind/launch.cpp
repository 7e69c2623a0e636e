/*
 * Sends the chip's reset-to-address launch under the device lock and logs the outcome in one fixed
 * form. LaunchFirmware honours rule parameters that move or skip the launch and passes the final
 * launch time limit. ResetToLaunchAddress always uses the job's own address and calls
 * LaunchRamWithoutReply instead.
 */
#include "ferrowind/launch.h"

#include <string>

#include "ferrowind/chip_downloader.h"
#include "ferrowind/lock_scope.h"
#include "ferrowind/sequence_images.h"
#include "ferrowind/sequence_settings.h"
#include "ferrowind/vendor_command_table.h"
#include "ferrowind/vendor_commands.h"

namespace {

constexpr char kOverrideLaunchAddressParameter[] = "OverrideLaunchAddress";
constexpr char kSkipLaunchParameter[] = "CustomSkipLaunchCommand";

bool ReportLaunch(CChipDownloader& downloader, uint32_t nAddress, bool bLaunched, const std::string& strError) {
  // A launch counts as done only when the call succeeded and left no error text; otherwise the
  // error text is logged after the address.
  if (bLaunched && strError.empty()) {
    downloader.LogMessage(FormatText("Chip reset to address 0x%08X succeeded", nAddress));
    return true;
  }
  downloader.LogError(FormatText("Chip reset to address 0x%08X failed", nAddress) + " " + strError);
  return false;
}

}  // namespace

bool LaunchFirmware(CChipDownloader& downloader) {
  CLockScope lock(downloader.DeviceLock());
  const CDownloadJob& job = downloader.Job();
  // An unreadable override falls back to the job's address, just as an absent one does.
  const uint32_t nAddress = UnsignedRuleParameter(job, kOverrideLaunchAddressParameter).value_or(job.nLaunchAddress);
  // Only a readable non-zero value skips; the skip returns success without touching the chip.
  if (UnsignedRuleParameter(job, kSkipLaunchParameter).value_or(0) != 0) {
    downloader.LogMessage("Skipped launch command");
    return true;
  }
  std::string strError;
  const bool bLaunched = LaunchRam(downloader, nAddress, kFinalLaunchTimeLimitMs, strError);
  return ReportLaunch(downloader, nAddress, bLaunched, strError);
}

bool ResetToLaunchAddress(CChipDownloader& downloader) {
  CLockScope lock(downloader.DeviceLock());
  const uint32_t nAddress = downloader.Job().nLaunchAddress;
  std::string strError;
  const bool bLaunched = LaunchRamWithoutReply(downloader, nAddress, strError);
  return ReportLaunch(downloader, nAddress, bLaunched, strError);
}
