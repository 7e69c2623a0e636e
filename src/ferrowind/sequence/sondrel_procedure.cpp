/*
 * Plugs the pre-download messages and the download sequence into the procedure interface.
 */
#include "ferrowind/sequence/sondrel_procedure.h"

#include "ferrowind/sequence/custom_messages.h"
#include "ferrowind/sequence/download_sequence.h"

std::string CSondrelDownloadProcedure::Prepare(CDownloadContext& context) { return PrepareForSondrelDownload(context); }

// A sequence that succeeds gives 0; any failure gives 1.
uint32_t CSondrelDownloadProcedure::Run(CDownloadContext& context) { return RunDownloadSequence(context) ? 0 : 1; }
