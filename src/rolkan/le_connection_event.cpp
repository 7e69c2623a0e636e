#include "rolkan/le_connection_event.h"

#include "formats/byte_fields.h"
#include "rolkan/hci_exchange.h"

namespace {

// The vendor event: 04 FF 05 55 00 00, handle (2).
constexpr uint8_t kVendorConnectionPrefix[] = {0x04, 0xFF, 0x05, 0x55, 0x00, 0x00};
constexpr size_t kVendorConnectionBytes = 8;
constexpr size_t kVendorHandleAt = 6;
// LE Meta event: 04 3E, length, subevent, status, handle (2), role, ...
constexpr uint8_t kPacketTypeEvent = 0x04;
constexpr uint8_t kEventLeMeta = 0x3E;
constexpr size_t kEventHeaderBytes = 3;
constexpr size_t kSubeventAt = 3;
constexpr size_t kStatusAt = 4;
constexpr size_t kHandleAt = 5;
constexpr uint8_t kStatusSuccess = 0x00;
constexpr uint16_t kHandleMask = 0x0FFF;

struct ConnectionSubevent {
  uint8_t nCode;
  uint8_t nLength;  // parameter length of the event, subevent code included
};

constexpr ConnectionSubevent kConnectionSubevents[] = {
    {0x01, 0x13},  // LE Connection Complete
    {0x0A, 0x1F},  // LE Enhanced Connection Complete
    {0x29, 0x22},  // LE Enhanced Connection Complete, version 2 (advertising and sync handles)
};

std::optional<uint16_t> StandardConnectionHandle(const uint8_t* pEvent, size_t nCount) {
  // Up to the handle before anything is read; the subevent's own length is checked below.
  if (nCount < kHandleAt + 2 || pEvent[0] != kPacketTypeEvent || pEvent[1] != kEventLeMeta ||
      nCount != kEventHeaderBytes + pEvent[2]) {
    return std::nullopt;
  }
  for (const ConnectionSubevent& subevent : kConnectionSubevents) {
    // A longer event of a later version is fine; a shorter one lacks fields it promises.
    if (pEvent[kSubeventAt] == subevent.nCode && pEvent[2] >= subevent.nLength) {
      if (pEvent[kStatusAt] != kStatusSuccess) {
        return std::nullopt;  // the connection failed: advertising goes on
      }
      return static_cast<uint16_t>(ReadUint16LE(pEvent + kHandleAt) & kHandleMask);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint16_t> AnnouncedConnectionHandle(const uint8_t* pEvent, size_t nCount) {
  if (pEvent == nullptr) {
    return std::nullopt;
  }
  if (nCount == kVendorConnectionBytes) {
    if (!ReplyStartsWith(pEvent, nCount, kVendorConnectionPrefix, sizeof kVendorConnectionPrefix)) {
      return std::nullopt;
    }
    return ReadUint16LE(pEvent + kVendorHandleAt);
  }
  return StandardConnectionHandle(pEvent, nCount);
}
