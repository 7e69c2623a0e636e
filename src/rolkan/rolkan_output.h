// Everything Rolkan prints goes through this one path, so tests can capture the exact text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

// Receives every piece of text printed; the default writes it to standard output. Once the
// operator has interrupted the run (platform/interrupt_signal.h) nothing more is printed: the
// command's remaining lines would report failures it did not have.
using RolkanOutputSink = std::function<void(std::string_view text)>;

// Replaces the sink; an empty sink restores standard output. Not thread-safe: the tool prints
// from its one thread only.
void SetRolkanOutputSink(RolkanOutputSink sink);

// printf-style text to the sink.
void RolkanPrintf(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
void RolkanPrint(std::string_view text);
// Diagnostics beside the fixed output, such as why a port did not open: to standard error, so
// standard output stays what scripts match. Standard output is flushed first to keep the order.
void RolkanPrintDiagnostic(std::string_view text);
// Flushes standard output (before waiting for the operator).
void RolkanFlush();

// The dump of a packet: each line "%04X <" with the offset, then up to 16 bytes as " %02X",
// then " >"; a count that is a multiple of 16 ends with an extra line " >", and a count of 0
// is the single line " >".
void PrintHex(const uint8_t* pBytes, size_t nCount);
