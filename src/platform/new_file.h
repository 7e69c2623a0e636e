// Making a file that must be new: two runs that pick the same name at the same moment never
// share (or empty) one file.
#pragma once

#include <string>

enum class NewFileResult { kCreated, kExists, kFailed };

// Creates an empty file at strPath only when nothing exists under that name (a link included).
// kFailed comes with "Cannot create <path>: <system error>" in strCause.
NewFileResult CreateNewFile(const std::string& strPath, std::string& strCause);
