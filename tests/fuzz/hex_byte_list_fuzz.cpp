// Any text read as a white-space-separated hex byte list into a buffer of a size the input picks:
// no write past the buffer; a success gives one byte per token, and the bytes written back as a
// list read the same again.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "formats/number_text.h"

namespace {

constexpr size_t kMaxCapacity = 160;  // above the 128 bytes the transmit prefix allows

size_t CountTokens(const std::string& strText) {
  size_t nTokens = 0;
  bool bInToken = false;
  for (char c : strText) {
    const bool bWhite = IsTextWhiteSpace(c);
    if (!bWhite && !bInToken) ++nTokens;
    bInToken = !bWhite;
  }
  return nTokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < 1) return 0;
  const size_t nCapacity = pData[0] % kMaxCapacity;
  const std::string strText(reinterpret_cast<const char*>(pData + 1), nSize - 1);
  std::unique_ptr<uint8_t[]> pBuffer(new uint8_t[nCapacity == 0 ? 1 : nCapacity]);
  size_t nCount = 12345;
  if (!ParseHexByteList(strText, nCapacity == 0 ? nullptr : pBuffer.get(), nCapacity, nCount)) {
    if (nCount != 0) std::abort();
    return 0;
  }
  if (nCount == 0 || nCount > nCapacity || nCount != CountTokens(strText)) std::abort();

  std::string strWritten;
  for (size_t i = 0; i < nCount; ++i) {
    char arToken[8];
    std::snprintf(arToken, sizeof(arToken), "0x%02X ", pBuffer[i]);
    strWritten += arToken;
  }
  std::unique_ptr<uint8_t[]> pReread(new uint8_t[nCount]);
  size_t nReread = 0;
  if (!ParseHexByteList(strWritten, pReread.get(), nCount, nReread) || nReread != nCount) std::abort();
  for (size_t i = 0; i < nCount; ++i) {
    if (pReread[i] != pBuffer[i]) std::abort();
  }
  return 0;
}
