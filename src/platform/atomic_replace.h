// Replacing a file so that a reader never sees it half written: the text goes to a new file in
// the same folder, which is then renamed over the target in one step.
#pragma once

#include <string>

// Writes strText to a temporary file beside strPath (".<name>.<pid>-<n>.tmp", created
// exclusively with the usual permissions), flushes it to the disk and renames it to strPath.
// Returns "" or the cause ("<operation> <path>: <system error>"); on failure the temporary file
// is removed and strPath is left as it was.
std::string ReplaceFileAtomically(const std::string& strPath, const std::string& strText);
