/*
 * Keeps the chip's memory as a sparse map of regions, each a start address and its bytes. Write
 * merges the new bytes with every region they overlap or touch, so regions never touch. Read and
 * Crc serve gaps between regions as erased bytes. m_nHeldBytes is the sum of all region sizes:
 * Write and EraseAllExcept keep it up to date, and Write checks it against kMaxHeldBytes. FlipBit
 * is a Read followed by a Write, so it uses the same merging.
 */
#include "chipsim/chip_memory.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/crc32.h"

namespace {

constexpr uint64_t kAddressSpaceEnd = uint64_t{1} << 32;

// The sum is 64-bit so that a range ending exactly at 2^32 passes. Address 0xFFFFFFFF with count 1
// ends at 2^32 and is accepted; count 2 ends at 2^32 + 1 and is refused.
bool FitsAddressSpace(uint32_t nAddress, uint64_t nCount) { return uint64_t{nAddress} + nCount <= kAddressSpaceEnd; }

uint64_t EndOf(const std::pair<const uint32_t, std::vector<uint8_t>>& region) {
  return uint64_t{region.first} + region.second.size();
}

}  // namespace

bool CChipMemory::Write(uint32_t nAddress, const uint8_t* pData, size_t nCount) {
  if (!FitsAddressSpace(nAddress, nCount)) {
    return false;
  }
  if (nCount == 0) {
    return true;
  }
  const uint64_t nEnd = uint64_t{nAddress} + nCount;
  // Every region that overlaps or touches [nAddress, nEnd) joins the new one.
  auto itFirst = m_mapRegions.upper_bound(nAddress);
  // The region before nAddress joins only if its end reaches nAddress. ">=" makes a touching
  // region join as well: a region of 16 bytes at 0x100 ends at 0x110, so a write at 0x110 merges
  // with it.
  if (itFirst != m_mapRegions.begin() && EndOf(*std::prev(itFirst)) >= nAddress) {
    --itFirst;
  }
  auto itLast = itFirst;
  uint64_t nMergedStart = nAddress;
  uint64_t nMergedEnd = nEnd;
  size_t nReplacedBytes = 0;
  // "<= nEnd" also takes in a region that starts exactly where the write ends, which keeps regions
  // from touching.
  for (; itLast != m_mapRegions.end() && itLast->first <= nEnd; ++itLast) {
    nMergedStart = std::min<uint64_t>(nMergedStart, itLast->first);
    nMergedEnd = std::max(nMergedEnd, EndOf(*itLast));
    nReplacedBytes += itLast->second.size();
  }
  const size_t nMergedSize = static_cast<size_t>(nMergedEnd - nMergedStart);
  // The limit is checked before anything changes, so a refused write leaves the memory as it was.
  // The replaced bytes are part of m_nHeldBytes, so the subtraction cannot underflow.
  if (m_nHeldBytes - nReplacedBytes + nMergedSize > kMaxHeldBytes) {
    return false;
  }
  // The first region can grow in place only when the write does not start before it.
  if (itFirst != itLast && itFirst->first == nMergedStart) {
    // The first region grows in place, so a download written chunk after chunk costs time in
    // proportion to its size, not to its size squared.
    std::vector<uint8_t>& arBase = itFirst->second;
    arBase.resize(nMergedSize, kErasedByte);
    for (auto it = std::next(itFirst); it != itLast; ++it) {
      std::copy(it->second.begin(), it->second.end(), arBase.begin() + (it->first - nMergedStart));
    }
    // The new data is copied after the old regions, so where they overlap the new bytes win.
    std::memcpy(arBase.data() + (nAddress - nMergedStart), pData, nCount);
    m_mapRegions.erase(std::next(itFirst), itLast);
  } else {
    std::vector<uint8_t> arMerged(nMergedSize, kErasedByte);
    for (auto it = itFirst; it != itLast; ++it) {
      std::copy(it->second.begin(), it->second.end(), arMerged.begin() + (it->first - nMergedStart));
    }
    std::memcpy(arMerged.data() + (nAddress - nMergedStart), pData, nCount);
    m_mapRegions.erase(itFirst, itLast);
    m_mapRegions.emplace(static_cast<uint32_t>(nMergedStart), std::move(arMerged));
  }
  m_nHeldBytes = m_nHeldBytes - nReplacedBytes + nMergedSize;
  return true;
}

bool CChipMemory::Read(uint32_t nAddress, uint8_t* pOut, size_t nCount) const {
  if (!FitsAddressSpace(nAddress, nCount)) {
    return false;
  }
  // The output is filled with erased bytes first, so any gap between regions reads as 0xFF without
  // extra work.
  std::fill(pOut, pOut + nCount, kErasedByte);
  const uint64_t nEnd = uint64_t{nAddress} + nCount;
  auto it = m_mapRegions.upper_bound(nAddress);
  // Step back to the region that may start before nAddress. If that region ends before nAddress,
  // nFrom < nTo fails and it adds nothing.
  if (it != m_mapRegions.begin()) {
    --it;
  }
  for (; it != m_mapRegions.end() && it->first < nEnd; ++it) {
    const uint64_t nFrom = std::max<uint64_t>(it->first, nAddress);
    const uint64_t nTo = std::min(EndOf(*it), nEnd);
    if (nFrom < nTo) {
      std::memcpy(pOut + (nFrom - nAddress), it->second.data() + (nFrom - it->first), static_cast<size_t>(nTo - nFrom));
    }
  }
  return true;
}

bool CChipMemory::Crc(uint32_t nAddress, uint64_t nCount, uint32_t& nCrc) const {
  if (!FitsAddressSpace(nAddress, nCount)) {
    return false;
  }
  // Gaps are fed from a block of erased bytes rather than materialised.
  static const std::array<uint8_t, 4096> kErasedBlock = [] {
    std::array<uint8_t, 4096> arBlock{};
    arBlock.fill(kErasedByte);
    return arBlock;
  }();
  auto feedErased = [](uint32_t nState, uint64_t nGap) {
    while (nGap > 0) {
      const size_t nStep = static_cast<size_t>(std::min<uint64_t>(nGap, kErasedBlock.size()));
      nState = Crc32Update(nState, kErasedBlock.data(), nStep);
      nGap -= nStep;
    }
    return nState;
  };
  uint32_t nState = kCrc32Initial;
  uint64_t nPos = nAddress;
  const uint64_t nEnd = nPos + nCount;
  auto it = m_mapRegions.upper_bound(nAddress);
  if (it != m_mapRegions.begin()) {
    --it;
  }
  for (; it != m_mapRegions.end() && it->first < nEnd; ++it) {
    const uint64_t nFrom = std::max<uint64_t>(it->first, nPos);
    const uint64_t nTo = std::min(EndOf(*it), nEnd);
    if (nFrom >= nTo) {
      continue;
    }
    // The gap between the last position fed and this region's start is hashed as erased bytes, to
    // match what Read returns.
    nState = feedErased(nState, nFrom - nPos);
    nState = Crc32Update(nState, it->second.data() + (nFrom - it->first), static_cast<size_t>(nTo - nFrom));
    nPos = nTo;
  }
  // Erased bytes after the last region up to nEnd are fed in too, then the CRC is finalised.
  nCrc = Crc32Final(feedErased(nState, nEnd - nPos));
  return true;
}

void CChipMemory::FlipBit(uint32_t nAddress) {
  uint8_t nByte = kErasedByte;
  // An unwritten byte reads as 0xFF here, so it is stored as 0xFE.
  Read(nAddress, &nByte, 1);
  nByte ^= 0x01;
  Write(nAddress, &nByte, 1);
}

void CChipMemory::EraseAllExcept(bool bKeep, uint32_t nKeepAddress) {
  for (auto it = m_mapRegions.begin(); it != m_mapRegions.end();) {
    // The end test is half-open: an address equal to the region's end is not in that region.
    const bool bHoldsKeep = bKeep && it->first <= nKeepAddress && nKeepAddress < EndOf(*it);
    if (bHoldsKeep) {
      ++it;
    } else {
      m_nHeldBytes -= it->second.size();
      it = m_mapRegions.erase(it);
    }
  }
}
