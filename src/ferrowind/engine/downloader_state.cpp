/*
 * Turns a DownloaderState value into the text the runner shows; only states 2 to 9 carry the
 * "Executing --" prefix.
 */
#include "ferrowind/engine/downloader_state.h"

std::string GetStateName(int32_t nState) {
  switch (nState) {
    case kStateUninitialized:
      return "Uninitialized";
    case kStateInitialized:
      return "Initialized";
    case kStateLoadingMinidriver:
      return "Executing -- loading minidriver";
    case kStateErasingChip:
      return "Executing -- erasing chip";
    case kStateReadyToDownload:
      return "Executing -- ready to download code or data";
    case kStateLoadingCode:
      return "Executing -- loading code";
    case kStateLoadingData:
      return "Executing -- loading data";
    case kStateReadyToVerify:
      return "Executing -- ready to verify code or data";
    case kStateVerifyingCode:
      return "Executing -- verifying code";
    case kStateVerifyingData:
      return "Executing -- verifying data";
    case kStateCompleted:
      return "Completed successfully";
    case kStateTerminatedWithError:
      return "Terminated with error";
    case kStateCanceled:
      return "Canceled";
  }
  // A value outside 0 to 12 falls through the switch; 13, for example, gives " INVALID STATE 13",
  // leading blank included.
  return " INVALID STATE " + std::to_string(nState);
}
