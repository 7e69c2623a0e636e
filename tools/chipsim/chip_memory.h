// The virtual chip's memory: a sparse set of written regions over a 32-bit address space.
// Bytes never written (or erased) read as 0xFF, the value of erased flash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class CChipMemory {
 public:
  // Erased-flash value returned for every byte outside the written regions.
  static constexpr uint8_t kErasedByte = 0xFF;
  // Upper bound on bytes held at once, so a host cannot make the simulator eat the machine.
  static constexpr size_t kMaxHeldBytes = 64u * 1024u * 1024u;

  // Stores nCount bytes at nAddress, merging with touching regions. False, and nothing stored,
  // when the range runs past 0xFFFFFFFF or the memory would exceed kMaxHeldBytes.
  bool Write(uint32_t nAddress, const uint8_t* pData, size_t nCount);
  // Copies nCount bytes from nAddress into pOut (erased bytes as 0xFF). False when the range runs
  // past 0xFFFFFFFF.
  bool Read(uint32_t nAddress, uint8_t* pOut, size_t nCount) const;
  // CRC-32 of nCount bytes from nAddress as Read would give them. False past 0xFFFFFFFF.
  bool Crc(uint32_t nAddress, uint64_t nCount, uint32_t& nCrc) const;
  // Flips bit 0 of the byte at nAddress (an erased byte becomes a written 0xFE).
  void FlipBit(uint32_t nAddress);
  // Forgets every region except the one holding nKeepAddress (when bKeep is set).
  void EraseAllExcept(bool bKeep, uint32_t nKeepAddress);

  // Regions by start address; no two touch or overlap.
  const std::map<uint32_t, std::vector<uint8_t>>& Regions() const { return m_mapRegions; }
  size_t HeldBytes() const { return m_nHeldBytes; }

 private:
  std::map<uint32_t, std::vector<uint8_t>> m_mapRegions;
  size_t m_nHeldBytes = 0;
};
