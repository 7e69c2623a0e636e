// A USB Bluetooth controller in-process, for tests, backed by the virtual chip's model. A command
// sent by control transfer goes into the model behind the HCI command indicator; what the model
// emits comes out without its packet type, as USB delivers it: events (and anything that is not
// ACL data) on the interrupt pipe, ACL data on the bulk pipe, each at the time the model asks for
// (erase progress a second apart, delayed replies). Tests may queue raw chunks on either pipe,
// make the open, the claim or the sends fail, and unplug the controller.
//
// The controller's state is shared with the device handles it opens, so a handle may outlive
// the controller object. Every member is safe from any thread; reads block on a condition
// variable until their bytes are due, the controller is unplugged or their time has passed.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "chipsim/chip_model.h"
#include "platform/usb_device.h"
#include "transport/usb_connector.h"

class CFakeUsbController {
 public:
  using Bytes = std::vector<uint8_t>;
  using Clock = std::chrono::steady_clock;

  enum class FailingStep { kNone, kOpen, kClaim, kSend };

 private:
  struct State;
  // Runs fn on the state under its mutex (defined first: the members below deduce its type).
  template <typename Fn>
  auto With(Fn fn) {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    return fn(*m_pState);
  }

 public:
  explicit CFakeUsbController(const ChipModelOptions& options = ChipModelOptions())
      : m_pState(std::make_shared<State>(options)) {}

  // Opens this controller when asked for its device number (0 unless changed), null otherwise.
  UsbDeviceOpener Opener() const {
    const std::shared_ptr<State> pState = m_pState;
    return [pState](uint32_t nIndex) { return pState->Open(pState, nIndex); };
  }
  void SetDeviceNumber(uint32_t nIndex) {
    With([&](State& s) { s.nDeviceNumber = nIndex; });
  }
  void SetFailingStep(FailingStep eStep) {
    With([&](State& s) { s.eFailingStep = eStep; });
  }

  // Raw chunks on a pipe, due now, delivered one per read.
  void Queue(UsbInPipe ePipe, const Bytes& bytes) {
    With([&](State& s) { s.PipeOf(ePipe).push_back(Chunk{Clock::now(), bytes}); });
    m_pState->wake.notify_all();
  }
  // From now on every transfer fails as gone and nothing opens; bytes not yet read are lost.
  void Unplug() {
    With([](State& s) { s.unplugAt = Clock::now(); });
    m_pState->wake.notify_all();
  }

  // ---- What the controller saw and holds ----
  std::vector<uint32_t> OpenedNumbers() {
    return With([](State& s) { return s.arOpenedNumbers; });
  }
  int Opens() {
    return With([](State& s) { return s.nOpens; });
  }
  int Claims() {
    return With([](State& s) { return s.nClaims; });
  }
  int Releases() {
    return With([](State& s) { return s.nReleases; });
  }
  int ReturnsToKernel() {
    return With([](State& s) { return s.nReturnsToKernel; });
  }
  bool IsClaimed() {
    return With([](State& s) { return s.bClaimed; });
  }
  // Every command packet as sent, in order.
  std::vector<Bytes> Commands() {
    return With([](State& s) { return s.arCommands; });
  }
  Bytes ReadMemory(uint32_t nAddress, size_t nCount) {
    return With([&](State& s) {
      Bytes bytes(nCount);
      s.model.Core().memory.Read(nAddress, bytes.data(), nCount);
      return bytes;
    });
  }
  std::vector<uint32_t> Launches() {
    return With([](State& s) { return s.model.Core().arLaunches; });
  }
  // Blocks until nReads reads wait at the same time (so both receive threads are in a read);
  // false at the deadline.
  bool WaitUntilReading(int nReads, uint32_t nTimeoutMs) {
    std::unique_lock<std::mutex> lock(m_pState->mutex);
    return m_pState->wake.wait_for(lock, std::chrono::milliseconds(nTimeoutMs),
                                   [&] { return m_pState->nReadsWaiting >= nReads; });
  }

 private:
  static constexpr uint8_t kCommandIndicator = 0x01;
  static constexpr uint8_t kAclIndicator = 0x02;
  static constexpr uint8_t kEventIndicator = 0x04;

  struct Chunk {
    Clock::time_point due;
    Bytes bytes;
  };

  struct State {
    explicit State(const ChipModelOptions& options)
        : model(options, [this](const ChipEmission& emission) { Schedule(emission); }) {}

    std::deque<Chunk>& PipeOf(UsbInPipe ePipe) { return ePipe == UsbInPipe::kEvents ? events : acl; }
    bool IsUnplugged(Clock::time_point now) const { return unplugAt && *unplugAt <= now; }

    // Called by the model while a command is carried out (the mutex is held): each emission
    // starts its delay once the one before it is due.
    void Schedule(const ChipEmission& emission) {
      const Clock::time_point start = std::max(Clock::now(), lastDue);
      lastDue = start + std::chrono::milliseconds(emission.nDelayMs);
      if (emission.eKind == ChipEmission::Kind::kUnplug) {
        unplugAt = lastDue;
      } else if (emission.eKind == ChipEmission::Kind::kBytes && !emission.arBytes.empty()) {
        const uint8_t nType = emission.arBytes.front();
        const bool bTyped = nType == kEventIndicator || nType == kAclIndicator;
        std::deque<Chunk>& pipe = nType == kAclIndicator ? acl : events;
        pipe.push_back(Chunk{lastDue, Bytes(emission.arBytes.begin() + (bTyped ? 1 : 0), emission.arBytes.end())});
      }
      // A line rate means nothing on USB.
    }

    std::unique_ptr<CUsbDevice> Open(const std::shared_ptr<State>& pSelf, uint32_t nIndex);

    std::mutex mutex;
    std::condition_variable wake;
    CChipModel model;
    std::deque<Chunk> events;
    std::deque<Chunk> acl;
    Clock::time_point lastDue;
    std::optional<Clock::time_point> unplugAt;
    FailingStep eFailingStep = FailingStep::kNone;
    uint32_t nDeviceNumber = 0;
    std::vector<uint32_t> arOpenedNumbers;
    std::vector<Bytes> arCommands;
    int nOpens = 0;
    int nClaims = 0;
    int nReleases = 0;
    int nReturnsToKernel = 0;
    int nReadsWaiting = 0;
    bool bClaimed = false;
  };

  class CDevice : public CUsbDevice {
   public:
    explicit CDevice(std::shared_ptr<State> pState) : m_pState(std::move(pState)) {}
    ~CDevice() override {
      std::lock_guard<std::mutex> lock(m_pState->mutex);
      if (m_bHoldsClaim) m_pState->bClaimed = false;  // closing drops the claim
    }

    bool Claim() override {
      std::lock_guard<std::mutex> lock(m_pState->mutex);
      if (m_pState->eFailingStep == FailingStep::kClaim || m_pState->bClaimed) return false;
      m_pState->bClaimed = m_bHoldsClaim = true;
      ++m_pState->nClaims;
      return true;
    }
    void Release(bool bReturnToKernel) override {
      std::lock_guard<std::mutex> lock(m_pState->mutex);
      if (m_bHoldsClaim) {
        m_pState->bClaimed = m_bHoldsClaim = false;
        ++m_pState->nReleases;
      }
      m_pState->nReturnsToKernel += bReturnToKernel ? 1 : 0;
    }
    UsbIoResult SendCommand(const uint8_t* pBytes, size_t nCount) override {
      std::lock_guard<std::mutex> lock(m_pState->mutex);
      if (m_pState->IsUnplugged(Clock::now())) return UsbIoResult::kGone;
      if (m_pState->eFailingStep == FailingStep::kSend) return UsbIoResult::kFailed;
      m_pState->arCommands.emplace_back(pBytes, pBytes + nCount);
      // An empty command is no packet; the chip would discard it.
      if (nCount > 0) {
        const uint8_t nIndicator = kCommandIndicator;
        m_pState->model.Receive(&nIndicator, 1);
        m_pState->model.Receive(pBytes, nCount);
        m_pState->wake.notify_all();
      }
      return UsbIoResult::kOk;
    }
    UsbIoResult Read(UsbInPipe ePipe, uint8_t* pDest, size_t nMax, size_t& nCount, uint32_t nTimeoutMs) override {
      nCount = 0;
      std::unique_lock<std::mutex> lock(m_pState->mutex);
      State& s = *m_pState;
      std::deque<Chunk>& pipe = s.PipeOf(ePipe);
      const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
      ++s.nReadsWaiting;
      s.wake.notify_all();  // for WaitUntilReading
      UsbIoResult result = UsbIoResult::kTimeout;
      for (;;) {
        const Clock::time_point now = Clock::now();
        // Bytes that arrived before an unplug are still handed over.
        if (!pipe.empty() && pipe.front().due <= now && (!s.unplugAt || pipe.front().due <= *s.unplugAt)) {
          Bytes& front = pipe.front().bytes;
          nCount = std::min(nMax, front.size());
          std::copy(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(nCount), pDest);
          front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(nCount));
          if (front.empty()) pipe.pop_front();
          result = UsbIoResult::kOk;
          break;
        }
        if (s.IsUnplugged(now)) {
          result = UsbIoResult::kGone;
          break;
        }
        if (now >= deadline) break;
        Clock::time_point until = deadline;
        if (!pipe.empty()) until = std::min(until, pipe.front().due);
        if (s.unplugAt) until = std::min(until, std::max(now, *s.unplugAt));
        s.wake.wait_until(lock, until);
      }
      --s.nReadsWaiting;
      return result;
    }

   private:
    std::shared_ptr<State> m_pState;
    bool m_bHoldsClaim = false;  // guarded by the state's mutex
  };

  std::shared_ptr<State> m_pState;
};

inline std::unique_ptr<CUsbDevice> CFakeUsbController::State::Open(const std::shared_ptr<State>& pSelf,
                                                                   uint32_t nIndex) {
  std::lock_guard<std::mutex> lock(mutex);
  arOpenedNumbers.push_back(nIndex);
  if (nIndex != nDeviceNumber || eFailingStep == FailingStep::kOpen || IsUnplugged(Clock::now())) {
    return nullptr;
  }
  ++nOpens;
  return std::make_unique<CDevice>(pSelf);
}
