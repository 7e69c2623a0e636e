// Any bytes received as le_rx_test's ACL stream, in any split: no read outside the pieces, the
// same total whatever the split, and never more counted than the stream could carry.
#include <cstdlib>

#include "rolkan/acl_stream_counter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < 2) {
    return 0;
  }
  // The first two bytes choose the handle; the rest is the stream.
  const uint16_t nHandle = static_cast<uint16_t>(pData[0] | (pData[1] << 8));
  const uint8_t* pStream = pData + 2;
  const size_t nStream = nSize - 2;
  CAclStreamCounter whole(nHandle);
  whole.Feed(pStream, nStream);
  // Each ACL packet counted carries a 16-bit length behind a 5-byte header.
  if (whole.DataTotal() > (nStream / 5 + 1) * 0xFFFFull) std::abort();
  CAclStreamCounter pieces(nHandle);
  size_t nAt = 0;
  for (size_t nPiece = 1; nAt < nStream; nPiece = nPiece * 3 % 17 + 1) {
    const size_t nCount = nPiece < nStream - nAt ? nPiece : nStream - nAt;
    pieces.Feed(pStream + nAt, nCount);
    nAt += nCount;
  }
  if (pieces.DataTotal() != whole.DataTotal()) std::abort();
  return 0;
}
