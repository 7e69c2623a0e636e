/*
 * Holds an image's three texts, its blocks in insertion order and two optional addresses, each
 * kept as a value plus a known flag. Clear resets blocks and addresses but keeps the texts, and
 * both searches walk the blocks in order.
 */
#include "formats/memory_block_collection.h"

#include <algorithm>
#include <utility>

CMemoryBlockCollection::CMemoryBlockCollection(std::string tag, std::string description, std::string path)
    : m_strTag(std::move(tag)), m_strDescription(std::move(description)), m_strSourcePath(std::move(path)) {}

void CMemoryBlockCollection::Clear() {
  m_blocks.clear();
  m_nStartAddress = 0;
  m_bStartAddressKnown = false;
  m_nLaunchAddress = 0;
  m_bLaunchAddressKnown = false;
}

uint64_t CMemoryBlockCollection::TotalSize() const {
  uint64_t nTotal = 0;
  for (const MemoryBlock& block : m_blocks) {
    nTotal += block.data.size();
  }
  return nTotal;
}

int CMemoryBlockCollection::IndexOfBlockContaining(uint32_t nAddress) const {
  for (size_t i = 0; i < m_blocks.size(); ++i) {
    const MemoryBlock& block = m_blocks[i];
    if (block.loadAddress <= nAddress && nAddress < block.EndAddress()) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool CMemoryBlockCollection::Overlaps(uint32_t nAddress, uint64_t nCount, uint32_t& nOverlapAddress) const {
  if (nCount == 0) {
    return false;
  }
  // Computed in 64 bits so a range reaching 4 GiB does not wrap to a small end.
  const uint64_t nEnd = uint64_t{nAddress} + nCount;
  for (const MemoryBlock& block : m_blocks) {
    if (block.Empty()) {
      continue;
    }
    // Half-open ranges meet when each starts before the other ends: address 0x100 with count 0x10
    // meets a block loaded at 0x10F and reports 0x10F.
    if (block.loadAddress < nEnd && nAddress < block.EndAddress()) {
      nOverlapAddress = std::max(block.loadAddress, nAddress);
      return true;
    }
  }
  return false;
}
