// Custom pre- and post-download messages of the rule file, sent around a Sondrel-compatible
// download, and the preparation that may drop the UART transmit prefix.
#pragma once

#include <string>

class CChipDownloader;

enum class CustomMessagePhase { kPreDownload, kPostDownload };

// Called by Initialize for a Sondrel-compatible job: may drop the transmit prefix, then sends
// the pre-download list. Returns an error text, empty on success.
std::string PrepareForSondrelDownload(CChipDownloader& downloader);
// Sends the list of the phase (the post phase after its pause). Returns an error text.
std::string SondrelPreOrPostDownloadSendMessages(CChipDownloader& downloader, CustomMessagePhase ePhase);
