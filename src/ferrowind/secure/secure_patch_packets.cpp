/*
 * Builds the byte sequences of the secure patch download from each packet's plain bytes, putting
 * 0x10 in front for prefixed framing.
 */
#include "ferrowind/secure/secure_patch_packets.h"

namespace {

// The leading byte of a prefixed NCI packet on the line.
constexpr uint8_t kNciPrefix = 0x10;

std::vector<uint8_t> PlainBytes(SecurePatchPacket ePacket) {
  switch (ePacket) {
    case SecurePatchPacket::kSetSecureModeDisable:
      return {0x2F, 0x23, 0x01, 0x00};
    case SecurePatchPacket::kSetSecureModeResponse:
      return {0x4F, 0x23, 0x01, 0x00};
    case SecurePatchPacket::kPatchResponse:
      return {0x4F, 0x2E, 0x01, 0x00};
    case SecurePatchPacket::kSignatureResponse:
      return {0x4F, 0x2E, 0x01, 0x00, kNciPrefix, 0x6F, 0x2E, 0x01, 0x00};
    case SecurePatchPacket::kResetNotification:
      return {0x60, 0x00, 0x02, 0x00, 0x01};
  }
  // Reached only for a value outside the listed cases; the result is then empty, or just 0x10 with
  // prefixed framing.
  return {};
}

}  // namespace

std::vector<uint8_t> SecurePatchPacketBytes(SecurePatchPacket ePacket, bool bPlainFraming) {
  std::vector<uint8_t> arBytes = PlainBytes(ePacket);
  // For example, kPatchResponse with prefixed framing becomes 5 bytes: 0x10, then its four plain
  // bytes.
  if (!bPlainFraming) arBytes.insert(arBytes.begin(), kNciPrefix);
  return arBytes;
}
