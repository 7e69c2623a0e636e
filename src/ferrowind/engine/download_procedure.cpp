/*
 * Default progress totals: the job's image bytes under the firmware or configuration tag; a
 * procedure may override either.
 */
#include "ferrowind/engine/download_procedure.h"

#include "ferrowind/job/download_job.h"

uint64_t CDownloadProcedure::FirmwareBytesToLoad(const CDownloadJob& job) const {
  return job.TotalBytesOfImages(kFirmwareTag);
}

uint64_t CDownloadProcedure::ConfigBytesToLoad(const CDownloadJob& job) const {
  return job.TotalBytesOfImages(kConfigTag);
}
