// PLACEHOLDER until the custom messages are implemented: nothing is sent and nothing fails.
#include "ferrowind/custom_messages.h"

std::string PrepareForSondrelDownload(CChipDownloader& /*downloader*/) { return ""; }

std::string SondrelPreOrPostDownloadSendMessages(CChipDownloader& /*downloader*/, CustomMessagePhase /*ePhase*/) {
  return "";
}
