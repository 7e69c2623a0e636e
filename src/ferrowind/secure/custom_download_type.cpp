/*
 * Maps a rule set's custom download type to a chip variant by a case-insensitive search of a fixed
 * name table, and words the error for names it lacks.
 */
#include "ferrowind/secure/custom_download_type.h"

#include <string>

#include "ferrowind/job/job_text_case.h"

namespace {

struct CustomTypeName {
  const char* pszName;
  CustomDownloadVariant variant;
};

// SPD and NFC are older names under which rule files ask for the B3 procedure.
constexpr CustomTypeName kCustomTypeNames[] = {
    {"37410B3", CustomDownloadVariant::kB3},
    {"SPD", CustomDownloadVariant::kB3},
    {"NFC", CustomDownloadVariant::kB3},
    {"37410B4", CustomDownloadVariant::kB4},
};

}  // namespace

std::optional<CustomDownloadVariant> RecognizeCustomDownloadType(std::string_view type) {
  // The first entry whose name matches wins; for example "spd" matches "SPD" and yields kB3.
  for (const CustomTypeName& entry : kCustomTypeNames) {
    if (EqualsIgnoringCase(type, entry.pszName)) {
      return entry.variant;
    }
  }
  return std::nullopt;
}

std::string UnrecognizedCustomDownloadTypeText(std::string_view type) {
  return "Unrecognized custom download type " + std::string(type);
}
