// The wait for a reply from the chip, shared by every exchange: received bytes collect in the
// caller's fixed buffer until a check accepts them, the connector reports a receive error, the
// chip refuses the command, the device goes away, or the time limit passes. Between reads it
// blocks in the connector instead of spinning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ferrowind/engine/download_log.h"
#include "transport/serial_connector.h"

// kRefused: the chip answered the awaited command with an error status; kDisconnected: the
// device went away, so nothing more can come. Both say why in Cause().
enum class ReplyWaitResult { kMatched, kTimedOut, kReceiveError, kRefused, kDisconnected };

// Where the awaited reply begins among the held bytes (the held count while it has not begun):
// bytes from there on are the reply's own (data read back), never taken for a refusal.
using ReplyStartFinder = std::function<size_t()>;

class CReplyWaiter {
 public:
  // pBuffer holds nCapacity bytes and must outlive the waiter. When the buffer is full the
  // oldest bytes are thrown out (logged through pSink, or to the log file without one) and the
  // newest nKeepOnFull are kept, at most nCapacity - 1 so that reading can always go on.
  CReplyWaiter(CSerialConnector& connector, uint8_t* pBuffer, uint32_t nCapacity, uint32_t nKeepOnFull,
               CMessageLogSink* pSink);

  // The command whose reply is awaited (as sent, without the transport prefix). When it is an
  // HCI command, its refusal ends the wait; its opcode also names it in Cause().
  void AwaitReplyTo(const uint8_t* pCommand, size_t nCommandBytes, ReplyStartFinder fnReplyStart = nullptr);

  // Reads into the buffer, calling fnCheck after every read that added bytes, until fnCheck
  // returns true (kMatched), a read fails (kReceiveError, Error() holds the text), the held bytes
  // before the reply's start hold a refusal of the awaited command (kRefused), the device is gone
  // and every byte it sent has been read (kDisconnected), or nTimeLimitMs have passed since the
  // call (kTimedOut; a limit of 0 reads nothing). Each pass checks the error, then the time, then
  // makes room, then reads, then checks.
  ReplyWaitResult Run(uint32_t nTimeLimitMs, const std::function<bool()>& fnCheck);

  const uint8_t* Held() const { return m_pBuffer; }
  uint32_t HeldCount() const { return m_nCount; }
  // Forgets the held bytes (a progress event that has been dealt with).
  void DiscardHeld() { m_nCount = 0; }
  const std::string& Error() const { return m_strError; }
  // Why the wait ended without its reply, as a line for the user: the refusal with its status,
  // or the disconnection. Empty after a match, a timeout or a receive error.
  const std::string& Cause() const { return m_strCause; }
  // True when not one byte has been read since the waiter was made: the chip stayed silent.
  bool NothingReceived() const { return !m_bAnyReceived; }

 private:
  void ThrowOutOlderBytes();
  bool FoundRefusal();

  CSerialConnector& m_connector;
  uint8_t* m_pBuffer;
  uint32_t m_nCapacity;
  uint32_t m_nKeepOnFull;
  CMessageLogSink* m_pSink;
  uint32_t m_nCount = 0;
  bool m_bAnyReceived = false;
  std::string m_strError;
  std::string m_strCause;
  std::optional<uint16_t> m_nOpcode;
  ReplyStartFinder m_fnReplyStart;
};
