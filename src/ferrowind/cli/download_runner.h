// The download runner: runs one download for the program driver and reports on it while the
// downloader's worker thread does the work.
#pragma once

#include <cstdint>
#include <string>

#include "ferrowind/cli/console_output.h"
#include "ferrowind/cli/download_summary.h"
#include "ferrowind/engine/chip_downloader.h"
#include "ferrowind/job/download_job.h"
#include "transport/serial_connector.h"

// A progress line at most this often (ms); the final state always gets one at once.
constexpr uint32_t kProgressReportIntervalMs = 1000;
// On a terminal the live line is redrawn this often: smooth to the eye, a handful of writes a second.
constexpr uint32_t kLiveRedrawIntervalMs = 200;

// Creates the downloader for a copy of the job and the connector (not owned), initialises and
// starts it, prints its messages (unless QUIET) and a progress line once a second until the
// download ends (on a terminal: a live line redrawn in place, and the usual line at the end), a
// stop request of the operator cancelling it, then the list of memory areas filled, and with FAST_RESET sends a
// completed download's chip to its launch address. Returns the download's error text, empty on success (a canceled
// download counts as success). A worker that ends without reaching a final state is a failure: "The download ended
// without completing (state: <state name>)". pSummary, when given, receives the final state, counts and areas of a
// download that was attempted (it stays untouched when the connector is missing).
std::string PerformDownload(const CDownloadJob& job, CSerialConnector* pConnector, CConsoleOutput& console,
                            DownloadSummary* pSummary = nullptr);

// The runner's work on a downloader made by the caller: Initialize, StartDownload, the messages
// and progress lines until the download ends, the area list. Returns the error text as above.
std::string RunDownloader(CChipDownloader& downloader, CConsoleOutput& console);
