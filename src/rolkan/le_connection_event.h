// How an advertising chip tells its host that a peer connected: the chip's own vendor event, or
// the standard LE Connection Complete and LE Enhanced Connection Complete (both versions) that
// every controller sends, so le_rx_test pairs with any controller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The connection handle (12 bits) announced by the event read (packet type 04 first, nCount
// bytes): the vendor event of exactly 8 bytes 04 FF 05 55 00 00, handle (2); or a whole LE
// (Enhanced) Connection Complete with status 0. Nothing for any other event, a failed
// connection, or one that did not come whole.
std::optional<uint16_t> AnnouncedConnectionHandle(const uint8_t* pEvent, size_t nCount);
