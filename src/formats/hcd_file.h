// HCD patch files: a recorded series of WRITE_RAM and LAUNCH_RAM vendor commands, each stored as
// opcode (2 bytes), parameter length n >= 4, a 32-bit little-endian address and n - 4 data bytes.
#pragma once

#include <cstdint>
#include <string>

#include "formats/memory_block_collection.h"

// What a load found out about the file besides its blocks.
struct HcdFileFacts {
  bool bHasLaunchRecord = false;  // a LAUNCH_RAM record was read (0 is a valid launch address)
  bool bHcdForm = false;          // the first record's command header is well formed: an HCD file,
                                  // even if it breaks later, and not some other format
};

// Clears the collection, then fills it with the blocks the WRITE_RAM records would write, in file
// order; with bMergeContiguous a record that starts where the last block ends is appended to it.
// The start address is the first WRITE_RAM address that carries data; the launch address is the
// last LAUNCH_RAM address. Each is set in the collection only when it lies inside a block (the
// start address also after an error). nLaunchAddress receives the launch address, 0 when the file
// has none, and only on success; *pFacts, when given, receives what the load found out. Returns
// an error text, empty on success; a failed load keeps the blocks read before the failure. A file
// that ends inside a record, even inside its three command bytes, is refused: the text then has a
// line naming the file and the record before the text of the field that is incomplete. A file of
// zero bytes loads as an image without blocks.
std::string LoadHcdFile(CMemoryBlockCollection& collection, const std::string& strPath, uint32_t& nLaunchAddress,
                        bool bMergeContiguous, HcdFileFacts* pFacts = nullptr);
