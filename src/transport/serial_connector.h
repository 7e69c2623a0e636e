// The connector: the one object through which the system reaches the chip. It is connected with a
// parameter set, takes bytes to transmit, hands out received bytes and is disconnected.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/memory_block.h"
#include "transport/communication_parameters.h"
#include "transport/transport_data.h"

// Every operation returns an error text ("" on success). Connect, Disconnect, Reconnect and the
// destructor belong to the owner's thread; Transmit, WaitForTransmitComplete, Receive and
// WaitForReceivedBytes to one caller thread at a time, while the connector's own threads move
// bytes. Receive and the two waits may also run during Disconnect (which releases the waits);
// nothing may run during Connect, Reconnect or the destructor, which replace what they use.
class CSerialConnector {
 public:
  CSerialConnector();
  virtual ~CSerialConnector();
  CSerialConnector(const CSerialConnector&) = delete;
  CSerialConnector& operator=(const CSerialConnector&) = delete;

  // Opens the port and starts the threads; the callback (may be null) is called with every chunk
  // of received bytes, on a receive thread (or, UART, on a caller waiting for received bytes).
  virtual std::string Connect(const CCommunicationParameters& parameters, ReceiveCallback pCallback,
                              void* pContext) = 0;
  // "Not connected!" when not connected.
  virtual std::string Disconnect() = 0;
  // Queues or sends the bytes; null bytes or a zero count do nothing.
  virtual std::string Transmit(const uint8_t* pBytes, uint32_t nCount) = 0;
  // Copies up to nMax waiting received bytes without waiting; with bPeek they stay waiting.
  // "RxOverflow" or "RxUnknownError" once the transport status has latched an error.
  virtual std::string Receive(uint8_t* pDest, uint32_t nMax, uint32_t& nCount, bool bPeek) = 0;
  // Closes and connects again with the new text, or with a copy of the current parameters when
  // pszNewParameters is null; the receive callback stays. The base cannot.
  virtual std::string Reconnect(const char* pszNewParameters);
  // True when the bytes transmitted so far have gone out, false at the deadline. The base
  // sends synchronously and returns true at once.
  virtual bool WaitForTransmitComplete(uint32_t nMilliseconds);
  // Blocks up to nMilliseconds for received bytes: true when bytes are waiting (or Receive has an
  // error to report), false at the deadline or as soon as no more bytes can come.
  virtual bool WaitForReceivedBytes(uint32_t nMilliseconds) = 0;
  // True once the device went away while connected (an unplugged adapter, a closed line, a
  // failed port): no more bytes can come, and what is sent reaches nothing. A disconnect or a
  // receive overflow is not that. The base never loses its device.
  virtual bool IsDeviceGone() { return false; }

  bool IsConnected() const { return m_pParameters != nullptr; }
  // The connector's own parameters while connected, else null.
  const CCommunicationParameters* GetParameters() const { return m_pParameters.get(); }
  // Bytes to put in front of every transmitted packet, in the same write; null for none.
  const MemoryBlock* GetTransmitPrefix() const { return m_pTxPrefix.get(); }
  // Sends every later packet without a prefix. The choice outlives a reconnect (a baud-rate
  // change must not bring the prefix back in the middle of a prefix-less download).
  void DeleteTransmitPrefix() {
    m_pTxPrefix.reset();
    m_bTxPrefixDeleted = true;
  }

 protected:
  std::unique_ptr<CCommunicationParameters> m_pParameters;  // non-null exactly while connected
  std::unique_ptr<MemoryBlock> m_pTxPrefix;
  bool m_bTxPrefixDeleted = false;
};
