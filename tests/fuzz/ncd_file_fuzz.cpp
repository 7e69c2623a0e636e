// Any bytes loaded as an NCD file: no crash, and the records found are exact slices of the file,
// back to back after the header, with the signature count matching the marks.
#include <cstdlib>
#include <cstring>

#include "formats/ncd_file.h"
#include "patch_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  const std::string strPath = WritePatchFuzzFile(pData, nSize);
  CMemoryBlockCollection image;
  uint32_t nFlagged = 0;
  LoadNcdFile(image, strPath, nFlagged);

  uint64_t nRecordBytes = 0;
  uint32_t nMarked = 0;
  for (const MemoryBlock& block : image.Blocks()) {
    if (block.loadAddress != 0 || block.Empty()) std::abort();
    nRecordBytes += block.Size();
    nMarked += IsNcdSignatureRecord(block) ? 1 : 0;
  }
  if (nMarked != nFlagged) std::abort();
  if (nRecordBytes > nSize) std::abort();
  // Each record is the next slice of the file after the 16- or 18-byte header.
  if (image.BlockCount() > 0) {
    size_t nOffset = (pData[6] & 0x04) != 0 ? 18 : 16;
    for (const MemoryBlock& block : image.Blocks()) {
      if (nOffset + block.Size() > nSize || std::memcmp(pData + nOffset, block.data.data(), block.Size()) != 0) {
        std::abort();
      }
      nOffset += block.Size();
    }
  }
  return 0;
}
