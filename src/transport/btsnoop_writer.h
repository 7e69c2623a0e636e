// Writes a capture of HCI packets in the btsnoop format (version 1) that packet analysers read:
// a 16-byte file header, then one record per packet with its direction, kind and time stamp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

// How the packets of a capture are framed.
enum class BtsnoopDatalink : uint32_t {
  kHciUnencapsulated = 1001,  // no packet type byte; the record flags tell command/event from data
  kHciUart = 1002,            // each packet begins with its H4 packet type byte
};

// Record flags: bit 0 the direction, bit 1 the kind.
constexpr uint32_t kBtsnoopFlagReceived = 0x1;        // else sent by the host
constexpr uint32_t kBtsnoopFlagCommandOrEvent = 0x2;  // else data

// Microseconds since the Unix epoch; the writer's time source.
using BtsnoopClock = std::function<uint64_t()>;
// Told once why a capture stopped.
using BtsnoopFailureReporter = std::function<void(const std::string& strText)>;

// Prints the text and a line feed to standard error.
void ReportCaptureFailureToStandardError(const std::string& strText);

// All members are safe from any thread: each record goes out whole, under one lock, so a receive
// thread and the caller never interleave their records. A failure (the file cannot be made, a
// write fails) ends the capture for good and is reported once; it is never an error of the
// program's own work.
class CBtsnoopWriter {
 public:
  // The btsnoop time base, midnight of 1 January of year 0, lies this many microseconds before
  // the Unix epoch (1970). The often-quoted 0x00E03AB44A676000 is the distance to 2000 instead:
  // added to time counted from 1970 it dates every packet 30 years ahead.
  static constexpr uint64_t kUnixEpochOffsetUs = 0x00DCDDB30F2F8000ull;
  static constexpr size_t kFileHeaderBytes = 16;
  static constexpr size_t kRecordHeaderBytes = 24;

  explicit CBtsnoopWriter(BtsnoopClock clock = nullptr, BtsnoopFailureReporter reporter = nullptr);
  ~CBtsnoopWriter();
  CBtsnoopWriter(const CBtsnoopWriter&) = delete;
  CBtsnoopWriter& operator=(const CBtsnoopWriter&) = delete;

  // Creates (or empties) the file and writes the header; with bAppend, opens a capture of the
  // same datalink this process began earlier and adds records behind it. False, after the
  // report, when that fails.
  bool Open(const std::string& strPath, BtsnoopDatalink eDatalink, bool bAppend);
  // Records one packet sent or received now; does nothing once the capture has stopped.
  void WritePacket(const uint8_t* pBytes, uint32_t nCount, uint32_t nFlags);
  // Ends the capture with the report "btsnoop capture to <path> stopped: <strCause>".
  void Stop(const std::string& strCause);

  bool IsCapturing() const;
  BtsnoopDatalink Datalink() const { return m_eDatalink; }
  // Records written since Open.
  uint64_t RecordCount() const;

 private:
  void StopLocked();
  bool WriteAndFlushLocked(const uint8_t* pBytes, size_t nCount);

  BtsnoopClock m_clock;
  BtsnoopFailureReporter m_reporter;
  mutable std::mutex m_mutex;
  std::FILE* m_pFile = nullptr;
  std::string m_strPath;
  BtsnoopDatalink m_eDatalink = BtsnoopDatalink::kHciUart;
  uint64_t m_nRecords = 0;
  bool m_bReported = false;
};
