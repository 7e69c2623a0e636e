// Turns SIGINT, SIGTERM and SIGCHLD into bytes on a pipe, so one poll() waits for them along
// with the pty. One per process.
#pragma once

#include <string>

class CSignalPipe {
 public:
  struct Received {
    bool bStop = false;   // SIGINT or SIGTERM
    bool bChild = false;  // SIGCHLD
  };

  CSignalPipe() = default;
  CSignalPipe(const CSignalPipe&) = delete;
  CSignalPipe& operator=(const CSignalPipe&) = delete;
  ~CSignalPipe();

  // Creates the pipe and installs the handlers; SIGPIPE is ignored. Returns an error text.
  std::string Install();
  int ReadFd() const { return m_arFds[0]; }
  // Reads every byte waiting (never blocks) and says which signals they stand for.
  Received Drain();

 private:
  int m_arFds[2] = {-1, -1};
};
