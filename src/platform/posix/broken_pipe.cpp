/*
 * Ignoring SIGPIPE turns a write to a closed pipe into an EPIPE error.
 */
#include "platform/broken_pipe.h"

#include <csignal>

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }
