// Appending a line to a shared text file.
#pragma once

#include <string>

// Appends strText to the file at strPath (created when missing) in one write at the end of the
// file, so that lines appended by runs in parallel never interleave. Returns "" or the cause
// ("<operation> <path>: <system error>") when the file cannot be opened or not every byte was
// written.
std::string AppendToFileInOnePiece(const std::string& strPath, const std::string& strText);
