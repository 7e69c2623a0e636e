// A connector for engine tests: records what is transmitted and delivers scripted received bytes
// at set times, optionally one piece per Receive call, so tests control how a reply arrives.
// Waits block on a condition variable until the next delivery is due; nothing spins.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transport/serial_connector.h"

class CFakeChipConnector : public CSerialConnector {
 public:
  using Bytes = std::vector<uint8_t>;
  using Clock = std::chrono::steady_clock;
  // Called on the transmitting thread with each transmitted packet (prefix included).
  using Responder = std::function<void(CFakeChipConnector& connector, const Bytes& packet)>;

  // Connected at 115200 baud with the UART prefix 01 unless told otherwise.
  CFakeChipConnector() {
    SetParametersText(" PORT=FAKE\n BAUDRATE=115200\n");
    SetPrefix({0x01});
  }

  void SetPrefix(const Bytes& prefix) {
    m_pTxPrefix = prefix.empty() ? nullptr : std::make_unique<MemoryBlock>(prefix.data(), prefix.size());
  }
  void SetParametersText(const std::string& strText) {
    m_pParameters = std::make_unique<CCommunicationParameters>();
    m_pParameters->SetParameters(strText);
  }
  void SetResponder(Responder responder) { m_responder = std::move(responder); }
  // Each Receive hands out at most one delivered piece.
  void SetOnePiecePerReceive(bool bOn) { m_bOnePiece = bOn; }
  // Once every scripted piece has been read, waits return false at once (as for a port that
  // has gone) instead of running to their deadline.
  void SetEndWhenDrained(bool bOn) { m_bEndWhenDrained = bOn; }
  // The same, and the connector then says its device is gone (an unplugged adapter).
  void SetGoneWhenDrained(bool bOn) { m_bEndWhenDrained = m_bGoneWhenDrained = bOn; }
  void SetTransmitCompleteResult(bool bResult) { m_bTransmitComplete = bResult; }

  // Bytes that arrive nDelayMs from now.
  void Deliver(const Bytes& bytes, int nDelayMs = 0) { Schedule(Piece{Due(nDelayMs), bytes, ""}); }
  // From nDelayMs on, Receive reports strError (the transport status has latched).
  void FailReceive(const std::string& strError, int nDelayMs = 0) { Schedule(Piece{Due(nDelayMs), {}, strError}); }

  std::vector<Bytes> Transmitted() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transmitted;
  }
  size_t WaitCalls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nWaitCalls;
  }

  std::string Connect(const CCommunicationParameters&, ReceiveCallback, void*) override { return ""; }
  std::string Disconnect() override { return ""; }
  // Counts the calls and answers with the text set by SetReconnectError ("" by default).
  std::string Reconnect(const char* /*pszNewParameters*/) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nReconnects;
    return m_strReconnectError;
  }
  void SetReconnectError(const std::string& strError) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strReconnectError = strError;
  }
  int ReconnectCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nReconnects;
  }

  std::string Transmit(const uint8_t* pBytes, uint32_t nCount) override {
    Bytes packet(pBytes, pBytes + nCount);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_transmitted.push_back(packet);
    }
    if (m_responder) m_responder(*this, packet);
    return "";
  }

  bool WaitForTransmitComplete(uint32_t) override { return m_bTransmitComplete; }

  std::string Receive(uint8_t* pDest, uint32_t nMax, uint32_t& nCount, bool bPeek) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    nCount = 0;
    PromoteDue();
    if (!m_strError.empty()) return m_strError;
    while (nCount < nMax && !m_available.empty()) {
      pDest[nCount++] = m_available.front();
      m_available.pop_front();
    }
    if (bPeek) m_available.insert(m_available.begin(), pDest, pDest + nCount);
    return "";
  }

  bool WaitForReceivedBytes(uint32_t nMilliseconds) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_nWaitCalls;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nMilliseconds);
    for (;;) {
      PromoteDue();
      if (!m_available.empty() || !m_strError.empty()) return true;
      if (m_pending.empty() && m_bEndWhenDrained) return false;
      const Clock::time_point now = Clock::now();
      if (now >= deadline) return false;
      const Clock::time_point wake = m_pending.empty() ? deadline : std::min(deadline, m_pending.front().due);
      m_wake.wait_until(lock, wake);
    }
  }

  // With SetGoneWhenDrained: gone once every scripted piece has been read.
  bool IsDeviceGone() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    PromoteDue();
    return m_bGoneWhenDrained && m_pending.empty() && m_available.empty();
  }

 private:
  struct Piece {
    Clock::time_point due;
    Bytes bytes;
    std::string strError;
  };

  static Clock::time_point Due(int nDelayMs) { return Clock::now() + std::chrono::milliseconds(nDelayMs); }

  void Schedule(Piece piece) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_pending.begin();
    while (it != m_pending.end() && it->due <= piece.due) ++it;
    m_pending.insert(it, std::move(piece));
    m_wake.notify_all();
  }

  // Moves due pieces into the waiting bytes (only one while bytes are still waiting, when a
  // Receive is to see one piece at a time).
  void PromoteDue() {
    const Clock::time_point now = Clock::now();
    while (!m_pending.empty() && m_pending.front().due <= now) {
      if (m_bOnePiece && !m_available.empty()) return;
      Piece& piece = m_pending.front();
      if (!piece.strError.empty()) m_strError = piece.strError;
      m_available.insert(m_available.end(), piece.bytes.begin(), piece.bytes.end());
      m_pending.pop_front();
      if (m_bOnePiece) return;
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Piece> m_pending;
  std::deque<uint8_t> m_available;
  std::string m_strError;
  std::vector<Bytes> m_transmitted;
  Responder m_responder;
  size_t m_nWaitCalls = 0;
  int m_nReconnects = 0;
  std::string m_strReconnectError;
  bool m_bOnePiece = false;
  bool m_bEndWhenDrained = false;
  bool m_bGoneWhenDrained = false;
  bool m_bTransmitComplete = true;
};
