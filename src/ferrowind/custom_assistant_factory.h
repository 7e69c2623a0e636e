// Where the download job gets its custom download assistant from. Kept apart so that the job needs
// only a forward declaration of the assistant classes.
#pragma once

#include <memory>
#include <string>

#include "ferrowind/custom_download_type.h"

class CChipDownloader;
class CCustomDownloadAssistant;
class CDownloadJob;

// Makes the assistant of the variant, serving job (which must outlive it); strType is the type as
// the job names it. Returns an error text; pAssistant is set only on success.
std::string CreateCustomDownloadAssistant(CustomDownloadVariant variant, const std::string& strType,
                                          CDownloadJob& job, std::shared_ptr<CCustomDownloadAssistant>& pAssistant);

// Runs the assistant's preparation against the downloader; returns its error text.
std::string PrepareCustomDownloadAssistant(CCustomDownloadAssistant& assistant, CChipDownloader& downloader);
