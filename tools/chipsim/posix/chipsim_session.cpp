/*
 * Runs one session in order: signal handling, the optional packet log, the pty and its "PORT"
 * line, the program after "--" with {port} replaced by the slave path, then CPtyServer's loop
 * until it returns. A setup failure is reported and returns 1 before any later step runs. After
 * the loop a child still running gets SIGTERM and is waited for, the pty is closed, and the memory
 * dump is written from the model's final state. When a program was run its exit code is returned
 * even if the loop or the dump failed.
 */
#include "chipsim/chipsim_session.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "chipsim/chip_dump.h"
#include "chipsim/posix/child_process.h"
#include "chipsim/posix/pseudo_terminal.h"
#include "chipsim/posix/pty_server.h"
#include "chipsim/posix/signal_pipe.h"

namespace {

constexpr int kExitFailure = 1;

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

void ReportError(const std::string& strError) { std::fprintf(stderr, "chipsim: %s\n", strError.c_str()); }

std::string WriteTextFile(const std::string& strPath, const std::string& strText) {
  FilePtr file(std::fopen(strPath.c_str(), "w"), std::fclose);
  if (!file) {
    return "Failed to open " + strPath + ": " + std::strerror(errno);
  }
  // The file is released before fclose so that a failing close, where buffered data is written,
  // counts as a write error and the file is not closed a second time.
  if (std::fwrite(strText.data(), 1, strText.size(), file.get()) != strText.size() ||
      std::fclose(file.release()) != 0) {
    return "Failed to write " + strPath + ": " + std::strerror(errno);
  }
  return "";
}

}  // namespace

int RunChipsimSession(const ChipsimOptions& options) {
  CSignalPipe signals;
  std::string strError = signals.Install();
  if (!strError.empty()) {
    ReportError(strError);
    return kExitFailure;
  }
  FilePtr logFile(nullptr, std::fclose);
  // Opened before the pty, so an unwritable log path fails before any PORT line is printed.
  if (!options.strLogFile.empty()) {
    logFile.reset(std::fopen(options.strLogFile.c_str(), "w"));
    if (!logFile) {
      ReportError("Failed to open " + options.strLogFile + ": " + std::strerror(errno));
      return kExitFailure;
    }
  }
  CPseudoTerminal pty;
  strError = pty.Open(options.model.nLineRate);
  if (!strError.empty()) {
    ReportError(strError);
    return kExitFailure;
  }
  // The first line of output, flushed at once: whoever started us waits for it.
  std::printf("PORT %s\n", pty.SlavePath().c_str());
  std::fflush(stdout);

  pid_t nChild = -1;
  if (!options.arProgram.empty()) {
    // Started only after the pty is open, since the placeholder needs its slave path.
    strError = StartChildProcess(ExpandPortPlaceholder(options.arProgram, pty.SlavePath()), nChild);
    if (!strError.empty()) {
      ReportError(strError);
      return kExitFailure;
    }
  }
  FILE* pLog = logFile.get();
  PtyServerSettings settings;
  settings.bFollowBaud = options.bFollowBaud;
  settings.bPace = options.bPace;
  // A plain pointer is captured; logFile lives until this function returns, after the server is
  // done.
  CPtyServer server(pty, options.model, settings, [pLog](const std::string& strLine) {
    if (pLog != nullptr) {
      std::fprintf(pLog, "%s\n", strLine.c_str());
      std::fflush(pLog);  // readable while we run, and complete if we are killed
    }
  });
  bool bChildEnded = false;
  int nChildExitCode = 0;
  strError = server.Run(signals, nChild, bChildEnded, nChildExitCode);
  bool bFailed = !strError.empty();
  if (bFailed) {
    ReportError(strError);
  }
  if (nChild > 0 && !bChildEnded) {
    // We were told to stop (or the pty failed) while the program ran: stop it too.
    kill(nChild, SIGTERM);
    // Waits so nChildExitCode holds the child's final code, e.g. 128 + 15 = 143 when SIGTERM kills
    // it.
    ReapChildProcess(nChild, true, nChildExitCode);
  }
  pty.Close();
  if (!options.strDumpFile.empty()) {
    strError = WriteTextFile(options.strDumpFile, FormatMemoryDump(server.Model().Core()));
    if (!strError.empty()) {
      ReportError(strError);
      bFailed = true;
    }
  }
  if (nChild > 0) {
    // A dump or loop failure is reported but does not change this code.
    return nChildExitCode;
  }
  return bFailed ? kExitFailure : 0;
}
