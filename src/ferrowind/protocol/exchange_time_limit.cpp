/*
 * Turns a base wait into the time limit for one exchange. The result is the scaled base plus the
 * time the line needs to carry the given bytes at the connector's current rate with a 25% margin,
 * and it saturates at the uint32_t maximum.
 */
#include "ferrowind/protocol/exchange_time_limit.h"

#include <limits>
#include <optional>

#include "ferrowind/engine/downloader_tunables.h"
#include "ferrowind/protocol/baud_rate_parameters.h"

namespace {

constexpr uint64_t kMillisecondsPerSecond = 1000;
// The margin as a fraction: 5/4 of the bare line time.
constexpr uint64_t kMarginNumerator = 5;
constexpr uint64_t kMarginDenominator = 4;

uint32_t Saturated(uint64_t nValue) {
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(nValue > kMax ? kMax : nValue);
}

}  // namespace

uint32_t LineTimeMs(uint32_t nBytes, uint32_t nBaudRate) {
  if (nBaudRate == 0) return 0;
  const uint64_t nBitMs = uint64_t{nBytes} * kLineBitsPerByte * kMillisecondsPerSecond * kMarginNumerator;
  const uint64_t nDivisor = uint64_t{nBaudRate} * kMarginDenominator;
  // Rounding up makes any non-zero byte count at a non-zero rate take at least 1 ms.
  return Saturated((nBitMs + nDivisor - 1) / nDivisor);
}

uint32_t ExchangeTimeLimitMs(uint32_t nBaseMs, const CSerialConnector* pConnector, uint32_t nLineBytes) {
  const std::optional<uint32_t> nRate = CurrentBaudRate(pConnector);
  // An unknown rate adds no line time.
  const uint32_t nLineMs = nRate ? LineTimeMs(nLineBytes, *nRate) : 0;
  return Saturated(uint64_t{ScaleTimeLimit(nBaseMs)} + nLineMs);
}
