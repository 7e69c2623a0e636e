#include "platform/broken_pipe.h"

// Windows has no signal for this: a write into a pipe nobody reads already just fails.
void IgnoreBrokenPipes() {}
