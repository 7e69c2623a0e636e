// Starting the downloaded code: the final launch of the download sequence and the launch
// without reply that the runner sends after a FAST_RESET download.
#pragma once

class CDownloadContext;

// Launch RAM at the job's launch address, or at the rule's OverrideLaunchAddress when that reads
// as a number, waiting 500 ms for the reply; logs "Chip reset to address 0x... succeeded" or
// reports "Chip reset to address 0x... failed <error>". With CustomSkipLaunchCommand non-zero
// nothing is sent: "Skipped launch command" is logged and the launch counts as done.
bool LaunchFirmware(CDownloadContext& context);

// Launch RAM at the job's launch address without waiting for a reply (only for the bytes to
// leave); logs success or reports failure as LaunchFirmware does. For use after the download has
// ended; holds the device lock.
bool ResetToLaunchAddress(CDownloadContext& context);
