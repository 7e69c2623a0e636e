// Any bytes loaded as an HCD file: no crash, no read past a record, and what loads must agree with
// the file (blocks hold no more than the file's data bytes, addresses are set only inside blocks).
#include <cstdlib>

#include "formats/hcd_file.h"
#include "patch_fuzz_file.h"

namespace {

void CheckAddresses(const CMemoryBlockCollection& image) {
  if (image.HasStartAddress() && image.IndexOfBlockContaining(image.StartAddress()) < 0) std::abort();
  if (image.HasLaunchAddress() && image.IndexOfBlockContaining(image.LaunchAddress()) < 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  const std::string strPath = WritePatchFuzzFile(pData, nSize);
  for (bool bMerge : {true, false}) {
    CMemoryBlockCollection image;
    uint32_t nLaunch = 0;
    const std::string strError = LoadHcdFile(image, strPath, nLaunch, bMerge);
    // Each record spends at least 7 bytes of the file on its header.
    if (image.TotalSize() > nSize) std::abort();
    if (!strError.empty() && image.HasLaunchAddress()) std::abort();
    CheckAddresses(image);
    for (const MemoryBlock& block : image.Blocks()) {
      if (block.EndAddress() > uint64_t{0xFFFFFFFF} + 0x100) std::abort();
    }
  }
  return 0;
}
