/*
 * Turns the job's custom assistant download into the worker's exit value: 0 when the assistant
 * returns empty error text, and 1 on any error text or when the job has no assistant.
 */
#include "ferrowind/custom_assistant_download.h"

#include "ferrowind/chip_downloader.h"
#include "ferrowind/custom_download_assistant.h"

uint32_t RunCustomAssistantDownload(CChipDownloader& downloader) {
  CCustomDownloadAssistant* pAssistant = downloader.Job().CustomAssistant();
  if (pAssistant == nullptr) return 1;
  return pAssistant->ExecuteDownload(downloader).empty() ? 0 : 1;
}
