// The reply wait shared by every exchange fed arbitrary chip bytes: the input chooses the buffer
// size, how many bytes a full buffer keeps, the size of the pieces the bytes arrive in, whether a
// receive error follows them, and the wanted bytes (or pattern). Checks, against plain
// references: the held bytes are always the newest bytes read, in order; a match is reported
// exactly when the wanted bytes are among them; a reply that fits what a full buffer keeps is
// never lost while the buffer slides; a receive error is reported with its text.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ferrowind/protocol/buffer_search.h"
#include "ferrowind/protocol/exchanges.h"
#include "ferrowind/protocol/reply_waiter.h"
#include "fuzz_input.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Buffers of 1 to 64 bytes: small enough that the bytes slide through them often.
constexpr uint32_t kMaxCapacity = 64;
// Wanted strings up to a little beyond the largest buffer, to reach the lengths that cannot fit.
constexpr size_t kMaxWanted = 70;
constexpr size_t kMaxPiece = 32;
// Never reached: the connector says at once when no more bytes can come.
constexpr uint32_t kLimitMs = 60000;
// A pattern byte of this value stands for "any byte".
constexpr uint8_t kWildcardByte = '*';
const char kReceiveError[] = "RxOverflow";

// Hands out the scripted bytes, at most one piece per read, then (optionally) a receive error;
// its waits never block: once the bytes are gone, no more can come.
class CScriptedConnector : public CSerialConnector {
 public:
  CScriptedConnector(Bytes bytes, size_t nPiece, bool bFailAtEnd)
      : m_bytes(std::move(bytes)), m_nPiece(nPiece), m_bFailAtEnd(bFailAtEnd) {}

  std::string Connect(const CCommunicationParameters&, ReceiveCallback, void*) override { return ""; }
  std::string Disconnect() override { return ""; }
  std::string Transmit(const uint8_t*, uint32_t) override { return ""; }
  std::string Receive(uint8_t* pDest, uint32_t nMax, uint32_t& nCount, bool bPeek) override {
    nCount = 0;
    if (m_nRead == m_bytes.size()) return m_bFailAtEnd ? kReceiveError : "";
    nCount = static_cast<uint32_t>(std::min({static_cast<size_t>(nMax), m_nPiece, m_bytes.size() - m_nRead}));
    std::memcpy(pDest, m_bytes.data() + m_nRead, nCount);
    if (!bPeek) m_nRead += nCount;
    return "";
  }
  bool WaitForReceivedBytes(uint32_t) override { return m_nRead < m_bytes.size() || m_bFailAtEnd; }

  size_t ReadCount() const { return m_nRead; }

 private:
  Bytes m_bytes;
  size_t m_nPiece;
  bool m_bFailAtEnd;
  size_t m_nRead = 0;
};

class CCountingSink : public CMessageLogSink {
 public:
  void LogMessage(const std::string&) override { ++m_nMessages; }
  size_t m_nMessages = 0;
};

bool ReferenceMatch(const uint8_t* pHeld, size_t nHeld, const std::vector<PatternEntry>& pattern, size_t& nAt) {
  for (nAt = 0; nAt + pattern.size() <= nHeld; ++nAt) {
    bool bAll = true;
    for (size_t i = 0; i < pattern.size() && bAll; ++i) bAll = pattern[i] < 0 || pattern[i] == pHeld[nAt + i];
    if (bAll) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  FuzzInput in{pData, nSize};
  const uint32_t nCapacity = in.Next() % kMaxCapacity + 1;
  const uint32_t nKeepOnFull = in.Next() % (kMaxCapacity + 2);
  const uint8_t nMode = in.Next();
  const size_t nPiece = nMode % kMaxPiece + 1;
  const bool bPattern = (nMode & 0x20) != 0;
  const bool bFailAtEnd = (nMode & 0x40) != 0;
  const Bytes wanted = in.Take(in.Next() % (kMaxWanted + 1));
  const Bytes chip = in.Take(in.n);

  std::vector<PatternEntry> pattern(wanted.begin(), wanted.end());
  if (bPattern) {
    for (auto& nEntry : pattern) nEntry = nEntry == kWildcardByte ? kAnyByte : nEntry;
  }
  CScriptedConnector connector(chip, nPiece, bFailAtEnd);
  CCountingSink sink;
  // The buffer alone on the heap, so a write past its end is caught.
  std::unique_ptr<uint8_t[]> pBuffer(new uint8_t[nCapacity]);
  CReplyWaiter waiter(connector, pBuffer.get(), nCapacity, nKeepOnFull, &sink);

  bool bFoundOutOfOrder = false;
  const auto fnCheck = [&] {
    const uint32_t nHeld = waiter.HeldCount();
    if (nHeld > nCapacity) std::abort();
    // The held bytes are the newest ones read, in order.
    const size_t nRead = connector.ReadCount();
    if (nHeld > nRead || std::memcmp(waiter.Held(), chip.data() + (nRead - nHeld), nHeld) != 0) std::abort();
    size_t nReferenceAt = 0;
    const bool bReference = ReferenceMatch(waiter.Held(), nHeld, pattern, nReferenceAt);
    const auto found = bPattern ? FindBytesInBufferMatchingPattern(waiter.Held(), nHeld, pattern.data(), pattern.size())
                                : FindBytesInBuffer(waiter.Held(), nHeld, wanted.data(), wanted.size());
    if (found.has_value() != bReference || (found && *found != nReferenceAt)) bFoundOutOfOrder = true;
    return found.has_value();
  };
  const ReplyWaitResult result = waiter.Run(kLimitMs, fnCheck);
  if (bFoundOutOfOrder) std::abort();

  // A reply no longer than what a full buffer keeps plus the byte read behind it is never lost.
  const uint32_t nKept = std::min(nKeepOnFull, nCapacity - 1);
  size_t nAt = 0;
  const bool bInStream = ReferenceMatch(chip.data(), chip.size(), pattern, nAt);
  switch (result) {
    case ReplyWaitResult::kMatched:
      if (!bInStream) std::abort();
      break;
    case ReplyWaitResult::kTimedOut:
      if (bFailAtEnd || (bInStream && !wanted.empty() && wanted.size() <= nKept + 1)) std::abort();
      if (connector.ReadCount() != chip.size()) std::abort();
      break;
    case ReplyWaitResult::kReceiveError:
      if (!bFailAtEnd || waiter.Error() != kReceiveError) std::abort();
      if (bInStream && !wanted.empty() && wanted.size() <= nKept + 1) std::abort();
      break;
    case ReplyWaitResult::kRefused:
    case ReplyWaitResult::kDisconnected:
      std::abort();  // no command is awaited, and the scripted device never goes away
  }

  // The buffer-filling read on its own: never past the capacity, "Rx buffer full!" when full.
  // Each pass reads at least one byte or ends: the buffer is full, or the bytes are used up.
  uint32_t nCount = 0;
  bool bReading = true;
  while (bReading) {
    bReading =
        ReadIntoRxBuffer(connector, pBuffer.get(), nCapacity, nCount).empty() && connector.ReadCount() < chip.size();
  }
  if (nCount > nCapacity) std::abort();
  if (nCount == nCapacity && ReadIntoRxBuffer(connector, pBuffer.get(), nCapacity, nCount) != "Rx buffer full!") {
    std::abort();
  }
  return 0;
}
