// Collects what a connector's receive callback hands over, on the connector's reader thread,
// for the test thread to look at.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

struct ReceiveCallbackLog {
  std::mutex mutex;
  std::vector<uint8_t> bytes;
  uint32_t nLargestPiece = 0;

  // The receive callback; pContext is the log.
  static void Record(void* pContext, const uint8_t* pBytes, uint32_t nCount) {
    auto* pLog = static_cast<ReceiveCallbackLog*>(pContext);
    std::lock_guard<std::mutex> lock(pLog->mutex);
    pLog->bytes.insert(pLog->bytes.end(), pBytes, pBytes + nCount);
    pLog->nLargestPiece = std::max(pLog->nLargestPiece, nCount);
  }
  std::vector<uint8_t> Snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return bytes;
  }
  size_t Size() {
    std::lock_guard<std::mutex> lock(mutex);
    return bytes.size();
  }
  uint32_t LargestPiece() {
    std::lock_guard<std::mutex> lock(mutex);
    return nLargestPiece;
  }
};
