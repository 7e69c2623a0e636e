// Any text read by HexToBytes into a buffer of a size the input picks: no write past the buffer,
// and the result must agree with a plain reading of the rules.
#include <cstdlib>
#include <memory>
#include <string>

#include "formats/number_text.h"

namespace {

constexpr size_t kMaxCapacity = 64;  // enough to hit both sides of the capacity limit

int DigitOf(char c) {
  const std::string strDigits = "0123456789abcdef";
  const char cLower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  const size_t nAt = strDigits.find(cLower);
  return (nAt == std::string::npos || c == '\0') ? -1 : static_cast<int>(nAt);
}

char UpperOf(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < 2) return 0;
  const size_t nCapacity = pData[0] % kMaxCapacity;
  const char arLetters[] = {0, 'R', 'r', static_cast<char>(pData[1])};
  const char cRandomLetter = arLetters[pData[1] % sizeof(arLetters)];
  const std::string strText(reinterpret_cast<const char*>(pData + 2), nSize - 2);

  // Exactly the capacity, on the heap, so that ASan sees any write past it.
  std::unique_ptr<uint8_t[]> pBuffer(new uint8_t[nCapacity == 0 ? 1 : nCapacity]);
  size_t nCount = 12345;
  const bool bOk = HexToBytes(strText, nCapacity == 0 ? nullptr : pBuffer.get(), nCapacity, nCount, cRandomLetter);
  if (!bOk) {
    if (nCount != 0) std::abort();
    if (cRandomLetter != 0) return 0;
  }

  // Without a random letter the result is fully determined by the text.
  bool bAllDigits = true;
  for (char c : strText) {
    const bool bRandom = cRandomLetter != 0 && UpperOf(c) == UpperOf(cRandomLetter);
    if (DigitOf(c) < 0 && !bRandom) {
      bAllDigits = false;
    }
  }
  const size_t nWhole = strText.size() / 2;
  const bool bExpectOk = bAllDigits && nWhole >= 1 && nWhole <= nCapacity;
  if (bOk != bExpectOk) std::abort();
  if (!bOk) return 0;
  if (nCount != nWhole) std::abort();
  for (size_t i = 0; i < nCount && cRandomLetter == 0; ++i) {
    const int nByte = DigitOf(strText[2 * i]) * 16 + DigitOf(strText[2 * i + 1]);
    if (pBuffer[i] != nByte) std::abort();
  }
  return 0;
}
