// The exchanges' reply matching fed arbitrary chip bytes: the input chooses the exchange, the
// expected reply (or pattern, or header) and the size of the pieces the bytes arrive in. No read
// or write may leave the fixed receive buffers, and a reported match must lie in the bytes sent.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../unit/fake_chip_connector.h"
#include "ferrowind/protocol/exchanges.h"
#include "fuzz_input.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Long enough that only the end of the scripted bytes ends a wait (the connector then reports
// that no more can come), so a run never waits for real time.
constexpr uint32_t kLimitMs = 60000;
// Expected replies up to a little beyond the 128-byte buffer, to reach the length check.
constexpr size_t kMaxExpected = 140;
// Pieces of up to 64 bytes, enough to split a reply anywhere and fill a buffer in a few reads.
constexpr size_t kMaxPiece = 64;
// A pattern byte of this value stands for "any byte".
constexpr uint8_t kWildcardByte = '*';
const Bytes kCommand = {0x03, 0x0C, 0x00};

bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  FuzzInput in{pData, nSize};
  const size_t nPiece = in.Next() % kMaxPiece + 1;
  const uint8_t nMode = in.Next();
  const Bytes expected = in.Take(in.Next() % (kMaxExpected + 1));
  const uint8_t nExtra = in.Next();
  const Bytes chip = in.Take(in.n);

  CFakeChipConnector connector;
  if (nMode & 0x10) connector.SetPrefix({});
  connector.SetEndWhenDrained(true);
  connector.SetOnePiecePerReceive(true);
  for (size_t nPos = 0; nPos < chip.size(); nPos += nPiece) {
    connector.Deliver(Bytes(chip.begin() + nPos, chip.begin() + std::min(chip.size(), nPos + nPiece)));
  }

  std::string strError;
  const uint32_t nExpected = static_cast<uint32_t>(expected.size());
  switch (nMode % 4) {
    case 0:
      if (SendCommandAndWaitForCompletion(&connector, kCommand.data(), 3, expected.data(), nExpected, kLimitMs,
                                          strError, nullptr) &&
          !expected.empty() && !Contains(chip, expected)) {
        std::abort();
      }
      break;
    case 1: {
      std::vector<PatternEntry> pattern(expected.begin(), expected.end());
      for (auto& nEntry : pattern) nEntry = nEntry == kWildcardByte ? kAnyByte : nEntry;
      SendCommandAndWaitForCompletionWithRxPatternMatch(&connector, kCommand.data(), 3, pattern.data(), nExpected,
                                                        kLimitMs, strError, nullptr);
      break;
    }
    case 2: {
      // A header of up to 7 bytes and nExtra data bytes, into a reply buffer that may be smaller
      // than what arrives behind the header.
      const uint32_t nHeader = std::min<uint32_t>(nExpected, 7);
      Bytes reply(expected.begin(), expected.begin() + nHeader);
      reply.resize(nHeader + nExtra / 2);
      const bool bRead =
          SendCommandAndReadReply(&connector, kCommand.data(), 3, reply.data(), nHeader, nHeader + nExtra,
                                  static_cast<uint32_t>(reply.size()), kLimitMs, strError, nullptr);
      if (bRead && nHeader > 0 && !Contains(chip, Bytes(expected.begin(), expected.begin() + nHeader))) std::abort();
      break;
    }
    default:
      ClearRxFifo(connector, nullptr);
      break;
  }
  return 0;
}
