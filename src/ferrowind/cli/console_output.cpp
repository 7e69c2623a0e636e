/*
 * Wraps an output stream, an error stream and a key descriptor. Each call that writes to the error
 * stream or waits for a key first flushes pending output, so the two streams keep the program's
 * order.
 */
#include "ferrowind/cli/console_output.h"

#include <cstdarg>

#include "platform/console_key.h"
#include "platform/terminal.h"

CConsoleOutput::CConsoleOutput(std::FILE* pOut, std::FILE* pErr, int nKeyFd)
    : m_pOut(pOut), m_pErr(pErr), m_nKeyFd(nKeyFd) {}

void CConsoleOutput::Out(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  std::vfprintf(m_pOut, pszFormat, args);
  va_end(args);
}

void CConsoleOutput::OutText(const std::string& strText) { std::fwrite(strText.data(), 1, strText.size(), m_pOut); }

void CConsoleOutput::FlushOut() { std::fflush(m_pOut); }

bool CConsoleOutput::IsOutTerminal() const { return IsTerminalStream(m_pOut); }

void CConsoleOutput::Err(const char* pszFormat, ...) {
  FlushOut();
  va_list args;
  va_start(args, pszFormat);
  std::vfprintf(m_pErr, pszFormat, args);
  va_end(args);
  std::fflush(m_pErr);
}

int CConsoleOutput::WaitForKey() {
  // Flushed first so that a prompt written through Out is on screen before the read blocks.
  FlushOut();
  return ReadConsoleKeyOrInterrupt(m_nKeyFd);
}
