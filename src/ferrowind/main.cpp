// Ferrowind's entry point; the run itself is RunFerrowind, in the library, so tests reach it.
#include "ferrowind/console_output.h"
#include "ferrowind/program.h"

int main(int argc, char** argv) {
  CConsoleOutput console;
  return RunFerrowind(argc, argv, FW_VERSION_TEXT, console);
}
