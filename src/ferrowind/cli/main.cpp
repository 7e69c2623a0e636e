// Ferrowind's entry point; the run itself is RunFerrowind, in the library, so tests reach it.
#include "ferrowind/cli/console_output.h"
#include "ferrowind/cli/download_interrupt.h"
#include "ferrowind/cli/program.h"
#include "platform/broken_pipe.h"
#include "platform/interrupt_signal.h"

int main(int argc, char** argv) {
  // A script that stops reading our output (a pipe into head) must not kill the run halfway
  // through writing the chip's flash; the lost console lines are the only loss.
  IgnoreBrokenPipes();
  // A first Ctrl-C (or SIGTERM) cancels the download and lets the run release the port and say
  // what was written; a second one ends the process at once.
  InstallInterruptHandlers();
  CancelDownloadsOnInterrupt();
  CConsoleOutput console;
  return RunFerrowind(argc, argv, FW_VERSION_TEXT, console);
}
