// Files that hold a station's records: readable and writable by the station's user and group
// only, since they name the site's addresses, stations and inputs.
#pragma once

#include <string>

// Creates the file at strPath, empty, when nothing is there yet, with access for the owner and
// the group only (the umask may take off more). An existing file is left as it is. Returns ""
// or the cause ("Cannot create <path>: <system error>").
std::string CreatePrivateFileIfMissing(const std::string& strPath);
