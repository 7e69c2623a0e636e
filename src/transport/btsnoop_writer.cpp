/*
 * Writes a btsnoop capture file with every step under one mutex. Open closes any earlier file and
 * opens the new one, writing the 16-byte file header unless it appends. WritePacket builds each
 * record (24 header bytes plus the payload) in one buffer, then writes and flushes it whole. A
 * failed open or write, or a call to Stop, closes the file and sets m_bReported, so the reporter
 * runs at most once per Open. Each report is built under the lock but delivered after the lock is
 * released.
 */
#include "transport/btsnoop_writer.h"

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/wall_clock.h"

namespace {

constexpr uint8_t kMagic[8] = {'b', 't', 's', 'n', 'o', 'o', 'p', '\0'};
constexpr uint32_t kVersion = 1;
// Packets are never cut short in a capture, and none is ever dropped before it is written.
constexpr uint32_t kCumulativeDrops = 0;

// The format's fields are big-endian, unlike everything on the HCI wire.
void PutBigEndian32(std::vector<uint8_t>& arOut, uint32_t nValue) {
  // Shifts 24, 16, 8 and 0 give the most significant byte first; 1001 (0x3E9) becomes 00 00 03 E9.
  for (int nShift = 24; nShift >= 0; nShift -= 8) arOut.push_back(static_cast<uint8_t>(nValue >> nShift));
}

void PutBigEndian64(std::vector<uint8_t>& arOut, uint64_t nValue) {
  // The high word goes first, so the 64-bit value is big-endian as well.
  PutBigEndian32(arOut, static_cast<uint32_t>(nValue >> 32));
  PutBigEndian32(arOut, static_cast<uint32_t>(nValue));
}

std::string ErrnoText(int nError) { return std::error_code(nError, std::generic_category()).message(); }

}  // namespace

void ReportCaptureFailureToStandardError(const std::string& strText) {
  std::fprintf(stderr, "%s\n", strText.c_str());
  std::fflush(stderr);
}

// A null clock or reporter is replaced by the wall clock or standard error, so both can always be
// called.
CBtsnoopWriter::CBtsnoopWriter(BtsnoopClock clock, BtsnoopFailureReporter reporter)
    : m_clock(clock ? std::move(clock) : BtsnoopClock(GetWallClockMicroseconds)),
      m_reporter(reporter ? std::move(reporter) : BtsnoopFailureReporter(ReportCaptureFailureToStandardError)) {}

CBtsnoopWriter::~CBtsnoopWriter() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_pFile != nullptr) std::fclose(m_pFile);
}

bool CBtsnoopWriter::Open(const std::string& strPath, BtsnoopDatalink eDatalink, bool bAppend) {
  std::string strReport;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An earlier capture is closed here without any report, and the counts and report state start
    // again.
    if (m_pFile != nullptr) std::fclose(m_pFile);
    m_strPath = strPath;
    m_eDatalink = eDatalink;
    m_nRecords = 0;
    m_bReported = false;
    // Append mode keeps the existing records and writes no header; the file's earlier Open wrote
    // it.
    m_pFile = std::fopen(strPath.c_str(), bAppend ? "ab" : "wb");
    if (m_pFile == nullptr) {
      strReport = "btsnoop capture to " + strPath + " stopped: cannot open the file (" + ErrnoText(errno) + ")";
      // Marking the failure as reported makes a later Stop stay silent, and the null file makes
      // WritePacket do nothing.
      m_bReported = true;
    } else if (!bAppend) {
      // 8 magic bytes, then the version and the datalink, each 4 bytes: 16 bytes, which is
      // kFileHeaderBytes.
      std::vector<uint8_t> arHeader(std::begin(kMagic), std::end(kMagic));
      PutBigEndian32(arHeader, kVersion);
      PutBigEndian32(arHeader, static_cast<uint32_t>(eDatalink));
      if (!WriteAndFlushLocked(arHeader.data(), arHeader.size())) {
        strReport =
            "btsnoop capture to " + strPath + " stopped: cannot write the file header (" + ErrnoText(errno) + ")";
        StopLocked();
      }
    }
  }
  // The reporter runs outside the lock, so it may call back into this writer without deadlocking.
  if (!strReport.empty()) m_reporter(strReport);
  return strReport.empty();
}

void CBtsnoopWriter::WritePacket(const uint8_t* pBytes, uint32_t nCount, uint32_t nFlags) {
  // Null data is recorded as an empty packet rather than skipped.
  if (pBytes == nullptr) nCount = 0;
  // The time is taken before the lock: it says when the packet passed, not when its turn came.
  const uint64_t nTimestamp = m_clock() + kUnixEpochOffsetUs;
  std::string strReport;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Once stopped, packets are dropped silently; the stop was already reported.
    if (m_pFile == nullptr) return;
    std::vector<uint8_t> arRecord;
    arRecord.reserve(kRecordHeaderBytes + nCount);
    PutBigEndian32(arRecord, nCount);  // original length
    PutBigEndian32(arRecord, nCount);  // included length
    PutBigEndian32(arRecord, nFlags);
    PutBigEndian32(arRecord, kCumulativeDrops);
    PutBigEndian64(arRecord, nTimestamp);
    if (nCount > 0) arRecord.insert(arRecord.end(), pBytes, pBytes + nCount);
    // Flushed record by record: a run that is killed still leaves every packet up to then.
    if (WriteAndFlushLocked(arRecord.data(), arRecord.size())) {
      // A record is counted only after both its write and its flush succeeded.
      ++m_nRecords;
      return;
    }
    if (!m_bReported) {
      strReport = "btsnoop capture to " + m_strPath + " stopped: write failed (" + ErrnoText(errno) + ")";
    }
    // Closing sets m_bReported, so no later Stop or write reports this capture again.
    StopLocked();
  }
  if (!strReport.empty()) m_reporter(strReport);
}

void CBtsnoopWriter::Stop(const std::string& strCause) {
  std::string strReport;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stop after a failure, or on a closed capture, returns without a second report.
    if (m_pFile == nullptr || m_bReported) return;
    strReport = "btsnoop capture to " + m_strPath + " stopped: " + strCause;
    StopLocked();
  }
  m_reporter(strReport);
}

void CBtsnoopWriter::StopLocked() {
  if (m_pFile != nullptr) std::fclose(m_pFile);
  m_pFile = nullptr;
  m_bReported = true;
}

bool CBtsnoopWriter::WriteAndFlushLocked(const uint8_t* pBytes, size_t nCount) {
  // Cleared so that the report's errno text comes from this write and not from an earlier call.
  errno = 0;
  // The flush runs only after a complete write, so a record counts as written only once it has
  // reached the file.
  return std::fwrite(pBytes, 1, nCount, m_pFile) == nCount && std::fflush(m_pFile) == 0;
}

bool CBtsnoopWriter::IsCapturing() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pFile != nullptr;
}

uint64_t CBtsnoopWriter::RecordCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nRecords;
}
