// The write phase of the download sequence: every firmware or configuration image written
// chunk by chunk with Write RAM, each block optionally checked by CRC-32 once written.
#pragma once

#include "ferrowind/sequence/sequence_images.h"

class CDownloadContext;
struct SequenceSettings;

// Needs state 4 (else false, nothing reported). Enters state 5 (firmware) or 6 (config) and
// writes every image of the kind in job order, in chunks of the write chunk size, configuration
// at its addresses plus the job's shift address. Each block written is added to the written
// areas (a block left by a cancel too) and, with the CRC check on, checked by Verify CRC. False
// after a reported failure ("... chunk not found!", a write error, a CRC mismatch or timeout)
// or a cancel (state 12); otherwise IsActive.
bool WriteImages(CDownloadContext& context, ImageKind eKind, const SequenceSettings& settings);
