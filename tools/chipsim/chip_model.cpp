/*
 * Simulates the chip's command side. Bytes from the host are reassembled into packets and
 * dispatched by kind. Each command is counted per key, run through the command table against the
 * shared m_core, and answered through the emission sink together with its follow-up events. Faults
 * taken from the options can force a status, corrupt, drop or delay a reply, put noise or
 * erase-progress events before it, flip a memory bit after a chosen write, and unplug the chip
 * after a chosen number of commands. After the unplug, all input is ignored.
 */
#include "chipsim/chip_model.h"

#include "chipsim/chip_le_link.h"
#include "chipsim/chip_patch_commands.h"
#include "formats/byte_fields.h"

namespace {

constexpr uint8_t kIndicatorEvent = 0x04;
constexpr uint8_t kIndicatorNci = 0x10;
constexpr uint8_t kEventCommandComplete = 0x0E;
constexpr uint8_t kEventCommandStatus = 0x0F;
// A Command Status carries status, num-packets and opcode.
constexpr uint8_t kCommandStatusLength = 4;
// The chip always allows one more command packet.
constexpr uint8_t kNumCommandPackets = 0x01;
// Command Complete parameters before the return parameters: num-packets, opcode, status.
constexpr size_t kCommandCompleteFixedBytes = 4;
// NCI response payload before the return parameters: status.
constexpr size_t kNciResponseFixedBytes = 1;
// Both length fields are one byte.
constexpr size_t kMaxParameterBytes = 255;
// NCI message types in bits 7-5 of the first header byte.
constexpr uint8_t kNciMessageTypeShift = 5;
constexpr uint8_t kNciMessageTypeCommand = 1;
constexpr uint8_t kNciResponseHeader = 0x40;  // message type 010
constexpr uint8_t kNciGidMask = 0x0F;
constexpr uint8_t kNciOidMask = 0x3F;
// Noise bytes stay within 0x80..0xFD: no expected reply, event or NCI header starts there, so
// noise delays a reply but never imitates one.
constexpr uint8_t kNoiseLowest = 0x80;
constexpr uint8_t kNoiseRange = 0x7E;

// A fault with nth 0 hits every command with its key; otherwise it hits only that occurrence,
// counted from 1. For example, nFaultNth 2 matches only the second command with the key.
bool Matches(uint32_t nKey, uint32_t nNth, uint32_t nFaultKey, uint32_t nFaultNth) {
  return nKey == nFaultKey && (nFaultNth == 0 || nFaultNth == nNth);
}

}  // namespace

CChipModel::CChipModel(const ChipModelOptions& options, ChipEmissionSink sink)
    : m_faults(options.faults), m_sink(std::move(sink)), m_nLineRate(options.nLineRate) {
  m_core.radio.settings = options.radio;
  m_core.patches.settings = options.patch;
}

void CChipModel::Receive(const uint8_t* pBytes, size_t nCount) {
  if (m_bUnplugged) {
    return;
  }
  m_reassembler.Feed(pBytes, nCount, [this](const HostPacket& packet) { HandlePacket(packet); });
}

void CChipModel::HandlePacket(const HostPacket& packet) {
  // Checked again because a command earlier in the same chunk can unplug the chip while Feed is
  // still handing over the packets that follow it.
  if (m_bUnplugged) {
    return;
  }
  if (m_observer) {
    m_observer(packet);
  }
  const std::vector<uint8_t>& arBytes = packet.arBytes;
  switch (packet.eKind) {
    case HostPacketKind::kHciCommand:
      // The opcode is read little-endian from bytes 1 and 2; the parameters start at byte 4, after
      // the length byte.
      HandleCommand(ReadUint16LE(arBytes.data() + 1), packet, 4);
      return;
    case HostPacketKind::kNciIndicated:
      // Only NCI commands are answered; data packets from the host need no reply.
      if ((arBytes[1] >> kNciMessageTypeShift) == kNciMessageTypeCommand) {
        HandleNciCommand(packet);
      }
      return;
    case HostPacketKind::kNciPlain:
      HandleNciCommand(packet);
      return;
    case HostPacketKind::kAclData:
      // Any Number Of Completed Packets reports for host ACL data go out at once, with no command
      // reply around them.
      EmitScheduled(ReceiveHostAclData(m_core, arBytes));
      return;
    case HostPacketKind::kDiscarded:
      return;
  }
}

void CChipModel::HandleNciCommand(const HostPacket& packet) {
  // A command sent in segments counts, and is answered, once: when its last segment is in.
  HostPacket message;
  const NciSegmentResult eResult = m_segments.Take(packet, message);
  if (eResult == NciSegmentResult::kHeld) {
    return;
  }
  // Indicated NCI messages carry a leading indicator byte, so the two header bytes shift by one;
  // the parameters follow the three-byte header.
  const size_t nHeaderAt = message.eKind == HostPacketKind::kNciIndicated ? 1 : 0;
  HandleCommand(NciCommandKey(message.arBytes[nHeaderAt], message.arBytes[nHeaderAt + 1]), message, nHeaderAt + 3,
                eResult == NciSegmentResult::kOversized);
}

void CChipModel::HandleCommand(uint32_t nKey, const HostPacket& packet, size_t nParamOffset, bool bOversized) {
  // The count is taken before execution, so the first command with a key has nNth 1, the same
  // numbering the faults use.
  const uint32_t nNth = ++m_mapKeyCounts[nKey];
  ++m_nCommands;
  CommandOutcome outcome;
  // An oversized segmented command never reaches its handler; only the size-exceeded status is
  // reported.
  if (bOversized) {
    outcome.nStatus = kNciStatusMessageSizeExceeded;
  } else {
    outcome = Execute(nKey, nNth, packet.arBytes.data() + nParamOffset, packet.arBytes.size() - nParamOffset);
  }
  for (const ChipFaults::CorruptReply& fault : m_faults.arCorruptions) {
    // Only the last return byte is touched, and only when there is one. Two matching faults flip
    // the bit twice and cancel each other out.
    if (Matches(nKey, nNth, fault.nKey, fault.nNth) && !outcome.arReturn.empty()) {
      outcome.arReturn.back() ^= 0x01;
    }
  }
  // m_nWrites advances only for commands that wrote memory. The flip lands after the handler has
  // stored its data and before the reply goes out.
  if (outcome.bWroteMemory && ++m_nWrites == m_faults.nFlipAfterWrite) {
    m_core.memory.FlipBit(outcome.nWriteAddress);
  }
  EmitReply(nKey, nNth, packet, outcome);
  // A new line rate is announced only after the reply, so the reply itself still goes out at the
  // old rate.
  if (outcome.nStatus == kHciStatusSuccess && outcome.nNewLineRate != 0) {
    m_nLineRate = outcome.nNewLineRate;
    ChipEmission emission;
    emission.eKind = ChipEmission::Kind::kLineRate;
    emission.nLineRate = m_nLineRate;
    m_sink(emission);
  }
  // Zero disables the unplug. Otherwise this command's reply and follow-ups have already gone out
  // before the chip goes silent.
  if (m_faults.nUnplugAfter != 0 && m_nCommands == m_faults.nUnplugAfter) {
    m_bUnplugged = true;
    ChipEmission emission;
    emission.eKind = ChipEmission::Kind::kUnplug;
    m_sink(emission);
  }
}

CommandOutcome CChipModel::Execute(uint32_t nKey, uint32_t nNth, const uint8_t* pParams, size_t nParams) {
  CommandOutcome outcome;
  // A failing chip answers with the status and leaves its state alone.
  for (const ChipFaults::ForceStatus& fault : m_faults.arStatuses) {
    if (Matches(nKey, nNth, fault.nKey, fault.nNth)) {
      outcome.nStatus = fault.nStatus;
      return outcome;
    }
  }
  const ChipCommand* pCommand = FindChipCommand(nKey);
  if (pCommand == nullptr) {
    outcome.nStatus = kHciStatusUnknownCommand;
    return outcome;
  }
  return pCommand->pHandler(m_core, pParams, nParams);
}

void CChipModel::EmitReply(uint32_t nKey, uint32_t nNth, const HostPacket& packet, const CommandOutcome& outcome) {
  // With no delay key set, the delay applies to every command; with one set, only to that key.
  const bool bDelay = !m_faults.nDelayKey || *m_faults.nDelayKey == nKey;
  uint32_t nDelayMs = bDelay ? m_faults.nDelayMs : 0;
  // With 3 progress seconds, the first event waits the fault delay, the next two wait
  // kEraseProgressIntervalMs each, and whatever follows (noise or the reply) waits one more
  // interval.
  if (outcome.bErase && outcome.nStatus == kHciStatusSuccess) {
    for (uint32_t i = 0; i < m_faults.nEraseProgressSeconds; ++i) {
      EmitBytes({std::begin(kEraseProgressEvent), std::end(kEraseProgressEvent)}, nDelayMs);
      nDelayMs = kEraseProgressIntervalMs;
    }
  }
  if (m_faults.nNoiseBytes > 0 && (!m_faults.nNoiseKey || *m_faults.nNoiseKey == nKey)) {
    std::vector<uint8_t> arNoise(m_faults.nNoiseBytes);
    for (uint8_t& nByte : arNoise) {
      // A linear congruential step whose state persists across replies, so each burst of noise
      // differs. 0x80 + x % 0x7E stays between 0x80 and 0xFD.
      m_nNoiseState = m_nNoiseState * 1103515245u + 12345u;
      nByte = static_cast<uint8_t>(kNoiseLowest + (m_nNoiseState >> 16) % kNoiseRange);
    }
    EmitBytes(std::move(arNoise), nDelayMs);
    // The delay is spent on the noise, so the reply follows right after it.
    nDelayMs = 0;
  }
  bool bDropped = false;
  for (const ChipFaults::DropReply& fault : m_faults.arDrops) {
    // A dropped reply still lets the follow-up events below go out.
    bDropped = bDropped || Matches(nKey, nNth, fault.nKey, fault.nNth);
  }
  if (!bDropped) {
    EmitBytes(FrameReply(nKey, packet, outcome), nDelayMs);
  }
  EmitScheduled(outcome.arFollowUps, packet.eKind == HostPacketKind::kNciPlain);
}

std::vector<uint8_t> CChipModel::FrameReply(uint32_t nKey, const HostPacket& packet,
                                            const CommandOutcome& outcome) const {
  const bool bHci = packet.eKind == HostPacketKind::kHciCommand;
  const size_t nFixedBytes = bHci ? kCommandCompleteFixedBytes : kNciResponseFixedBytes;
  uint8_t nStatus = outcome.nStatus;
  // Return parameters are sent only on success; a failure sends the fixed part alone.
  size_t nReturnBytes = nStatus == kHciStatusSuccess ? outcome.arReturn.size() : 0;
  // For HCI, 4 fixed bytes plus 252 return bytes gives 256, which does not fit the length byte, so
  // the reply becomes a bare invalid-parameters status.
  if (nFixedBytes + nReturnBytes > kMaxParameterBytes) {
    // A handler never returns this much; should one, the length byte must not wrap.
    nStatus = kHciStatusInvalidParameters;
    nReturnBytes = 0;
  }
  const uint8_t nLength = static_cast<uint8_t>(nFixedBytes + nReturnBytes);
  std::vector<uint8_t> arReply;
  const ChipCommand* pCommand = FindChipCommand(nKey);
  // Commands answered by Command Status send no return parameters here; their results come in
  // follow-up events.
  if (bHci && pCommand != nullptr && pCommand->eReply == ChipReplyKind::kCommandStatus) {
    // 04 0F 04 status 01 opcode(2): the outcome follows in an event of its own.
    return {kIndicatorEvent,    kEventCommandStatus,  kCommandStatusLength,       nStatus,
            kNumCommandPackets, uint8_t(nKey & 0xFF), uint8_t((nKey >> 8) & 0xFF)};
  }
  if (bHci) {
    // 04 0E length 01 opcode(2) status return-parameters
    arReply = {kIndicatorEvent,      kEventCommandComplete,       nLength, kNumCommandPackets,
               uint8_t(nKey & 0xFF), uint8_t((nKey >> 8) & 0xFF), nStatus};
  } else {
    // [10] 4G OID length status return-parameters: the response mirrors the command's framing.
    const size_t nHeaderAt = packet.eKind == HostPacketKind::kNciIndicated ? 1 : 0;
    if (nHeaderAt == 1) {
      arReply.push_back(kIndicatorNci);
    }
    const uint8_t nGid = packet.arBytes[nHeaderAt] & kNciGidMask;
    // The command's GID is kept and message type 010 is put in the top bits: a header byte of 0x2F
    // becomes 0x4F.
    arReply.push_back(static_cast<uint8_t>(kNciResponseHeader | nGid));
    arReply.push_back(static_cast<uint8_t>(packet.arBytes[nHeaderAt + 1] & kNciOidMask));
    // The NCI length counts the status byte plus the return bytes.
    arReply.push_back(nLength);
    arReply.push_back(nStatus);
  }
  arReply.insert(arReply.end(), outcome.arReturn.begin(),
                 outcome.arReturn.begin() + static_cast<std::ptrdiff_t>(nReturnBytes));
  return arReply;
}

void CChipModel::EmitScheduled(const ChipScheduledOutputs& arOutputs, bool bPlainNci) {
  for (const ChipScheduledOutput& output : arOutputs) {
    std::vector<uint8_t> arBytes = output.arBytes;
    // For a host that sends NCI without indicator bytes, the indicator is stripped from follow-ups
    // marked as command-framed. Other follow-ups, such as HCI events, keep their first byte.
    if (bPlainNci && output.bCommandFraming && !arBytes.empty() && arBytes[0] == kIndicatorNci) {
      arBytes.erase(arBytes.begin());
    }
    EmitBytes(std::move(arBytes), output.nDelayMs);
  }
}

void CChipModel::EmitBytes(std::vector<uint8_t> arBytes, uint32_t nDelayMs) {
  ChipEmission emission;
  emission.arBytes = std::move(arBytes);
  emission.nDelayMs = nDelayMs;
  // The delay travels with the bytes to the sink; the model itself never waits.
  m_sink(emission);
}
