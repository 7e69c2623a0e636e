// PLACEHOLDER until the assistants' downloads exist: returns at once and leaves the state as it
// is (the runner notices that the worker has ended).
#include "ferrowind/custom_assistant_download.h"

uint32_t RunCustomAssistantDownload(CChipDownloader& /*downloader*/) { return 0; }
