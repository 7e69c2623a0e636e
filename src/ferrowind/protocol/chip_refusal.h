// How the chip turns a command down: the Command Complete or Command Status event for the
// command's opcode carrying a status other than 0. Finding it among the received bytes ends a
// wait at once, instead of at its time limit, and names the status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "formats/hci_status.h"  // HciStatusName, RefusalText

// The opcode of an HCI command (opcode little-endian, parameter length, that many parameters);
// nothing for bytes of another form, or none.
std::optional<uint16_t> HciCommandOpcode(const uint8_t* pCommand, size_t nCount);

// The status of the first refusal of nOpcode in pHeld[0 .. nCount): a Command Complete
// (0E, length of at least 4, packet count, opcode, status) or a Command Status (0F 04, status,
// packet count, opcode) whose status is not 0. Only complete fixed parts count; nothing when
// there is none. A Command Status of 0 (the command is under way) is no refusal.
std::optional<uint8_t> FindRefusalStatus(const uint8_t* pHeld, size_t nCount, uint16_t nOpcode);

// "The device disconnected before it answered command 0xFC4C", or without the opcode.
std::string DisconnectedText(std::optional<uint16_t> nOpcode);
