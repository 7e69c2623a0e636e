// The Sondrel-compatible download sequence: bring-up, minidriver, erase, chunked writes, CRC or
// read-back verify, launch and post-download messages. Runs on the downloader's worker thread.
#pragma once

class CDownloadContext;

// Runs the whole sequence against the downloader's chip and leaves the downloader in state 10
// (true), or in 11 or 12 (false) with the error reported.
bool RunDownloadSequence(CDownloadContext& context);
