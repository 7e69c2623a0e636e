// The wait for a reply from the chip, shared by every exchange: received bytes collect in the
// caller's fixed buffer until a check accepts them, the connector reports a receive error, or
// the time limit passes. Between reads it blocks in the connector instead of spinning.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ferrowind/download_log.h"
#include "transport/serial_connector.h"

enum class ReplyWaitResult { kMatched, kTimedOut, kReceiveError };

class CReplyWaiter {
 public:
  // pBuffer holds nCapacity bytes and must outlive the waiter. When the buffer is full the
  // oldest bytes are thrown out (logged through pSink, or to the log file without one) and the
  // newest nKeepOnFull are kept, at most nCapacity - 1 so that reading can always go on.
  CReplyWaiter(CSerialConnector& connector, uint8_t* pBuffer, uint32_t nCapacity, uint32_t nKeepOnFull,
               CMessageLogSink* pSink);

  // Reads into the buffer, calling fnCheck after every read that added bytes, until fnCheck
  // returns true (kMatched), a read fails (kReceiveError, Error() holds the text) or
  // nTimeLimitMs have passed since the call (kTimedOut; a limit of 0 reads nothing). Each pass
  // checks the error, then the time, then makes room, then reads, then checks.
  ReplyWaitResult Run(uint32_t nTimeLimitMs, const std::function<bool()>& fnCheck);

  const uint8_t* Held() const { return m_pBuffer; }
  uint32_t HeldCount() const { return m_nCount; }
  // Forgets the held bytes (a progress event that has been dealt with).
  void DiscardHeld() { m_nCount = 0; }
  const std::string& Error() const { return m_strError; }

 private:
  void ThrowOutOlderBytes();

  CSerialConnector& m_connector;
  uint8_t* m_pBuffer;
  uint32_t m_nCapacity;
  uint32_t m_nKeepOnFull;
  CMessageLogSink* m_pSink;
  uint32_t m_nCount = 0;
  std::string m_strError;
};
