// Any bytes as a configuration block: layout detection, the BD_ADDR finder and the replacement must
// stay inside the block, and the replacement may change only the six bytes the finder names.
#include <cstdlib>
#include <vector>

#include "ferrowind/job/config_items.h"

namespace {

constexpr char kAddressText[] = "0123456789AB";
const BdAddr kWritten = {0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};  // least significant byte first
constexpr size_t kMaxIgnoredBlockSize = 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  // An exactly sized heap copy, so that any read past the end meets the address sanitizer.
  const std::vector<uint8_t> original(pData, pData + nSize);

  // The finder on the raw bytes in both layouts, whatever the signature says.
  for (ConfigLayout layout : {ConfigLayout::kPlain, ConfigLayout::kHeaded}) {
    size_t nOffset = 0;
    if (FindBdAddrItem(layout, original.data(), original.size(), nOffset) && nOffset + kBdAddrSize > nSize) {
      std::abort();
    }
  }

  size_t nOffset = 0;
  const bool bFound = FindBdAddrInBlock(original.data(), original.size(), nOffset);
  if (bFound && nOffset + kBdAddrSize > nSize) std::abort();

  CMemoryBlockCollection image;
  image.AddBlock(MemoryBlock(original.data(), original.size(), 0x1000));
  const bool bReplaced = ReplaceBdAddr(image, kAddressText);
  if (bReplaced != (bFound && nSize > kMaxIgnoredBlockSize)) std::abort();
  const std::vector<uint8_t>& result = image.Block(0).data;
  if (result.size() != nSize) std::abort();
  for (size_t i = 0; i < nSize; ++i) {
    const bool bInItem = bReplaced && i >= nOffset && i < nOffset + kBdAddrSize;
    if (result[i] != (bInItem ? kWritten[i - nOffset] : original[i])) std::abort();
  }
  return 0;
}
