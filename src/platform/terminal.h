// Whether an output stream is shown on a terminal (a console window) rather than a pipe or a file.
#pragma once

#include <cstdio>

// True when the stream writes to a terminal, where a line can be redrawn in place; false for a
// pipe, a file, or a stream without a descriptor.
bool IsTerminalStream(std::FILE* pStream);
