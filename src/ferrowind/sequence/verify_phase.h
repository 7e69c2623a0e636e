// The checks of the download sequence: the CRC-only check of images already in the chip, and
// the read-back verify that reads every chunk with Read RAM and compares it byte by byte.
#pragma once

#include <cstdint>
#include <string>

#include "ferrowind/sequence/sequence_images.h"

class CDownloadContext;
struct SequenceSettings;

// Needs state 7 (else false, nothing reported); enters state 9 for either kind. Asks the chip
// for the CRC-32 of every block of every image of the kind (configuration at its shifted
// address, as written) and logs "Correct CRC verification of ..." for each match. False after
// a reported failure ("... chunk not found!", a CRC mismatch or timeout) or a cancel.
bool VerifyImageCrc(CDownloadContext& context, ImageKind eKind);

// Needs state 7 (else false, nothing reported); enters state 8 (firmware) or 9 (config) and
// reads back every chunk of every image of the kind. Reads are retried with a reconnect only
// when the job has no minidriver file. A mismatch or failed read is reported and ends the
// phase, except for configuration with CustomContinueVerifyAfterMismatch non-zero: then it is
// logged, the chunk counts as verified and the phase ends with "One or more verification
// errors" after the last chunk. False after a reported failure or a cancel.
bool VerifyImages(CDownloadContext& context, ImageKind eKind, const SequenceSettings& settings);

// Reads nCount bytes at the address (Read RAM, 100 ms) and compares them with pExpected. A read
// that times out is repeated after a reconnect of the connector, while bReconnectAllowed and
// fewer than MAX_DLOP_RETRIES reads were made. False with strError: the receive error, "Verify
// record request did not get completed by the firmware", or "Data mismatch at address ..."
// naming the first differing byte. The caller holds the device lock.
bool SondrelVerifySingleRecord(CDownloadContext& context, const uint8_t* pExpected, uint8_t nCount, uint32_t nAddress,
                               std::string& strError, bool bReconnectAllowed);
