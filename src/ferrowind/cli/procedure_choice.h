// Which procedure downloads a job: the Sondrel-compatible sequence, the assistant of the rule
// set's custom download type, or none (a rule-mode job without a custom type).
#pragma once

#include <memory>

#include "ferrowind/engine/download_procedure.h"
#include "ferrowind/job/download_job.h"
#include "formats/result.h"

// Null for a job without a procedure; the error text of an unrecognised custom type.
Result<std::unique_ptr<CDownloadProcedure>> ChooseDownloadProcedure(const CDownloadJob& job);

// The choice in the form the downloader takes: the procedure stays owned by the caller.
Result<CDownloadProcedure*> ProcedureForDownloader(const Result<std::unique_ptr<CDownloadProcedure>>& choice);
