/*
 * Passes preparation to the matching prepare function and maps the sequence result to an exit
 * code: 0 on success, 1 on failure.
 */
#include "ferrowind/sondrel_procedure.h"

#include "ferrowind/custom_messages.h"
#include "ferrowind/download_sequence.h"

std::string CSondrelDownloadProcedure::Prepare(CDownloadContext& context) { return PrepareForSondrelDownload(context); }

uint32_t CSondrelDownloadProcedure::Run(CDownloadContext& context) { return RunDownloadSequence(context) ? 0 : 1; }
