// The virtual chip, protocol apart from I/O: host bytes go in through Receive (any split), and
// everything the chip sends comes out through the emission sink, tagged with the delay the I/O
// wrapper is to keep. It owns no file descriptor and reads no clock, so tests drive it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "chipsim/chip_commands.h"
#include "chipsim/chip_nci_segments.h"
#include "chipsim/host_packet.h"

// Faults to inject. Counts ("the Nth") start at 1 and count commands of that key; 0 means every.
struct ChipFaults {
  struct DropReply {
    uint32_t nKey = 0;
    uint32_t nNth = 0;
  };
  struct ForceStatus {  // answer with nStatus instead of carrying the command out
    uint32_t nKey = 0;
    uint8_t nStatus = 0;
    uint32_t nNth = 0;
  };
  struct CorruptReply {  // flip bit 0 of the last return byte (a name that comes back changed)
    uint32_t nKey = 0;
    uint32_t nNth = 0;
  };
  std::vector<DropReply> arDrops;
  std::vector<ForceStatus> arStatuses;
  std::vector<CorruptReply> arCorruptions;
  uint32_t nNoiseBytes = 0;            // noise bytes sent before each reply
  std::optional<uint32_t> nNoiseKey;   // only before replies to this key
  uint32_t nFlipAfterWrite = 0;        // after the Nth Write RAM flip bit 0 of its first byte
  uint32_t nDelayMs = 0;               // replies held back this long
  std::optional<uint32_t> nDelayKey;   // only replies to this key
  uint32_t nEraseProgressSeconds = 0;  // Chip Erase: a progress event a second for this long
  uint32_t nUnplugAfter = 0;           // unplug after answering this many commands (0 = never)
};

struct ChipModelOptions {
  uint32_t nLineRate = 115200;  // the rate the chip's UART starts at
  ChipFaults faults;
  ChipRadioSettings radio;
  ChipPatchSettings patch;
};

// One thing the chip sends, in order. The wrapper starts it nDelayMs after both the previous
// emission has left and the command that caused it has arrived.
struct ChipEmission {
  enum class Kind {
    kBytes,     // arBytes go on the line
    kLineRate,  // from here on the line runs at nLineRate
    kUnplug,    // the chip is gone: close the line
  };
  Kind eKind = Kind::kBytes;
  std::vector<uint8_t> arBytes;
  uint32_t nDelayMs = 0;
  uint32_t nLineRate = 0;
};

using ChipEmissionSink = std::function<void(const ChipEmission&)>;

class CChipModel {
 public:
  // Bytes of one erase progress event (UART indicator, vendor event FF, length 1, CE).
  static constexpr uint8_t kEraseProgressEvent[4] = {0x04, 0xFF, 0x01, 0xCE};
  static constexpr uint32_t kEraseProgressIntervalMs = 1000;

  CChipModel(const ChipModelOptions& options, ChipEmissionSink sink);

  // Takes host bytes in any split; each whole command is carried out at once and its reply
  // emitted before Receive returns, followed by what the chip sends unasked because of it
  // (events, streamed data), each with its delay. After an unplug everything is ignored.
  void Receive(const uint8_t* pBytes, size_t nCount);
  // Called with every packet received (discarded runs included), before it is carried out;
  // NCI command segments one by one, as they arrive.
  void SetPacketObserver(HostPacketHandler observer) { m_observer = std::move(observer); }

  const ChipCore& Core() const { return m_core; }
  uint32_t LineRate() const { return m_nLineRate; }
  uint32_t CommandsHandled() const { return m_nCommands; }
  const CNciSegmentJoiner& NciSegments() const { return m_segments; }
  bool IsUnplugged() const { return m_bUnplugged; }

 private:
  void HandlePacket(const HostPacket& packet);
  void HandleNciCommand(const HostPacket& packet);
  // bOversized: the command's payload was too long to keep; it is answered with a failure
  // status without being carried out.
  void HandleCommand(uint32_t nKey, const HostPacket& packet, size_t nParamOffset, bool bOversized = false);
  CommandOutcome Execute(uint32_t nKey, uint32_t nNth, const uint8_t* pParams, size_t nParams);
  void EmitReply(uint32_t nKey, uint32_t nNth, const HostPacket& packet, const CommandOutcome& outcome);
  std::vector<uint8_t> FrameReply(uint32_t nKey, const HostPacket& packet, const CommandOutcome& outcome) const;
  void EmitBytes(std::vector<uint8_t> arBytes, uint32_t nDelayMs);
  void EmitScheduled(const ChipScheduledOutputs& arOutputs, bool bPlainNci = false);

  ChipFaults m_faults;
  ChipEmissionSink m_sink;
  HostPacketHandler m_observer;
  CHostPacketReassembler m_reassembler;
  CNciSegmentJoiner m_segments;
  ChipCore m_core;
  uint32_t m_nLineRate;
  std::map<uint32_t, uint32_t> m_mapKeyCounts;  // commands seen per key
  uint32_t m_nCommands = 0;
  uint32_t m_nWrites = 0;
  uint32_t m_nNoiseState = 1;  // noise generator, so runs are repeatable
  bool m_bUnplugged = false;
};
