// printf-style formatting into a string.
#pragma once

#include <string>

// printf-style formatting into a string of any length.
std::string FormatText(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
