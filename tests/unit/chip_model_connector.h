// A connector backed in-process by the virtual chip's model: what is transmitted goes into the
// model, and what the model emits lands in a receive queue at the time the model asks for
// (erase progress a second apart, delayed replies), served by Receive and WaitForReceivedBytes.
// With the model's faults this gives fast, repeatable engine tests without a pseudo-terminal.
// Waits block on a condition variable until the next emission is due; nothing spins. Every
// member is safe from any thread (a test thread may look at the chip while a worker downloads).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chipsim/chip_model.h"
#include "formats/byte_fields.h"
#include "transport/serial_connector.h"

class CChipModelConnector : public CSerialConnector {
 public:
  using Bytes = std::vector<uint8_t>;
  using Clock = std::chrono::steady_clock;

  // kUart: every packet goes out behind the HCI command indicator 01 and events come back
  // behind 04, as on a serial line. kUsb: no transmit prefix; the transport frames each packet
  // as an HCI command and hands back events without an indicator.
  enum class Framing { kUart, kUsb };

  // HCI opcode (or NCI key) and parameters of one command the chip received.
  struct ReceivedCommand {
    uint32_t nKey = 0;
    Bytes parameters;
  };

  explicit CChipModelConnector(const ChipModelOptions& options = ChipModelOptions(), Framing eFraming = Framing::kUart)
      : m_eFraming(eFraming),
        m_model(options, [this](const ChipEmission& emission) { Schedule(emission); }),
        m_nChipRate(options.nLineRate) {
    m_model.SetPacketObserver([this](const HostPacket& packet) { Observe(packet); });
    m_pParameters = std::make_unique<CCommunicationParameters>();
    m_pParameters->SetParameters(" PORT=CHIPMODEL\n BAUDRATE=" + std::to_string(options.nLineRate) + "\n");
    if (eFraming == Framing::kUart) {
      const uint8_t nIndicator = kCommandIndicator;
      m_pTxPrefix = std::make_unique<MemoryBlock>(&nIndicator, 1);
    }
  }

  // Bytes reach the chip only while the host's BAUDRATE equals the chip's line rate, and chip
  // bytes sent at another rate are lost (as on a real line). Off by default.
  void SetFollowBaud(bool bOn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bFollowBaud = bOn;
  }
  // Reconnect answers with this text ("" by default) and then changes nothing.
  void SetReconnectError(const std::string& strError) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strReconnectError = strError;
  }

  // ---- What the chip saw and holds ----
  std::vector<ReceivedCommand> Commands() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
  }
  std::vector<ReceivedCommand> CommandsWithKey(uint32_t nKey) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<ReceivedCommand> selected;
    std::copy_if(m_commands.begin(), m_commands.end(), std::back_inserter(selected),
                 [nKey](const ReceivedCommand& command) { return command.nKey == nKey; });
    return selected;
  }
  // Address and data length of every Write RAM, in order.
  std::vector<std::pair<uint32_t, uint32_t>> WriteRamChunks() {
    std::vector<std::pair<uint32_t, uint32_t>> chunks;
    for (const ReceivedCommand& command : CommandsWithKey(kOpWriteRam)) {
      uint32_t nAddress = 0;
      if (ReadUint32LE(command.parameters.data(), command.parameters.size(), 0, nAddress)) {
        chunks.emplace_back(nAddress, static_cast<uint32_t>(command.parameters.size() - 4));
      }
    }
    return chunks;
  }
  // Every packet as transmitted, prefix included.
  std::vector<Bytes> Transmitted() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transmitted;
  }
  Bytes ReadMemory(uint32_t nAddress, size_t nCount) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Bytes bytes(nCount);
    m_model.Core().memory.Read(nAddress, bytes.data(), nCount);
    return bytes;
  }
  size_t MemoryBytesHeld() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.Core().memory.HeldBytes();
  }
  std::vector<uint32_t> Launches() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.Core().arLaunches;
  }
  int WriteProtectValue() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.Core().nWriteProtect;
  }
  int ReconnectCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nReconnects;
  }

  // ---- The connector ----
  std::string Connect(const CCommunicationParameters& parameters, ReceiveCallback, void*) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pParameters = std::make_unique<CCommunicationParameters>(parameters);
    return "";
  }
  std::string Disconnect() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pParameters) return "Not connected!";
    m_pParameters.reset();
    m_wake.notify_all();
    return "";
  }
  // Like reopening a port: bytes waiting on the old connection are gone.
  std::string Reconnect(const char* pszNewParameters) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nReconnects;
    if (!m_strReconnectError.empty()) return m_strReconnectError;
    if (pszNewParameters != nullptr) {
      m_pParameters = std::make_unique<CCommunicationParameters>();
      m_pParameters->SetParameters(pszNewParameters);
    }
    m_available.clear();
    return "";
  }

  std::string Transmit(const uint8_t* pBytes, uint32_t nCount) override {
    if (pBytes == nullptr || nCount == 0) return "";
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pParameters) return "Not connected!";
    m_transmitted.emplace_back(pBytes, pBytes + nCount);
    if (!RatesMatch()) return "";
    if (m_eFraming == Framing::kUsb) {
      const uint8_t nIndicator = kCommandIndicator;
      m_model.Receive(&nIndicator, 1);
    }
    m_model.Receive(pBytes, nCount);
    m_wake.notify_all();
    return "";
  }

  std::string Receive(uint8_t* pDest, uint32_t nMax, uint32_t& nCount, bool bPeek) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    nCount = 0;
    PromoteDue();
    while (nCount < nMax && !m_available.empty()) {
      pDest[nCount++] = m_available.front();
      m_available.pop_front();
    }
    if (bPeek) m_available.insert(m_available.begin(), pDest, pDest + nCount);
    return "";
  }

  bool WaitForReceivedBytes(uint32_t nMilliseconds) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nMilliseconds);
    for (;;) {
      PromoteDue();
      if (!m_available.empty()) return true;
      // Nothing more can come from a chip that is gone or a port that is closed.
      if ((m_bUnplugged && m_pending.empty()) || !m_pParameters) return false;
      const Clock::time_point now = Clock::now();
      if (now >= deadline) return false;
      m_wake.wait_until(lock, m_pending.empty() ? deadline : std::min(deadline, m_pending.front().due));
    }
  }

  // Gone once the chip unplugged and everything it sent before has arrived.
  bool IsDeviceGone() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    PromoteDue();
    return m_bUnplugged && m_pending.empty();
  }

 private:
  static constexpr uint8_t kCommandIndicator = 0x01;
  static constexpr uint8_t kEventIndicator = 0x04;

  struct Pending {
    Clock::time_point due;
    ChipEmission emission;
  };

  // Called by the model inside Transmit (the mutex is held): each emission starts its delay once
  // the one before it is due, as on a line that sends one thing after another.
  void Schedule(const ChipEmission& emission) {
    const Clock::time_point start = std::max(Clock::now(), m_lastDue);
    m_lastDue = start + std::chrono::milliseconds(emission.nDelayMs);
    m_pending.push_back(Pending{m_lastDue, emission});
  }

  void Observe(const HostPacket& packet) {
    const Bytes& bytes = packet.arBytes;
    if (packet.eKind == HostPacketKind::kHciCommand && bytes.size() >= 4) {
      m_commands.push_back(ReceivedCommand{ReadUint16LE(bytes.data() + 1), Bytes(bytes.begin() + 4, bytes.end())});
    }
  }

  bool RatesMatch() const {
    return !m_bFollowBaud ||
           (m_pParameters && m_pParameters->GetIntParameter("BAUDRATE", 0) == static_cast<int32_t>(m_nChipRate));
  }

  // Moves the emissions that are due into the received bytes.
  void PromoteDue() {
    const Clock::time_point now = Clock::now();
    while (!m_pending.empty() && m_pending.front().due <= now) {
      const ChipEmission emission = std::move(m_pending.front().emission);
      m_pending.pop_front();
      switch (emission.eKind) {
        case ChipEmission::Kind::kBytes:
          Arrive(emission.arBytes);
          break;
        case ChipEmission::Kind::kLineRate:
          m_nChipRate = emission.nLineRate;
          break;
        case ChipEmission::Kind::kUnplug:
          m_bUnplugged = true;
          break;
      }
    }
  }

  void Arrive(const Bytes& bytes) {
    if (bytes.empty() || !RatesMatch()) return;
    const bool bDropIndicator = m_eFraming == Framing::kUsb && bytes.front() == kEventIndicator;
    m_available.insert(m_available.end(), bytes.begin() + (bDropIndicator ? 1 : 0), bytes.end());
  }

  const Framing m_eFraming;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  CChipModel m_model;
  uint32_t m_nChipRate;
  std::deque<Pending> m_pending;
  Clock::time_point m_lastDue;
  std::deque<uint8_t> m_available;
  std::vector<Bytes> m_transmitted;
  std::vector<ReceivedCommand> m_commands;
  std::string m_strReconnectError;
  int m_nReconnects = 0;
  bool m_bFollowBaud = false;
  bool m_bUnplugged = false;
};
