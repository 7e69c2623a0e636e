/*
 * Keeps one log file for the whole process behind a function-local static, with a mutex so the
 * worker and the main thread can open, close and write it at the same time. Every line passes
 * through WriteTimedLogLine, which puts the local time and a separator first and cuts the line to
 * a length. LogBytesToFile and the two format helpers build their dumps with HexDumpText. The
 * verbose flag decides how many bytes each dump shows. Until OpenProcessLog succeeds, the writers
 * return at once and build no text.
 */
#include "ferrowind/engine/download_log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "formats/time_stamp.h"
#include "platform/local_time.h"

namespace {

// The one log file of the process. The worker and the main thread both write to it, so the
// pointer and each line are guarded; the file is closed when the process ends.
class CProcessLog {
 public:
  ~CProcessLog() { Close(); }

  bool Open(const std::string& strPath, bool bVerbose) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Reopening closes the earlier file first, so a second Open never leaves the old handle open.
    CloseLocked();
    m_pFile = std::fopen(strPath.c_str(), "wt");
    // Verbose holds only when the file opened; after a failed open, dumps keep their short limits.
    m_bVerbose.store(m_pFile != nullptr && bVerbose);
    return m_pFile != nullptr;
  }

  void Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
    m_bVerbose.store(false);
  }

  bool IsOpen() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pFile != nullptr;
  }

  bool IsVerbose() const { return m_bVerbose.load(); }

  // Flushed at once, so a run that dies still leaves its last lines.
  bool WriteLine(const std::string& strLine) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pFile == nullptr) return false;
    std::fwrite(strLine.data(), 1, strLine.size(), m_pFile);
    std::fputc('\n', m_pFile);
    std::fflush(m_pFile);
    return true;
  }

 private:
  // The caller must already hold m_mutex.
  void CloseLocked() {
    if (m_pFile != nullptr) std::fclose(m_pFile);
    m_pFile = nullptr;
  }

  std::mutex m_mutex;
  std::FILE* m_pFile = nullptr;
  std::atomic<bool> m_bVerbose{false};
};

CProcessLog& TheLog() {
  // Built on first use; C++ makes that first use thread-safe, and the destructor closes the file
  // when the process ends.
  static CProcessLog log;
  return log;
}

}  // namespace

bool OpenProcessLog(const std::string& strPath, bool bVerbose) { return TheLog().Open(strPath, bVerbose); }

void CloseProcessLog() { TheLog().Close(); }

bool IsProcessLogOpen() { return TheLog().IsOpen(); }

bool IsVerboseLog() { return TheLog().IsVerbose(); }

std::string LocalTimeText() {
  TimeStamp ts;
  GetLocalTimeStamp(ts);
  return TimeStampToText(ts);
}

bool WriteTimedLogLine(const char* pszSeparator, const std::string& strText, size_t nMaxLength) {
  // Checked first so that a run without a log does not build lines for nothing.
  if (!IsProcessLogOpen()) return false;
  std::string strLine = LocalTimeText();
  strLine += pszSeparator != nullptr ? pszSeparator : "";
  strLine += strText;
  // The cut counts the time stamp and separator too, so a limit of 2047 leaves fewer than 2047
  // characters for the text itself.
  if (strLine.size() > nMaxLength) strLine.resize(nMaxLength);
  return TheLog().WriteLine(strLine);
}

std::string HexDumpText(const uint8_t* pBytes, size_t nCount) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string strDump;
  if (pBytes == nullptr) return strDump;
  strDump.reserve(nCount * 3);
  for (size_t i = 0; i < nCount; ++i) {
    strDump += ' ';
    // High nibble first, so byte 0x3C becomes " 3C".
    strDump += kDigits[pBytes[i] >> 4];
    strDump += kDigits[pBytes[i] & 0x0F];
  }
  return strDump;
}

void LogBytesToFile(const std::string& strText, const uint8_t* pBytes, uint32_t nCount) {
  if (!IsProcessLogOpen()) return;
  std::string strLine = strText;
  if (pBytes != nullptr) {
    const uint32_t nShowMax = IsVerboseLog() ? kVerboseFileDumpBytes : kFileDumpBytes;
    // With 100 bytes and no verbose log, 32 are shown and " ..." follows.
    const uint32_t nShown = std::min(nCount, nShowMax);
    strLine += "\n" + std::to_string(nCount) + " bytes: " + HexDumpText(pBytes, nShown);
    if (nShown < nCount) strLine += " ...";
  }
  WriteTimedLogLine(" ", strLine);
}

std::string FormatBytesForLog(const std::string& strText, const uint8_t* pBytes, uint32_t nCount, uint32_t nLimit) {
  std::string strOut = strText + " (" + std::to_string(nCount) + " bytes):";
  if (pBytes == nullptr) return strOut;
  if (nLimit >= nCount) return strOut + HexDumpText(pBytes, nCount);
  // With a limit of 64 and 200 bytes, bytes 0 to 31 and 168 to 199 are shown; an odd limit such as
  // 5 shows 2 from each end.
  const uint32_t nHalf = nLimit / 2;
  strOut += HexDumpText(pBytes, nHalf);
  strOut += " ... ";
  strOut += HexDumpText(pBytes + (nCount - nHalf), nHalf);
  return strOut;
}

std::string FormatPacketForLog(const std::string& strText, const uint8_t* pBytes, uint32_t nCount) {
  // In verbose mode the limit equals the count, so the full-dump branch is taken.
  return FormatBytesForLog(strText, pBytes, nCount, IsVerboseLog() ? nCount : kMessageDumpLimit);
}
