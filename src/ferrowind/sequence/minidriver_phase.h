// The minidriver phase of the download sequence: the minidriver image written into the chip's
// RAM chunk by chunk, launched, and optionally switched to a faster baud rate.
#pragma once

class CDownloadContext;
struct SequenceSettings;

// Needs state 1 ("SondrelDownloadMinidriver: unexpected state <name>" otherwise) and an image
// tagged MINIDRIVER ("MINIDRIVER chunk not found!"). Enters state 2, writes every block in
// chunks of the minidriver chunk size (not counted in the progress counters), launches it at
// the image's launch address, else its start address, else 0, and then asks for the rule's
// MinidriverRebaudRate if one is given (a rate that does not take is logged, not an error).
// False after a reported failure or a cancel.
bool SondrelDownloadMinidriver(CDownloadContext& context, const SequenceSettings& settings);
