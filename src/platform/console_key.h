// Waiting for the operator to press a key on the console.
#pragma once

// Reads one character from the file descriptor (standard input by default) and returns it, or
// -1 at end of input or on an error. On a terminal the key counts at once, without Enter and
// without echo, and the terminal's settings are restored afterwards; from a pipe or a file the
// next byte is taken, so scripts can answer prompts.
int ReadConsoleKey(int fd = 0);
