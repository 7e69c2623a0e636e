// The names of HCI statuses and the sentence that reports a command the chip turned down, shared
// by both programs so the loader and the test tool name a refusal alike.
#pragma once

#include <cstdint>
#include <string>

// The name of a common HCI status ("Command Disallowed"), or nullptr for the rest.
const char* HciStatusName(uint8_t nStatus);

// "0xFC4C": an opcode as both programs print it.
std::string HciOpcodeText(uint16_t nOpcode);

// "The chip refused command 0xFC4C with status 0x12 (Invalid HCI Command Parameters)"; without
// the name in brackets for a status that has none here.
std::string RefusalText(uint16_t nOpcode, uint8_t nStatus);
