// Handlers of the test tool's device and radio test commands: local name, device address, the
// LE test modes and the vendor carrier command. Their parameter layouts stand beside their
// entries in the command table (chip_commands.cpp).
#pragma once

#include "chipsim/chip_commands.h"

CommandOutcome HandleWriteLocalName(ChipCore& core, const uint8_t* pParams, size_t nParams);
CommandOutcome HandleReadLocalName(ChipCore& core, const uint8_t* pParams, size_t nParams);
CommandOutcome HandleReadBdAddr(ChipCore& core, const uint8_t* pParams, size_t nParams);
CommandOutcome HandleWriteBdAddr(ChipCore& core, const uint8_t* pParams, size_t nParams);
CommandOutcome HandleLeReceiverTest(ChipCore& core, const uint8_t* pParams, size_t nParams);
CommandOutcome HandleLeTransmitterTest(ChipCore& core, const uint8_t* pParams, size_t nParams);
// Reports the receiver test's packet count (0 after a transmitter test); refused without a test.
CommandOutcome HandleLeTestEnd(ChipCore& core, const uint8_t* pParams, size_t nParams);
CommandOutcome HandleCarrier(ChipCore& core, const uint8_t* pParams, size_t nParams);
