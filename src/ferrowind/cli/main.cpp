// Ferrowind's entry point; the run itself is RunFerrowind, in the library, so tests reach it.
#include "ferrowind/cli/console_output.h"
#include "ferrowind/cli/program.h"
#include "platform/broken_pipe.h"

int main(int argc, char** argv) {
  // A script that stops reading our output (a pipe into head) must not kill the run halfway
  // through writing the chip's flash; the lost console lines are the only loss.
  IgnoreBrokenPipes();
  CConsoleOutput console;
  return RunFerrowind(argc, argv, FW_VERSION_TEXT, console);
}
