/*
 * Builds the custom download assistant for a variant and runs its preparation. Both functions
 * report failure through a returned error text, which is empty on success.
 */
#include "ferrowind/custom_assistant_factory.h"

#include "ferrowind/custom_b3_assistant.h"
#include "ferrowind/custom_b4_assistant.h"

std::string CreateCustomDownloadAssistant(CustomDownloadVariant variant, const std::string& strType,
                                          CDownloadJob& job, std::shared_ptr<CCustomDownloadAssistant>& pAssistant) {
  switch (variant) {
    case CustomDownloadVariant::kB3:
      pAssistant = std::make_shared<CCustom37410B3DownloadAssistant>(job);
      return "";
    case CustomDownloadVariant::kB4:
      pAssistant = std::make_shared<CCustom37410B4DownloadAssistant>(job);
      return "";
  }
  // Reached only for a variant value that neither case names; pAssistant is then left as it was.
  return UnrecognizedCustomDownloadTypeText(strType);
}

std::string PrepareCustomDownloadAssistant(CCustomDownloadAssistant& assistant, CChipDownloader& downloader) {
  // The assistant also fills this local text, but only its returned text reaches the caller.
  std::string strError;
  return assistant.PrepareDownload(strError, downloader);
}
