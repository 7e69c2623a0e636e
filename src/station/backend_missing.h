// The text a build without a database library gives when that back end is asked for.
#pragma once

#include <string>

inline std::string BackendMissingText(const char* pszKind) {
  return std::string("The station database (") + pszKind + ") is not available in this build";
}
