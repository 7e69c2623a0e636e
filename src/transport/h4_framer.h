// Cuts a stream of received HCI bytes into packets by their type and length fields, so that a
// capture holds one record per packet whatever chunks the bytes came in. Bytes that form no
// packet (noise, a packet cut short) are handed out too, as unframed runs: nothing is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// The kinds of HCI packet by their H4 type byte, and bytes that belong to no packet.
enum class HciPacketKind : uint8_t {
  kCommand = 0x01,
  kAclData = 0x02,
  kScoData = 0x03,
  kEvent = 0x04,
  kUnframed = 0xFF,
};

// Told each packet or unframed run, in stream order.
using FramedBytesSink = std::function<void(HciPacketKind eKind, const uint8_t* pBytes, size_t nCount)>;

// Feed and Flush may be called from any thread; the sink is called under the framer's lock, so
// it must not call back into the framer.
class CH4Framer {
 public:
  // A packet announcing more payload than this is taken as noise: no controller sends one, and
  // waiting for it would hold back every packet behind it.
  static constexpr size_t kMaxPayloadBytes = 4096;
  // Unframed bytes are handed out in runs of at most this many, so noise is never held long.
  static constexpr size_t kMaxUnframedRun = 1024;

  // The UART stream: every packet begins with its type byte 01 to 04 and is handed out with it.
  explicit CH4Framer(FramedBytesSink sink);
  // One USB pipe: every packet is of eKind and has no type byte.
  CH4Framer(FramedBytesSink sink, HciPacketKind eKind);

  void Feed(const uint8_t* pBytes, size_t nCount);
  // Hands out what is held (an unframed run, a packet still incomplete) as unframed runs: for
  // when no more bytes of this stream will come (disconnect, reconnect).
  void Flush();

 private:
  // Holds at most one whole packet of the largest size while it waits for its end.
  static constexpr size_t kMaxHeldBytes = 1 + 4 + kMaxPayloadBytes;

  // Hands out every whole packet and unframed byte at the front of the held bytes.
  void Parse();
  // The length of the packet that the nCount bytes begin with: 0 while its header is not
  // complete, SIZE_MAX when they cannot begin a packet.
  size_t PacketLength(const uint8_t* pBytes, size_t nCount, HciPacketKind& eKind) const;
  void AddUnframed(const uint8_t* pBytes, size_t nCount);
  void FlushUnframed();

  FramedBytesSink m_sink;
  const bool m_bTypeByte;
  const HciPacketKind m_eFixedKind;
  std::mutex m_mutex;
  std::vector<uint8_t> m_arHeld;
  std::vector<uint8_t> m_arUnframed;
};
