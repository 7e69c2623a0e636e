/*
 * Sends the chip to its launch address to end a download: LaunchFirmware waits for the launch
 * command's reply, while ResetToLaunchAddress sends it without waiting for one. Both hold the
 * device lock for the whole exchange and share one reporter that logs the outcome with the address
 * in hex.
 */
#include "ferrowind/sequence/launch.h"

#include <string>

#include "ferrowind/engine/download_context.h"
#include "ferrowind/engine/lock_scope.h"
#include "ferrowind/job/download_job.h"
#include "ferrowind/protocol/vendor_command_table.h"
#include "ferrowind/protocol/vendor_commands.h"
#include "ferrowind/sequence/sequence_images.h"
#include "ferrowind/sequence/sequence_settings.h"

namespace {

constexpr char kOverrideLaunchAddressParameter[] = "OverrideLaunchAddress";
constexpr char kSkipLaunchParameter[] = "CustomSkipLaunchCommand";

// Success needs both a true result and an empty error text; otherwise the error follows the
// failure line, e.g. address 0x200 gives "Chip reset to address 0x00000200 failed".
bool ReportLaunch(CDownloadContext& context, uint32_t nAddress, bool bLaunched, const std::string& strError) {
  if (bLaunched && strError.empty()) {
    context.LogMessage(FormatText("Chip reset to address 0x%08X succeeded", nAddress));
    return true;
  }
  context.LogError(FormatText("Chip reset to address 0x%08X failed", nAddress) + " " + strError);
  return false;
}

}  // namespace

bool LaunchFirmware(CDownloadContext& context) {
  CLockScope lock(context.DeviceLock());
  const CDownloadJob& job = context.Job();
  const uint32_t nAddress = UnsignedRuleParameter(job, kOverrideLaunchAddressParameter).value_or(job.nLaunchAddress);
  // Any nonzero value skips the launch; a missing parameter counts as 0, so the launch goes ahead.
  if (UnsignedRuleParameter(job, kSkipLaunchParameter).value_or(0) != 0) {
    context.LogMessage("Skipped launch command");
    return true;
  }
  std::string strError;
  const bool bLaunched = LaunchRam(context, nAddress, kFinalLaunchTimeLimitMs, strError);
  return ReportLaunch(context, nAddress, bLaunched, strError);
}

bool ResetToLaunchAddress(CDownloadContext& context) {
  CLockScope lock(context.DeviceLock());
  const uint32_t nAddress = context.Job().nLaunchAddress;
  std::string strError;
  // Always uses the job's own address; the override parameter applies only to LaunchFirmware.
  const bool bLaunched = LaunchRamWithoutReply(context, nAddress, strError);
  return ReportLaunch(context, nAddress, bLaunched, strError);
}
