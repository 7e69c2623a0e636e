// NCD patch files: signed patch sets. A header (project id, versions, flags, patch count, FPM,
// LENGTH, reserved bytes) is followed by records of a fixed part and a payload of length L.
#pragma once

#include <cstdint>
#include <string>

#include "formats/memory_block_collection.h"

// userValue of a block that holds a signature record (record type 6); every other record has 0.
constexpr uint32_t kNcdSignatureRecordMark = 1;

// Clears the collection and fills it with one block per record, in file order: a copy of the whole
// record, fixed part included, at load address 0. nFlaggedCount receives the number of signature
// records (record type 6), which are also marked with kNcdSignatureRecordMark. Returns an error
// text, empty on success; a failed load keeps the records read before the failure. A file that
// ends inside a record, its fixed part included, is refused with a line naming the file and the
// record before the fixed text; a header without records loads as an image without blocks. The
// record count is not checked against the header's PATCH_COUNT.
std::string LoadNcdFile(CMemoryBlockCollection& collection, const std::string& strPath, uint32_t& nFlaggedCount);

// True for a block that LoadNcdFile marked as a signature record.
inline bool IsNcdSignatureRecord(const MemoryBlock& block) { return block.userValue == kNcdSignatureRecordMark; }
