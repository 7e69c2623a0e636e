// Where Ferrowind's console output goes. Standard error carries the version banner, every error
// message, the usage text, the operator prompts and all output of the simple test; standard
// output carries the downloader's message lines, the progress and summary lines, the RTS hold
// notice and the timing line. Factory scripts read both, so each text keeps its stream. The log
// file is the downloader's (download_log.h).
#pragma once

#include <cstdio>
#include <string>

class CConsoleOutput {
 public:
  // The process's own streams by default; tests pass files of their own.
  explicit CConsoleOutput(std::FILE* pOut = stdout, std::FILE* pErr = stderr, int nKeyFd = 0);

  // Standard output. Buffered: call FlushOut once a batch of lines is complete, so a script
  // reading through a pipe sees each progress report as it happens.
  void Out(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
  // The text as it is (it may hold any character, "%" included).
  void OutText(const std::string& strText);
  void FlushOut();
  // True when standard output is shown on a terminal, where the progress can be redrawn in place.
  bool IsOutTerminal() const;

  // Standard error, written at once; pending standard output goes first, so both streams
  // shown on one terminal keep the program's order.
  void Err(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
  std::FILE* ErrorStream() const { return m_pErr; }

  // Waits for the operator's key (one character of standard input); -1 at end of input,
  // kConsoleKeyInterrupted (platform/console_key.h) when a stop request came first.
  int WaitForKey();

 private:
  std::FILE* m_pOut;
  std::FILE* m_pErr;
  int m_nKeyFd;
};
