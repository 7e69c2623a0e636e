/*
 * Maps a custom download type text to a new B3 or B4 secure patch assistant. An unrecognized type
 * gives a failure carrying its explanatory text.
 */
#include "ferrowind/secure/assistant_factory.h"

#include "ferrowind/secure/b3_patch_assistant.h"
#include "ferrowind/secure/b4_patch_assistant.h"
#include "ferrowind/secure/custom_download_type.h"

Result<std::unique_ptr<CCustomDownloadAssistant>> CreateCustomDownloadAssistant(const std::string& strType) {
  const std::optional<CustomDownloadVariant> variant = RecognizeCustomDownloadType(strType);
  if (!variant) return Failure(UnrecognizedCustomDownloadTypeText(strType));
  // Each recognized variant returns its own assistant. The final Failure is reached only if the
  // variant holds a value outside the two cases.
  switch (*variant) {
    case CustomDownloadVariant::kB3:
      return std::unique_ptr<CCustomDownloadAssistant>(std::make_unique<CCustom37410B3DownloadAssistant>());
    case CustomDownloadVariant::kB4:
      return std::unique_ptr<CCustomDownloadAssistant>(std::make_unique<CCustom37410B4DownloadAssistant>());
  }
  return Failure(UnrecognizedCustomDownloadTypeText(strType));
}
