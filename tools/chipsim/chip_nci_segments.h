// Joins an NCI command sent in segments: every segment but the last has the packet boundary
// flag (bit 4 of the first header byte) set; the payloads, joined, are the command's payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chipsim/host_packet.h"

enum class NciSegmentResult {
  kHeld,       // a segment was kept; the command is not complete yet
  kWhole,      // the command is complete
  kOversized,  // the command is complete but its payload outgrew the limit and was dropped
};

class CNciSegmentJoiner {
 public:
  // More than any command the chip takes; bounds what a host can make the chip hold.
  static constexpr size_t kMaxPayloadBytes = 64 * 1024;

  // Takes one NCI command packet (kNciIndicated or kNciPlain, as the reassembler delivers it).
  // kWhole: message is the whole command, framed as its last packet (indicator and header
  // bytes) followed by all payloads joined; its length byte is the last packet's, so callers
  // take the payload from the bytes, not from that byte. A packet without the flag and with no
  // segments before it comes back unchanged. kOversized: message is the last packet's framing
  // and header alone; nothing beyond the limit was kept. A packet of another command or framing
  // abandons an unfinished command, which then gets no answer.
  NciSegmentResult Take(const HostPacket& packet, HostPacket& message);

  // Unfinished commands dropped because another command came in between.
  uint32_t AbandonedCommands() const { return m_nAbandoned; }

 private:
  void Reset();

  bool m_bOpen = false;
  HostPacketKind m_eKind = HostPacketKind::kDiscarded;
  uint32_t m_nKey = 0;
  std::vector<uint8_t> m_arPayload;
  bool m_bOversized = false;
  uint32_t m_nAbandoned = 0;
};
