// The chip erase phase of the download sequence: one Chip Erase command, then a wait of up to
// 10 s for its Command Complete while the chip reports progress.
#pragma once

class CDownloadContext;

// Sends Chip Erase with the code for the job's target memory and waits for the reply, logging
// "Chip erase in progress" for the progress events (they do not extend the 10 s). A timeout is
// reported as "Chip erase timeout (nLastProgressReportTime)" when no progress event came in the
// last 5 s, else as "Chip erase timeout (nMaxLoopTries)"; a receive error with its own text.
// The device lock is held for the transmission only, so the runner can report meanwhile.
bool ChipErase(CDownloadContext& context);
