// Which events tell an advertising chip's host that a peer connected, and with which handle.
#include "rolkan/le_connection_event.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// 04 3E, length, subevent, status, handle 0x0E01 (flag bits set above the 12-bit handle), role 01,
// then zeros up to the length.
Bytes LeMeta(uint8_t nSubevent, uint8_t nLength, uint8_t nStatus = 0x00) {
  Bytes arEvent(3 + nLength, 0x00);
  arEvent[0] = 0x04;
  arEvent[1] = 0x3E;
  arEvent[2] = nLength;
  arEvent[3] = nSubevent;
  arEvent[4] = nStatus;
  arEvent[5] = 0x01;
  arEvent[6] = 0xFE;
  arEvent[7] = 0x01;
  return arEvent;
}

Bytes Cut(Bytes arEvent, size_t nDrop) {
  arEvent.resize(arEvent.size() - nDrop);
  return arEvent;
}

TEST(LeConnectionEvent, TheChipsOwnEventAndEveryStandardConnectionCompleteGiveTheHandle) {
  struct Case {
    const char* szWhat;
    Bytes arEvent;
    std::optional<uint16_t> nHandle;
  };
  const std::vector<Case> kCases = {
      {"vendor event", {0x04, 0xFF, 0x05, 0x55, 0x00, 0x00, 0x40, 0x00}, 0x0040},
      {"LE Connection Complete", LeMeta(0x01, 0x13), 0x0E01},
      {"LE Enhanced Connection Complete", LeMeta(0x0A, 0x1F), 0x0E01},
      {"LE Enhanced Connection Complete v2", LeMeta(0x29, 0x22), 0x0E01},
      {"a longer event of a later version", LeMeta(0x01, 0x15), 0x0E01},
      // No connection.
      {"failed connection", LeMeta(0x01, 0x13, 0x3E), std::nullopt},
      {"failed enhanced connection", LeMeta(0x0A, 0x1F, 0x02), std::nullopt},
      {"another LE subevent", LeMeta(0x07, 0x0B), std::nullopt},
      {"another vendor event", {0x04, 0xFF, 0x05, 0x56, 0x00, 0x00, 0x40, 0x00}, std::nullopt},
      {"vendor event of another length", {0x04, 0xFF, 0x06, 0x55, 0x00, 0x00, 0x40, 0x00, 0x00}, std::nullopt},
      {"ACL data", {0x02, 0x3E, 0x13, 0x01, 0x00, 0x40, 0x00, 0x01}, std::nullopt},
      // Not whole, or shorter than the subevent promises.
      {"cut short", Cut(LeMeta(0x01, 0x13), 1), std::nullopt},
      {"enhanced event cut short", Cut(LeMeta(0x0A, 0x1F), 10), std::nullopt},
      {"too short for its subevent", LeMeta(0x0A, 0x13), std::nullopt},
      {"header only", {0x04, 0x3E, 0x00}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szWhat);
    EXPECT_EQ(AnnouncedConnectionHandle(c.arEvent.data(), c.arEvent.size()), c.nHandle);
  }
  EXPECT_EQ(AnnouncedConnectionHandle(nullptr, 8), std::nullopt);
}

}  // namespace
