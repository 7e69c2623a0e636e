// Reassembly of the packets a host sends over the UART into whole packets, whatever the split.
// The first byte of a packet tells its kind:
//   01                 HCI command: 01, opcode (2, little-endian), length, parameters
//   02                 HCI ACL data: 02, handle (2), length (2, little-endian), data
//   10                 NCI packet behind its UART indicator: 10, two header bytes, length, payload
//   20..3F             NCI command without indicator (plain framing): two header bytes, length,
//                      payload; the host drops its UART prefix for this framing
//   anything else      not a packet start: the bytes are collected and reported as discarded
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class HostPacketKind { kHciCommand, kAclData, kNciIndicated, kNciPlain, kDiscarded };

struct HostPacket {
  HostPacketKind eKind = HostPacketKind::kDiscarded;
  std::vector<uint8_t> arBytes;  // the whole packet as received, indicator included
};

using HostPacketHandler = std::function<void(const HostPacket&)>;

class CHostPacketReassembler {
 public:
  // Takes host bytes in any split and calls onPacket once per whole packet, in order. Discarded
  // bytes are reported as one packet per run, when a packet start follows them or at the end of
  // the call, so they show in the log near where they came.
  void Feed(const uint8_t* pBytes, size_t nCount, const HostPacketHandler& onPacket);
  // Bytes of an unfinished packet held for the next Feed.
  size_t PendingBytes() const { return m_arPending.size(); }

 private:
  void FlushDiscarded(const HostPacketHandler& onPacket);

  std::vector<uint8_t> m_arPending;    // the packet being assembled
  std::vector<uint8_t> m_arDiscarded;  // a run of bytes that start no packet
};

// "01 03 0C 00": each byte as two upper-case hexadecimal digits, separated by blanks.
std::string FormatHexBytes(const uint8_t* pBytes, size_t nCount);
// One line of the packet log (without line end): the packet's bytes, discarded runs led by
// "DISCARDED ".
std::string FormatPacketLogLine(const HostPacket& packet);
