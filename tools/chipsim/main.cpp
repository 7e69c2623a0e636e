// chipsim: a virtual chip on a pseudo-terminal. See ChipsimUsage() for the command line.
#include <cstdio>
#include <string>
#include <vector>

#include "chipsim/chipsim_options.h"
#include "chipsim/chipsim_session.h"

namespace {
constexpr int kExitBadCommandLine = 2;
}

int main(int argc, char** argv) {
  const std::vector<std::string> arArgs(argv + 1, argv + argc);
  ChipsimOptions options;
  const std::string strError = ParseChipsimOptions(arArgs, options);
  if (!strError.empty()) {
    std::fprintf(stderr, "chipsim: %s\nTry 'chipsim --help'.\n", strError.c_str());
    // A bad command line exits with 2, apart from the session's 1 for a pty or file that could not
    // be served; --help is only honoured once parsing succeeded.
    return kExitBadCommandLine;
  }
  if (options.bHelp) {
    std::fputs(ChipsimUsage().c_str(), stdout);
    return 0;
  }
  return RunChipsimSession(options);
}
