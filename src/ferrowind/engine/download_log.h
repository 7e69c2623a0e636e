// The download log: the process-wide log file with its verbose flag, the line forms written to
// it, and the byte dumps shared by every packet the engine logs. All writes to the file go
// through WriteTimedLogLine, so one place decides what a log line looks like.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Receiver of the engine's message lines (the downloader). The exchanges log through it when
// they are given one, and write the file-only forms when they are not.
class CMessageLogSink {
 public:
  virtual ~CMessageLogSink() = default;
  virtual void LogMessage(const std::string& strText) = 0;
};

// A message line in the file is cut to this many characters (the message list keeps it whole).
constexpr size_t kMaxMessageLineLength = 2047;
// Bytes shown by a file dump: enough to recognise a packet, or much more with the verbose log.
constexpr uint32_t kFileDumpBytes = 32;
constexpr uint32_t kVerboseFileDumpBytes = 1024;
// Bytes shown by a message dump without the verbose log (half from each end).
constexpr uint32_t kMessageDumpLimit = 64;

// Opens strPath for writing in text mode, truncating it, as the process-wide log file (closing
// any earlier one) and sets the verbose flag. False when it cannot be opened: the run then goes
// on without a log. Safe from any thread, as are all functions here.
bool OpenProcessLog(const std::string& strPath, bool bVerbose);
// Closes the log file (the process does so at exit); the log writers then write nothing.
void CloseProcessLog();
bool IsProcessLogOpen();
bool IsVerboseLog();

// The local time as log lines show it: "2024-09-16@10:15:30.007".
std::string LocalTimeText();

// Writes the local time, pszSeparator and the text as one line, the whole cut to nMaxLength
// characters. False, and nothing written, while no log file is open.
bool WriteTimedLogLine(const char* pszSeparator, const std::string& strText, size_t nMaxLength = SIZE_MAX);

// Each byte as a blank and two upper-case hexadecimal digits.
std::string HexDumpText(const uint8_t* pBytes, size_t nCount);

// File only: the time, a blank and the text; with bytes, "\n<count> bytes: " and the dump of
// the first 32 bytes (verbose: the first 1024), followed by " ..." when cut.
void LogBytesToFile(const std::string& strText, const uint8_t* pBytes, uint32_t nCount);

// "<text> (<count> bytes):" and the dump; when nLimit is below the count only the first and
// the last nLimit/2 bytes, joined by " ... ".
std::string FormatBytesForLog(const std::string& strText, const uint8_t* pBytes, uint32_t nCount, uint32_t nLimit);
// FormatBytesForLog with the limit every caller uses: 64, or everything with the verbose log.
std::string FormatPacketForLog(const std::string& strText, const uint8_t* pBytes, uint32_t nCount);
