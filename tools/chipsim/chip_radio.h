// The radio side of the virtual chip, as the test tool sees it: local name, device address, the
// LE test modes, the carrier, advertising, and one LE connection with a peer that streams data
// to an advertising chip and takes data from a connecting one.
#pragma once

#include <array>
#include <cstdint>

// How an advertising chip tells its host that the peer connected: its own vendor event, or the
// standard LE Connection Complete or LE Enhanced Connection Complete of any controller.
enum class ConnectionAnnouncement { kVendor, kLeConnectionComplete, kLeEnhancedConnectionComplete };

// How the chip and its imagined peer behave; set from the command line.
struct ChipRadioSettings {
  uint16_t nLeTestPackets = 1000;  // packets LE Test End reports after a receiver test
  uint16_t nLeAclLength = 251;     // LE Read Buffer Size: data bytes per LE ACL packet
  uint8_t nLeAclCount = 8;         // LE Read Buffer Size: LE ACL packets the chip buffers
  bool bPeer = true;               // a peer connects to advertising and accepts connections
  ConnectionAnnouncement eAnnouncement = ConnectionAnnouncement::kVendor;
  // The data the peer streams once connected to an advertising chip: packets of the connection,
  // their payload bytes, and the time between packets.
  uint32_t nStreamPackets = 20;
  uint32_t nStreamBytes = 200;
  uint32_t nStreamIntervalMs = 10;
  // Number Of Completed Packets is reported for this many host ACL packets, then never again.
  uint32_t nCompletedLimit = 0xFFFFFFFF;
};

enum class LeTestMode { kNone, kReceiver, kTransmitter };

struct ChipRadio {
  // The handle every connection gets.
  static constexpr uint16_t kConnectionHandle = 0x0040;
  static constexpr size_t kLocalNameBytes = 248;
  static constexpr size_t kBdAddrBytes = 6;

  ChipRadioSettings settings;
  std::array<uint8_t, kLocalNameBytes> arLocalName{{'c', 'h', 'i', 'p', 's', 'i', 'm'}};
  // As on the wire: least significant byte first.
  std::array<uint8_t, kBdAddrBytes> arBdAddr{{0x66, 0x55, 0x44, 0x33, 0x22, 0x11}};
  LeTestMode eLeTest = LeTestMode::kNone;
  bool bCarrierOn = false;
  uint8_t nCarrierChannel = 0;  // MHz above 2400
  uint8_t nCarrierMode = 0;
  int8_t nCarrierPower = 0;  // dBm
  bool bAdvertising = false;
  bool bConnected = false;
  uint8_t nTxPhy = 1;  // 1 = LE 1M, 2 = LE 2M
  uint8_t nRxPhy = 1;
  uint32_t nHostAclPackets = 0;  // host ACL packets taken for the connection
  uint32_t nCompletedReported = 0;
};
