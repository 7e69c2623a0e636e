/*
 * Collects record data in one command buffer, behind a 7-byte header that Flush fills in just
 * before handing the buffer to the flush callback. Add copies contiguous data into the buffer and
 * sends each chunk as soon as it reaches 240 bytes. FlushPending sends whatever remains at the end
 * of a file.
 */
#include "rolkan/hcd_record_joiner.h"

#include <cstring>

#include "formats/byte_fields.h"

namespace {

constexpr uint8_t kWriteRamOpcodeLow = 0x4C;
constexpr uint8_t kWriteRamOpcodeHigh = 0xFC;
constexpr size_t kAddressBytes = 4;

}  // namespace

bool CHcdRecordJoiner::Add(uint32_t nAddress, const uint8_t* pData, size_t nCount, bool bLaunch) {
  if (!m_bStarted) {
    m_nStart = nAddress;
    m_nNextAddress = nAddress;
    m_nPending = 0;
    m_bStarted = true;
  }
  if (bLaunch || nAddress != m_nNextAddress) {
    if (!Flush()) {
      return false;
    }
    m_nStart = nAddress;
    m_nPending = 0;
    if (bLaunch) {
      m_bStarted = false;
      return true;
    }
  }
  m_nNextAddress = nAddress + static_cast<uint32_t>(nCount);
  size_t nTaken = 0;
  // Example: with 200 bytes pending and 100 added, 40 fill the chunk and it is sent. The start
  // then moves 240 on, and the other 60 bytes stay pending.
  while (m_nPending + (nCount - nTaken) >= kChunkBytes) {
    const size_t nFill = kChunkBytes - m_nPending;
    std::memcpy(m_arCommand + kCommandHeaderBytes + m_nPending, pData + nTaken, nFill);
    m_nPending = kChunkBytes;
    nTaken += nFill;
    if (!Flush()) {
      return false;
    }
    m_nStart += static_cast<uint32_t>(kChunkBytes);
    m_nPending = 0;
  }
  std::memcpy(m_arCommand + kCommandHeaderBytes + m_nPending, pData + nTaken, nCount - nTaken);
  m_nPending += nCount - nTaken;
  return true;
}

bool CHcdRecordJoiner::FlushPending() {
  if (!m_bStarted || m_nPending == 0) {
    return true;
  }
  if (!Flush()) {
    return false;
  }
  m_nStart += static_cast<uint32_t>(m_nPending);
  m_nPending = 0;
  return true;
}

bool CHcdRecordJoiner::Flush() {
  m_arCommand[0] = kWriteRamOpcodeLow;
  m_arCommand[1] = kWriteRamOpcodeHigh;
  // This is at most 240 + 4 = 244, so the length fits its single byte.
  m_arCommand[2] = static_cast<uint8_t>(m_nPending + kAddressBytes);
  WriteUint32LE(m_arCommand + 3, m_nStart);
  return m_flush(m_nStart, m_nPending, m_arCommand, kCommandHeaderBytes + m_nPending);
}
