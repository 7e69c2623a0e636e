// The NCI packets of the secure patch download besides the records themselves: the secure-mode
// command, the replies a record must get and the B4 reset notification, in either framing.
#pragma once

#include <cstdint>
#include <vector>

enum class SecurePatchPacket {
  kSetSecureModeDisable,  // SET_SECURE_MODE_CMD with mode 0
  kSetSecureModeResponse,
  kPatchResponse,
  kSignatureResponse,  // the response followed by the signature notification
  kResetNotification,
};

// The packet's bytes: with prefixed framing every packet starts with 0x10; with plain framing
// that byte is left out (the one in front of the signature notification stays).
std::vector<uint8_t> SecurePatchPacketBytes(SecurePatchPacket ePacket, bool bPlainFraming);
