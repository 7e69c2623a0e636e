// Waiting for the operator to press a key on the console.
#pragma once

// Reads one character from the file descriptor (standard input by default) and returns it, or
// -1 at end of input or on an error. On a terminal the key counts at once, without Enter and
// without echo, and the terminal's settings are restored afterwards; from a pipe or a file the
// next byte is taken, so scripts can answer prompts.
int ReadConsoleKey(int fd = 0);

// What ReadConsoleKeyOrInterrupt returns when a stop request came first.
constexpr int kConsoleKeyInterrupted = -2;

// As ReadConsoleKey, but gives up with kConsoleKeyInterrupted (at once, or as soon as it comes)
// once a stop request of platform/interrupt_signal.h has come, with the terminal's settings
// restored. On Windows only a key from the console is given up; a pipe's byte is waited for.
int ReadConsoleKeyOrInterrupt(int fd = 0);
