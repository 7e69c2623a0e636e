// One loaded image (minidriver, firmware, configuration or patch set): address-tagged blocks in
// the order they were produced, with the image's optional start and launch addresses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/memory_block.h"

class CMemoryBlockCollection {
 public:
  CMemoryBlockCollection() = default;
  CMemoryBlockCollection(std::string tag, std::string description, std::string path);

  const std::string& Tag() const { return m_strTag; }
  const std::string& Description() const { return m_strDescription; }
  const std::string& SourcePath() const { return m_strSourcePath; }

  // Drops every block and forgets both addresses.
  void Clear();

  // Loads an Intel hex file; records whose addresses follow each other form one block.
  // Every caller passes bClearFirst = true and bAllowOverlap = false. Returns an error text,
  // empty on success; a failed load keeps the blocks completed before the failure. On a failure
  // *pErrorLocation, when given, receives the reader's line naming the file and line (or empty).
  std::string LoadIntelHex(const std::string& strPath, bool bClearFirst = true, bool bAllowOverlap = false,
                           std::string* pErrorLocation = nullptr);

  size_t BlockCount() const { return m_blocks.size(); }
  const MemoryBlock& Block(size_t nIndex) const { return m_blocks.at(nIndex); }
  MemoryBlock& Block(size_t nIndex) { return m_blocks.at(nIndex); }
  const std::vector<MemoryBlock>& Blocks() const { return m_blocks; }
  void AddBlock(MemoryBlock block) { m_blocks.push_back(std::move(block)); }
  // Sum of the block sizes.
  uint64_t TotalSize() const;

  // Index of the first block with load address <= address < load address + size, or -1.
  int IndexOfBlockContaining(uint32_t nAddress) const;
  // True when a block meets nAddress .. nAddress + nCount - 1 (the first such block in order);
  // nOverlapAddress then receives the larger of that block's load address and nAddress.
  bool Overlaps(uint32_t nAddress, uint64_t nCount, uint32_t& nOverlapAddress) const;

  bool HasStartAddress() const { return m_bStartAddressKnown; }
  uint32_t StartAddress() const { return m_nStartAddress; }
  void SetStartAddress(uint32_t nAddress) {
    m_nStartAddress = nAddress;
    m_bStartAddressKnown = true;
  }
  bool HasLaunchAddress() const { return m_bLaunchAddressKnown; }
  uint32_t LaunchAddress() const { return m_nLaunchAddress; }
  void SetLaunchAddress(uint32_t nAddress) {
    m_nLaunchAddress = nAddress;
    m_bLaunchAddressKnown = true;
  }

 private:
  std::string m_strTag;
  std::string m_strDescription;
  std::string m_strSourcePath;
  std::vector<MemoryBlock> m_blocks;
  uint32_t m_nStartAddress = 0;
  bool m_bStartAddressKnown = false;
  uint32_t m_nLaunchAddress = 0;
  bool m_bLaunchAddressKnown = false;
};
