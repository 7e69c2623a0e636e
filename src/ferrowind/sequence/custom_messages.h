// Custom pre- and post-download messages of the rule file, sent around a Sondrel-compatible
// download, and the preparation that may drop the UART transmit prefix.
#pragma once

#include <string>

class CDownloadContext;

enum class CustomMessagePhase { kPreDownload, kPostDownload };

// Called by Initialize for a Sondrel-compatible job: refuses, before anything is sent, a
// DLWriteVerifyMode or a message list (opening or closing) that cannot be read whole; then may
// drop the transmit prefix and sends the pre-download list. Returns an error text, empty on success.
std::string PrepareForSondrelDownload(CDownloadContext& context);
// Reads the list of the phase whole, then sends it message by message (the post phase after its
// pause); the first failing message ends it. A list that cannot be read sends nothing. A failure
// of the post list is also logged as the downloader's warning. Returns an error text.
std::string SondrelPreOrPostDownloadSendMessages(CDownloadContext& context, CustomMessagePhase ePhase);
