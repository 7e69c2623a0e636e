// The worker's way into a custom download assistant's secure patch download.
#pragma once

#include <cstdint>

class CChipDownloader;

// Runs the download of the job's custom assistant against the downloader; the result becomes
// the worker thread's exit value.
uint32_t RunCustomAssistantDownload(CChipDownloader& downloader);
