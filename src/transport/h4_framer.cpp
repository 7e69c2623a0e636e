#include "transport/h4_framer.h"

#include <algorithm>
#include <cstdint>

#include "formats/byte_fields.h"

namespace {

constexpr size_t kNotAPacket = SIZE_MAX;

// Header bytes behind the type byte, and where the payload length stands in them.
struct HeaderForm {
  size_t nHeaderBytes;
  size_t nLengthAt;
  bool bTwoByteLength;
};

bool HeaderFormOf(HciPacketKind eKind, HeaderForm& form) {
  switch (eKind) {
    case HciPacketKind::kCommand:  // opcode (2), length (1)
      form = {3, 2, false};
      return true;
    case HciPacketKind::kAclData:  // handle and flags (2), length (2)
      form = {4, 2, true};
      return true;
    case HciPacketKind::kScoData:  // handle and flags (2), length (1)
      form = {3, 2, false};
      return true;
    case HciPacketKind::kEvent:  // event code (1), length (1)
      form = {2, 1, false};
      return true;
    case HciPacketKind::kUnframed:
      return false;
  }
  return false;
}

}  // namespace

CH4Framer::CH4Framer(FramedBytesSink sink)
    : m_sink(std::move(sink)), m_bTypeByte(true), m_eFixedKind(HciPacketKind::kUnframed) {}

CH4Framer::CH4Framer(FramedBytesSink sink, HciPacketKind eKind)
    : m_sink(std::move(sink)), m_bTypeByte(false), m_eFixedKind(eKind) {}

void CH4Framer::Feed(const uint8_t* pBytes, size_t nCount) {
  if (pBytes == nullptr) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  // Taken in portions that fit beside what is held: Parse leaves less than one largest packet,
  // so each portion is at least one byte and the held bytes never pass their bound.
  while (nCount > 0) {
    const size_t nPortion = std::min(nCount, kMaxHeldBytes - m_arHeld.size());
    m_arHeld.insert(m_arHeld.end(), pBytes, pBytes + nPortion);
    pBytes += nPortion;
    nCount -= nPortion;
    Parse();
  }
}

void CH4Framer::Flush() {
  std::lock_guard<std::mutex> lock(m_mutex);
  AddUnframed(m_arHeld.data(), m_arHeld.size());
  m_arHeld.clear();
  FlushUnframed();
}

size_t CH4Framer::PacketLength(const uint8_t* pBytes, size_t nCount, HciPacketKind& eKind) const {
  const size_t nTypeBytes = m_bTypeByte ? 1 : 0;
  eKind = m_bTypeByte ? static_cast<HciPacketKind>(pBytes[0]) : m_eFixedKind;
  HeaderForm form{};
  if (!HeaderFormOf(eKind, form)) return kNotAPacket;
  if (nCount < nTypeBytes + form.nHeaderBytes) return 0;
  const uint8_t* pHeader = pBytes + nTypeBytes;
  size_t nPayload = pHeader[form.nLengthAt];
  if (form.bTwoByteLength) {
    uint16_t nLength = 0;
    if (!ReadUint16LE(pHeader, form.nHeaderBytes, form.nLengthAt, nLength)) return kNotAPacket;
    nPayload = nLength;
  }
  if (nPayload > kMaxPayloadBytes) return kNotAPacket;
  return nTypeBytes + form.nHeaderBytes + nPayload;
}

void CH4Framer::Parse() {
  size_t nAt = 0;  // the held bytes before this are handed out; they go in one erase at the end
  while (nAt < m_arHeld.size()) {
    const uint8_t* pFront = m_arHeld.data() + nAt;
    const size_t nLeft = m_arHeld.size() - nAt;
    HciPacketKind eKind = HciPacketKind::kUnframed;
    const size_t nLength = PacketLength(pFront, nLeft, eKind);
    if (nLength == kNotAPacket) {
      // One byte at a time, so a real packet right behind the noise is still found.
      AddUnframed(pFront, 1);
      nAt += 1;
    } else if (nLength == 0 || nLeft < nLength) {
      break;  // the rest of the packet is still to come
    } else {
      FlushUnframed();
      m_sink(eKind, pFront, nLength);
      nAt += nLength;
    }
  }
  m_arHeld.erase(m_arHeld.begin(), m_arHeld.begin() + static_cast<std::ptrdiff_t>(nAt));
}

void CH4Framer::AddUnframed(const uint8_t* pBytes, size_t nCount) {
  while (nCount > 0) {
    const size_t nPortion = std::min(nCount, kMaxUnframedRun - m_arUnframed.size());
    m_arUnframed.insert(m_arUnframed.end(), pBytes, pBytes + nPortion);
    pBytes += nPortion;
    nCount -= nPortion;
    if (m_arUnframed.size() == kMaxUnframedRun) FlushUnframed();
  }
}

void CH4Framer::FlushUnframed() {
  if (m_arUnframed.empty()) return;
  m_sink(HciPacketKind::kUnframed, m_arUnframed.data(), m_arUnframed.size());
  m_arUnframed.clear();
}
