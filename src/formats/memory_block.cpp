/*
 * Builds a block by copying the caller's bytes onto the end of its owned vector; null or
 * zero-length input copies nothing.
 */
#include "formats/memory_block.h"

MemoryBlock::MemoryBlock(const uint8_t* pBytes, size_t nCount, uint32_t address) : loadAddress(address) {
  Append(pBytes, nCount);
}

void MemoryBlock::Append(const uint8_t* pBytes, size_t nCount) {
  if (pBytes == nullptr || nCount == 0) {
    return;
  }
  data.insert(data.end(), pBytes, pBytes + nCount);
}
