// The chip-specific download procedures a rule set can ask for by its "CustomDownload" entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class CustomDownloadVariant { kB3, kB4 };

// "37410B3", "SPD" and "NFC" name the B3 procedure, "37410B4" the B4 one, in any letter case;
// anything else is not recognised.
std::optional<CustomDownloadVariant> RecognizeCustomDownloadType(std::string_view type);

// The preparation's text for a type that RecognizeCustomDownloadType does not know.
std::string UnrecognizedCustomDownloadTypeText(std::string_view type);
