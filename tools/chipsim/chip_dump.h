// The memory dump written when chipsim exits: one line per written region, then one line per
// Launch RAM in the order received. Easy to compare in tests:
//   REGION 0x00200000 4 0A0B0C0D
//   LAUNCH 0x00200000
// followed by the secure patch download's lines (FormatPatchDump, chip_patch_set.h).
#pragma once

#include <string>

#include "chipsim/chip_commands.h"

// The dump text, every line ended by "\n".
std::string FormatMemoryDump(const ChipCore& core);
