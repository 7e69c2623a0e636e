#include "chipsim/chip_nci_segments.h"

#include "chipsim/chip_commands.h"

namespace {

constexpr uint8_t kPacketBoundaryFlag = 0x10;
// Header bytes up to and including the length field, behind the indicator if any.
constexpr size_t kNciHeaderBytes = 3;

size_t HeaderAt(const HostPacket& packet) { return packet.eKind == HostPacketKind::kNciIndicated ? 1 : 0; }

}  // namespace

NciSegmentResult CNciSegmentJoiner::Take(const HostPacket& packet, HostPacket& message) {
  const size_t nHeaderAt = HeaderAt(packet);
  const size_t nPayloadAt = nHeaderAt + kNciHeaderBytes;
  const std::vector<uint8_t>& arBytes = packet.arBytes;
  if (arBytes.size() < nPayloadAt) {
    // The reassembler never delivers this; should it, there is no command to take.
    message = packet;
    return NciSegmentResult::kWhole;
  }
  const uint32_t nKey = NciCommandKey(arBytes[nHeaderAt], arBytes[nHeaderAt + 1]);
  if (m_bOpen && (nKey != m_nKey || packet.eKind != m_eKind)) {
    ++m_nAbandoned;
    Reset();
  }
  const bool bMore = (arBytes[nHeaderAt] & kPacketBoundaryFlag) != 0;
  if (!m_bOpen && !bMore) {
    message = packet;
    return NciSegmentResult::kWhole;
  }
  m_bOpen = true;
  m_eKind = packet.eKind;
  m_nKey = nKey;
  const size_t nPayload = arBytes.size() - nPayloadAt;
  if (!m_bOversized && m_arPayload.size() + nPayload > kMaxPayloadBytes) {
    // Drop what was held at once and swallow the rest, so the host cannot grow our memory.
    m_bOversized = true;
    std::vector<uint8_t>().swap(m_arPayload);
  }
  if (!m_bOversized) {
    m_arPayload.insert(m_arPayload.end(), arBytes.begin() + static_cast<std::ptrdiff_t>(nPayloadAt), arBytes.end());
  }
  if (bMore) {
    return NciSegmentResult::kHeld;
  }
  message.eKind = packet.eKind;
  message.arBytes.assign(arBytes.begin(), arBytes.begin() + static_cast<std::ptrdiff_t>(nPayloadAt));
  const bool bOversized = m_bOversized;
  if (!bOversized) {
    message.arBytes.insert(message.arBytes.end(), m_arPayload.begin(), m_arPayload.end());
  }
  Reset();
  return bOversized ? NciSegmentResult::kOversized : NciSegmentResult::kWhole;
}

void CNciSegmentJoiner::Reset() {
  m_bOpen = false;
  m_eKind = HostPacketKind::kDiscarded;
  m_nKey = 0;
  std::vector<uint8_t>().swap(m_arPayload);
  m_bOversized = false;
}
