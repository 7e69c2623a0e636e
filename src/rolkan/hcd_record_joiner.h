// Joins the data of consecutive HCD records into Write RAM commands of up to 240 data bytes:
// whole 240-byte chunks of contiguous data, a shorter chunk wherever the addresses jump, and the
// last chunk just before a launch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class CHcdRecordJoiner {
 public:
  static constexpr size_t kChunkBytes = 240;
  // 4C FC, parameter length (data count + 4), start address (4, little-endian), data.
  static constexpr size_t kCommandHeaderBytes = 7;

  // Sends one Write RAM command: the chunk's start address and data count, and the command bytes
  // (without the packet type). Returns false when the chip did not acknowledge it.
  using FlushFunction =
      std::function<bool(uint32_t nStart, size_t nCount, const uint8_t* pCommand, size_t nCommandBytes)>;

  explicit CHcdRecordJoiner(FlushFunction flush) : m_flush(std::move(flush)) {}

  // Adds one record. A launch, or an address other than the one just after the data so far,
  // first sends what is pending (also when nothing is); a launch then starts afresh and adds no
  // data. False when a flush failed.
  bool Add(uint32_t nAddress, const uint8_t* pData, size_t nCount, bool bLaunch);
  // Sends the data still pending, if any; used at the end of a file that has no final launch,
  // so that its last chunk is not lost. False when the flush failed.
  bool FlushPending();

  size_t PendingCount() const { return m_nPending; }
  uint32_t PendingStart() const { return m_nStart; }

 private:
  bool Flush();

  FlushFunction m_flush;
  bool m_bStarted = false;
  uint32_t m_nStart = 0;
  uint32_t m_nNextAddress = 0;
  size_t m_nPending = 0;
  uint8_t m_arCommand[kCommandHeaderBytes + kChunkBytes] = {};
};
