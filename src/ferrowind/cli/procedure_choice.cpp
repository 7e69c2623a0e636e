/*
 * Picks what drives a job's download: a Sondrel sequence, a custom assistant, or nothing.
 * ProcedureForDownloader only borrows the pointer from ChooseDownloadProcedure's result, so that
 * result must outlive the downloader's use of it.
 */
#include "ferrowind/cli/procedure_choice.h"

#include "ferrowind/secure/assistant_factory.h"
#include "ferrowind/sequence/sondrel_procedure.h"

Result<std::unique_ptr<CDownloadProcedure>> ChooseDownloadProcedure(const CDownloadJob& job) {
  // The Sondrel check comes first, so a custom type is ignored for such a job.
  if (job.bSondrelCompatible) return std::unique_ptr<CDownloadProcedure>(std::make_unique<CSondrelDownloadProcedure>());
  // No custom type is a success holding a null procedure, not an error.
  if (job.strCustomDownloadType.empty()) return std::unique_ptr<CDownloadProcedure>();
  Result<std::unique_ptr<CCustomDownloadAssistant>> assistant =
      CreateCustomDownloadAssistant(job.strCustomDownloadType);
  if (!assistant) return Failure(assistant.Error());
  return std::unique_ptr<CDownloadProcedure>(std::move(assistant).Value());
}

Result<CDownloadProcedure*> ProcedureForDownloader(const Result<std::unique_ptr<CDownloadProcedure>>& choice) {
  if (!choice) return Failure(choice.Error());
  return choice.Value().get();
}
