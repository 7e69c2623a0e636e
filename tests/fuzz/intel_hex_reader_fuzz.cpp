// Any bytes loaded as an Intel hex file: no crash, no access out of bounds, and what loads is
// consistent: no more bytes than the file can describe, no block past 4 GiB, no two blocks
// overlapping, a start address inside a block, and the same blocks whether overlap is allowed or
// not when the strict load succeeds.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "formats/memory_block_collection.h"
#include "patch_fuzz_file.h"

namespace {

constexpr uint64_t kAddressSpaceEnd = uint64_t{1} << 32;
// Every data byte takes two characters of its record.
constexpr uint64_t kCharactersPerByte = 2;

void CheckBlocks(const CMemoryBlockCollection& image, size_t nFileSize) {
  if (image.TotalSize() * kCharactersPerByte > nFileSize) std::abort();
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (const MemoryBlock& block : image.Blocks()) {
    if (block.Empty() || block.EndAddress() > kAddressSpaceEnd) std::abort();
    ranges.emplace_back(block.loadAddress, block.EndAddress());
  }
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].first < ranges[i - 1].second) std::abort();
  }
  if (image.HasStartAddress() && image.IndexOfBlockContaining(image.StartAddress()) < 0) std::abort();
}

bool SameBlocks(const CMemoryBlockCollection& a, const CMemoryBlockCollection& b) {
  if (a.BlockCount() != b.BlockCount()) return false;
  for (size_t i = 0; i < a.BlockCount(); ++i) {
    if (a.Block(i).loadAddress != b.Block(i).loadAddress || a.Block(i).data != b.Block(i).data) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  const std::string strPath = WritePatchFuzzFile(pData, nSize);
  CMemoryBlockCollection strict;
  const std::string strError = strict.LoadIntelHex(strPath);
  CheckBlocks(strict, nSize);

  CMemoryBlockCollection lenient;
  const std::string strLenientError = lenient.LoadIntelHex(strPath, true, true);
  if (lenient.TotalSize() * kCharactersPerByte > nSize) std::abort();
  if (strError.empty() && (!strLenientError.empty() || !SameBlocks(strict, lenient))) std::abort();
  return 0;
}
