// The connector for a serial port: programs the line from the connection parameters and runs a
// reader thread (port -> receive ring -> callback) and a writer thread (transmit ring -> port).
// A caller blocked in WaitForReceivedBytes reads the port itself, and Transmit writes it itself
// while the writer is idle (see uart_port_turns.h): each saves a thread hand-off per exchange.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/serial_port.h"
#include "transport/serial_connector.h"
#include "transport/uart_transport_data.h"

class CUARTConnector : public CSerialConnector {
 public:
  CUARTConnector();
  ~CUARTConnector() override;  // disconnects and frees everything

  // Messages: "Already connected!", "Out of memory allocating buffers!", "Failed to open the
  // specified port!" (missing, busy or unnamed port), "Failed to determine original port timeout
  // settings!", "Failed to determine original DCB settings!" (not a terminal), "Failed to set
  // new comm settings!", "Failed to set new timeouts!", "Failed to raise DTR",
  // "Failed to parse TXPREFIXBYTES space-separated hex sequence <value>", "Failed to start worker
  // threads". A failed Connect leaves the port closed and the connector not connected.
  std::string Connect(const CCommunicationParameters& parameters, ReceiveCallback pCallback, void* pContext) override;
  // Stops the threads (at most 20 s), lowers DTR and purges the port unless the device has gone,
  // and closes it. Received bytes not yet read stay readable until the next Connect.
  std::string Disconnect() override;
  // Queues the bytes and sends them from this thread when the writer is idle and the port takes
  // them; else the writer sends them, draining the whole ring per signal. "Not connected!" when
  // not connected; "Transmit error " and the overflow text when the ring is full.
  std::string Transmit(const uint8_t* pBytes, uint32_t nCount) override;
  std::string Receive(uint8_t* pDest, uint32_t nMax, uint32_t& nCount, bool bPeek) override;
  // With a null text on a connector that is not connected: "Not connected!". A text that does not
  // parse is reported and changes nothing.
  std::string Reconnect(const char* pszNewParameters) override;
  // True once every byte transmitted before the call was handed to the driver and the driver has
  // sent it (tcdrain returned); false at the deadline, or at once when it never can be.
  bool WaitForTransmitComplete(uint32_t nMilliseconds) override;
  // Reads the port itself while it waits (the receive callback then runs on this thread).
  bool WaitForReceivedBytes(uint32_t nMilliseconds) override;
  bool IsDeviceGone() override;

  // Sets DTR and RTS by hand (reset pulses, holding RTS); both together change at one instant.
  // "Not connected!", or "Failed to change the modem lines" when a real line refused.
  std::string EscapeModemLines(ModemLineChange dtr, ModemLineChange rts);

 private:
  // A connector thread and the signal that its body has returned, for a bounded wait.
  struct WorkerThread {
    std::thread thread;
    std::future<void> ended;
  };

  std::string OpenAndProgramPort(const CCommunicationParameters& parameters);
  std::string StartThreads(uint32_t nReadPieceSize);
  // True when both threads ended within the bound; a thread that did not is let go with its
  // own references to the port and the transport data.
  bool StopThreads();
  void ReleasePort();
  void Teardown();

  std::shared_ptr<CSerialPort> m_pPort;
  std::shared_ptr<CUARTTransportData> m_pData;
  WorkerThread m_reader;
  WorkerThread m_writer;
};
