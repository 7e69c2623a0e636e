#include "ferrowind/custom_assistant_factory.h"

// This build carries no secure patch download: every recognised type is refused with a text that
// says so, and no assistant ever exists to be prepared.

std::string CreateCustomDownloadAssistant(CustomDownloadVariant /*variant*/, const std::string& strType,
                                          CDownloadJob& /*job*/,
                                          std::shared_ptr<CCustomDownloadAssistant>& /*pAssistant*/) {
  return "Custom download type " + strType + " is not supported by this build";
}

std::string PrepareCustomDownloadAssistant(CCustomDownloadAssistant& /*assistant*/,
                                           CChipDownloader& /*downloader*/) {
  return "Custom download assistants are not supported by this build";
}
