// Case folding for option names, image tags and rule values: ASCII letters only, so the result
// does not depend on the locale.
#pragma once

#include <string>
#include <string_view>

std::string ToUpperAscii(std::string_view text);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
