// Handlers of the secure patch download's NCI commands: the secure-mode command and the patch
// and signature records. Their parameter layouts stand beside their entries in the command
// table (chip_commands.cpp); the records are kept in core.patches (chip_patch_set.h).
#pragma once

#include "chipsim/chip_commands.h"

// NCI status codes the chip answers these commands with.
constexpr uint8_t kNciStatusSyntaxError = 0x05;
constexpr uint8_t kNciStatusMessageSizeExceeded = 0x0A;

// B4: the reset notification follows a signature record's answer this much later.
constexpr uint32_t kResetNotificationDelayMs = 100;

CommandOutcome HandleSetSecureMode(ChipCore& core, const uint8_t* pParams, size_t nParams);
// A record's payload, type byte first: type 6 is a signature record, anything else a patch
// record. A signature record's answer is followed by the notification 10 6F 2E 01 00 (its 0x10
// stays in plain framing), and in B4 by the reset notification in the command's framing.
CommandOutcome HandlePatchRecord(ChipCore& core, const uint8_t* pParams, size_t nParams);
