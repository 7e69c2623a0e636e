// HCD patch files: a recorded series of WRITE_RAM and LAUNCH_RAM vendor commands, each stored as
// opcode (2 bytes), parameter length n >= 4, a 32-bit little-endian address and n - 4 data bytes.
#pragma once

#include <cstdint>
#include <string>

#include "formats/memory_block_collection.h"

// Clears the collection, then fills it with the blocks the WRITE_RAM records would write, in file
// order; with bMergeContiguous a record that starts where the last block ends is appended to it.
// The start address is the first WRITE_RAM address that carries data; the launch address is the
// last LAUNCH_RAM address. Each is set in the collection only when it lies inside a block (the
// start address also after an error). nLaunchAddress receives the launch address, 0 when the file
// has none, and only on success; *pbHasLaunchRecord, when given, tells whether the file had a
// LAUNCH_RAM record at all (0 is a valid launch address). Returns an error text, empty on success; a failed load keeps the
// blocks read before the failure. One or two stray bytes at the end of the file are ignored.
std::string LoadHcdFile(CMemoryBlockCollection& collection, const std::string& strPath, uint32_t& nLaunchAddress,
                        bool bMergeContiguous, bool* pbHasLaunchRecord = nullptr);
