/*
 * Routes all printing through one sink held in a function-local static: either a caller's callback
 * or, when the sink is empty, stdout. Nothing is printed once an interrupt is requested.
 * Formatting, diagnostics and hex dumps all end up in RolkanPrint.
 */
#include "rolkan/rolkan_output.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/interrupt_signal.h"

namespace {

constexpr size_t kBytesPerDumpLine = 16;

// Created on first use, so the sink exists before any print, whichever translation unit prints
// first.
RolkanOutputSink& Sink() {
  static RolkanOutputSink sink;
  return sink;
}

}  // namespace

void SetRolkanOutputSink(RolkanOutputSink sink) { Sink() = std::move(sink); }

void RolkanPrint(std::string_view text) {
  if (InterruptRequested() != InterruptKind::kNone) {
    return;
  }
  if (Sink()) {
    Sink()(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void RolkanPrintf(const char* szFormat, ...) {
  va_list args;
  va_start(args, szFormat);
  va_list argsCopy;
  va_copy(argsCopy, args);
  // The first pass, with a null buffer, only measures the text. The copy is needed because a
  // va_list can be traversed only once. An empty or failed format gives a length of 0 or less, and
  // nothing is printed.
  const int nLength = std::vsnprintf(nullptr, 0, szFormat, argsCopy);
  va_end(argsCopy);
  if (nLength > 0) {
    // One extra byte for the NUL that vsnprintf writes, which the view leaves out.
    std::vector<char> arText(static_cast<size_t>(nLength) + 1);
    std::vsnprintf(arText.data(), arText.size(), szFormat, args);
    RolkanPrint(std::string_view(arText.data(), static_cast<size_t>(nLength)));
  }
  va_end(args);
}

void RolkanPrintDiagnostic(std::string_view text) {
  RolkanFlush();
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// A callback sink keeps its own text, so only stdout is flushed.
void RolkanFlush() {
  if (!Sink()) {
    std::fflush(stdout);
  }
}

void PrintHex(const uint8_t* pBytes, size_t nCount) {
  std::string strDump;
  char szField[16];
  for (size_t i = 0; i < nCount; ++i) {
    if (i % kBytesPerDumpLine == 0) {
      std::snprintf(szField, sizeof szField, "%04X <", static_cast<unsigned>(i));
      strDump += szField;
    }
    std::snprintf(szField, sizeof szField, " %02X", pBytes[i]);
    strDump += szField;
    if ((i + 1) % kBytesPerDumpLine == 0) {
      strDump += " >\n";
    }
  }
  // Also after a full line: the dump's own end marker, which scripts look for.
  strDump += " >\n";
  // The dump is built whole and printed in one call, so an interrupt drops all of it rather than
  // part.
  RolkanPrint(strDump);
}
