#include "chipsim/posix/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// What a shell reports for a command that cannot be run.
constexpr int kExecFailedExitCode = 127;
// A shell's convention for a process killed by a signal.
constexpr int kSignalExitBase = 128;
}  // namespace

std::string StartChildProcess(const std::vector<std::string>& arArgs, pid_t& nPid) {
  if (arArgs.empty()) {
    return "No program to run";
  }
  // Built before fork: the child should only exec.
  std::vector<char*> arArgv;
  for (const std::string& strArg : arArgs) {
    arArgv.push_back(const_cast<char*>(strArg.c_str()));
  }
  arArgv.push_back(nullptr);
  std::fflush(nullptr);
  nPid = fork();
  if (nPid < 0) {
    return std::string("Failed to start ") + arArgs[0] + ": " + std::strerror(errno);
  }
  if (nPid == 0) {
    signal(SIGPIPE, SIG_DFL);  // ignored in chipsim; an ignored signal would survive the exec
    execvp(arArgv[0], arArgv.data());
    const char* szError = std::strerror(errno);
    (void)!write(STDERR_FILENO, "chipsim: cannot run ", 20);
    (void)!write(STDERR_FILENO, arArgv[0], std::strlen(arArgv[0]));
    (void)!write(STDERR_FILENO, ": ", 2);
    (void)!write(STDERR_FILENO, szError, std::strlen(szError));
    (void)!write(STDERR_FILENO, "\n", 1);
    _exit(kExecFailedExitCode);
  }
  return "";
}

bool ReapChildProcess(pid_t nPid, bool bWait, int& nExitCode) {
  int nStatus = 0;
  pid_t nResult = 0;
  do {
    nResult = waitpid(nPid, &nStatus, bWait ? 0 : WNOHANG);
  } while (nResult < 0 && errno == EINTR);
  if (nResult != nPid) {
    return false;
  }
  nExitCode = WIFSIGNALED(nStatus) ? kSignalExitBase + WTERMSIG(nStatus) : WEXITSTATUS(nStatus);
  return true;
}
