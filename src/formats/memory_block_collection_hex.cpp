// Loading an Intel hex file into a memory block collection.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "formats/intel_hex_reader.h"
#include "formats/memory_block_collection.h"

namespace {

// Largest contiguous run one load can stage; a longer one is refused, never overflowed.
constexpr size_t kStagingSize = size_t{16} << 20;
constexpr uint64_t kAddressSpaceEnd = uint64_t{1} << 32;
// Enough for most minidrivers and configuration images without growing.
constexpr size_t kInitialStagingSize = size_t{64} << 10;
// Runs from this size on move their buffer into the block rather than being copied.
constexpr size_t kHandOverSize = size_t{1} << 20;

std::string AddressText(const char* pFormat, uint32_t nAddress) {
  char szText[128];
  std::snprintf(szText, sizeof szText, pFormat, nAddress);
  return szText;
}

// The union of the address ranges the collection covers. It answers whether a new run meets any
// block with a map look-up instead of a walk over all blocks, which a file written backwards (one
// block per record) would make quadratic.
class CCoveredRanges {
 public:
  // Adds [nBegin, nEnd); nBegin < nEnd.
  void Add(uint64_t nBegin, uint64_t nEnd) {
    auto it = m_ranges.upper_bound(nBegin);
    if (it != m_ranges.begin() && std::prev(it)->second >= nBegin) {
      --it;
      nBegin = it->first;
      nEnd = std::max(nEnd, it->second);
      it = m_ranges.erase(it);
    }
    while (it != m_ranges.end() && it->first <= nEnd) {
      nEnd = std::max(nEnd, it->second);
      it = m_ranges.erase(it);
    }
    m_ranges.emplace(nBegin, nEnd);
  }

  bool Meets(uint64_t nBegin, uint64_t nEnd) const {
    auto it = m_ranges.upper_bound(nBegin);
    if (it != m_ranges.end() && it->first < nEnd) {
      return true;
    }
    return it != m_ranges.begin() && std::prev(it)->second > nBegin;
  }

 private:
  std::map<uint64_t, uint64_t> m_ranges;  // begin -> end; disjoint, not touching
};

// Collects consecutive bytes into one run and turns each finished run into a block.
class CRunStager {
 public:
  CRunStager(CMemoryBlockCollection& collection, bool bAllowOverlap)
      : m_collection(collection), m_bAllowOverlap(bAllowOverlap) {
    if (!m_bAllowOverlap) {
      for (const MemoryBlock& block : collection.Blocks()) {
        if (!block.Empty()) {
          m_covered.Add(block.loadAddress, block.EndAddress());
        }
      }
    }
  }

  // Stages one record's bytes. Bytes past 0xFFFFFFFF wrap to address 0, as the format's 32-bit
  // address arithmetic does; they start a run of their own so no block crosses the top.
  std::string Add(uint32_t nAddress, const uint8_t* pBytes, size_t nCount) {
    const uint64_t nRoom = kAddressSpaceEnd - nAddress;
    if (nCount > nRoom) {
      const std::string strError = Append(nAddress, pBytes, static_cast<size_t>(nRoom));
      return strError.empty() ? Append(0, pBytes + nRoom, nCount - static_cast<size_t>(nRoom)) : strError;
    }
    return Append(nAddress, pBytes, nCount);
  }

  // Turns the staged run into a block unless it meets an existing one and overlap is not allowed.
  std::string Flush() {
    if (m_staging.empty()) {
      return {};
    }
    const uint64_t nRunEnd = uint64_t{m_nRunStart} + m_staging.size();
    if (!m_bAllowOverlap && m_covered.Meets(m_nRunStart, nRunEnd)) {
      // The collection's own test names the first block in order that the run meets.
      uint32_t nOverlap = m_nRunStart;
      m_collection.Overlaps(m_nRunStart, m_staging.size(), nOverlap);
      return AddressText("Data overlap at address 0x%08X", nOverlap);
    }
    MemoryBlock block;
    block.loadAddress = m_nRunStart;
    // A large run hands its buffer over instead of being copied: the spare capacity of a buffer that
    // big was never written, so it costs address space, not memory.
    if (m_staging.size() >= kHandOverSize) {
      block.data.swap(m_staging);
    } else {
      block.data.assign(m_staging.begin(), m_staging.end());
    }
    m_staging.clear();
    m_collection.AddBlock(std::move(block));
    if (!m_bAllowOverlap) {
      m_covered.Add(m_nRunStart, nRunEnd);
    }
    return {};
  }

 private:
  std::string Append(uint32_t nAddress, const uint8_t* pBytes, size_t nCount) {
    if (m_staging.empty() || uint64_t{m_nRunStart} + m_staging.size() != nAddress) {
      std::string strError = Flush();
      if (!strError.empty()) {
        return strError;
      }
      m_nRunStart = nAddress;
    }
    if (nCount > kStagingSize - m_staging.size()) {
      return AddressText("Contiguous data run at address 0x%08X exceeds the 16 MiB staging limit", m_nRunStart);
    }
    // Grows by doubling up to the limit, so small files cost little (which matters under sanitizers).
    if (nCount > m_staging.capacity() - m_staging.size()) {
      const size_t nWanted = std::max({kInitialStagingSize, 2 * m_staging.capacity(), m_staging.size() + nCount});
      if (!Reserve(std::min(nWanted, kStagingSize))) {
        return "Could not allocate the staging buffer for the hex data";
      }
    }
    m_staging.insert(m_staging.end(), pBytes, pBytes + nCount);
    return {};
  }

  bool Reserve(size_t nCapacity) {
    try {
      m_staging.reserve(nCapacity);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  CMemoryBlockCollection& m_collection;
  const bool m_bAllowOverlap;
  CCoveredRanges m_covered;
  std::vector<uint8_t> m_staging;  // the current run; its capacity never exceeds kStagingSize
  uint32_t m_nRunStart = 0;
};

}  // namespace

std::string CMemoryBlockCollection::LoadIntelHex(const std::string& strPath, bool bClearFirst, bool bAllowOverlap,
                                                 std::string* pErrorLocation) {
  if (bClearFirst) {
    Clear();
  }
  if (pErrorLocation != nullptr) {
    pErrorLocation->clear();
  }
  CIntelHexReader reader;
  std::string strError = reader.Open(strPath);
  if (!strError.empty()) {
    if (pErrorLocation != nullptr) {
      *pErrorLocation = reader.ErrorLocation();
    }
    return strError;
  }
  CRunStager stager(*this, bAllowOverlap);
  std::vector<uint8_t> bytes;
  bytes.reserve(IntelHexRecord::kMaxDataBytes);
  uint32_t nAddress = 0;
  bool bHaveCandidate = false;
  uint32_t nStartCandidate = 0;
  while (strError.empty() && reader.ReadRecord(nAddress, bytes, strError)) {
    // Address records and tolerated lines carry no bytes and neither end nor start a run.
    if (bytes.empty()) {
      continue;
    }
    if (!bHaveCandidate) {
      bHaveCandidate = true;
      nStartCandidate = nAddress;
    }
    strError = stager.Add(nAddress, bytes.data(), bytes.size());
  }
  if (!strError.empty() && pErrorLocation != nullptr) {
    *pErrorLocation = reader.ErrorLocation();
  }
  // After a reader error the staged run is dropped; the blocks made before it stay.
  if (strError.empty()) {
    strError = stager.Flush();
  }
  if (!m_bStartAddressKnown && bHaveCandidate && IndexOfBlockContaining(nStartCandidate) >= 0) {
    SetStartAddress(nStartCandidate);
  }
  return strError;
}
