#include "ferrowind/protocol/receive_buffer.h"

#include <algorithm>

std::string ReadIntoRxBuffer(CSerialConnector& connector, uint8_t* pBuffer, uint32_t nCapacity, uint32_t& nCount) {
  if (nCount >= nCapacity) return "Rx buffer full!";
  uint32_t nReceived = 0;
  const std::string strError = connector.Receive(pBuffer + nCount, nCapacity - nCount, nReceived, false);
  // A connector must not report more than it was asked for; never let the count pass the buffer.
  nCount += std::min(nReceived, nCapacity - nCount);
  return strError;
}
