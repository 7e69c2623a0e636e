// Makes the custom download assistant a rule set asks for by its "CustomDownload" entry.
#pragma once

#include <memory>
#include <string>

#include "ferrowind/secure/download_assistant.h"
#include "formats/result.h"

// The assistant of the type ("37410B3", "37410B4", ... in any letter case), or the text
// "Unrecognized custom download type ...".
Result<std::unique_ptr<CCustomDownloadAssistant>> CreateCustomDownloadAssistant(const std::string& strType);
