// The SHA-256 of an input file, for the run record.
#pragma once

#include <string>

#include "station/run_record.h"

// Reads the file at strPath whole; "" and file filled (path as given, digest) or the cause.
std::string DigestInputFile(const std::string& strPath, RunInputFile& file);
