// Data overrides given on the command line (OVERRIDEDLDATA address data): bytes patched into the
// loaded images before the download.
#pragma once

#include <string>

#include "formats/memory_block.h"

// Most bytes one override may carry.
constexpr size_t kMaxOverrideBytes = 256;

// Builds the block for one override. strAddress must be in "0x" form; strData is pairs of
// hexadecimal digits in which R (either case) stands for a random digit. Returns an error text,
// empty on success (block is set only then).
std::string BuildOverrideBlock(const std::string& strAddress, const std::string& strData, MemoryBlock& block);
