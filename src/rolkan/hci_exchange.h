// Rolkan's link to the chip: one connector at a time, raw HCI packets in the UART framing (each
// packet carries its packet-type byte), replies read by polling the receive ring with a budget.
// Everything sent or received is dumped through the output path (rolkan_output.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "transport/serial_connector.h"

class CHciExchange {
 public:
  // The event buffer: room for the packet type, event code, length and 255 parameter bytes, and
  // for the raw ACL stream that le_rx_test reads in pieces of this size.
  static constexpr size_t kEventBufferSize = 1024;
  // A command packet carries at most this many bytes behind its packet type.
  static constexpr size_t kMaxCommandBytes = 279;

  enum class WaitResult { kBytesWaiting, kTimedOut, kPortGone };

  CHciExchange() = default;
  CHciExchange(const CHciExchange&) = delete;
  CHciExchange& operator=(const CHciExchange&) = delete;

  // Closes an open connector, then opens strPort (" PORT=" line, a " BAUDRATE=" line when
  // strBaudRate is not empty, and CaptureParameterLine) through the connector factory. True when
  // a connector came back.
  bool OpenPort(const std::string& strBaudRate, const std::string& strPort);
  // After an OpenPort that failed: the cause lines the transport gave, each ended by "\n".
  const std::string& OpenFailureCause() const { return m_strOpenFailureCause; }
  // Lets queued bytes leave (for a bounded time), then disconnects and destroys the open
  // connector, if any.
  void ClosePort();
  // Puts an already connected connector in place of the open one (tests use a fake chip).
  void AdoptConnector(std::unique_ptr<CSerialConnector> pConnector);
  bool IsOpen() const { return m_pConnector != nullptr; }

  // Sends bytes as they are (packet type included); false when there is no port or it refused,
  // or once the operator interrupted the run (nothing more goes to the chip then).
  bool Transmit(const uint8_t* pBytes, size_t nCount);
  // True once every byte transmitted so far has left the port; false at the deadline.
  bool WaitForTransmitComplete(uint32_t nMilliseconds);
  // Reads up to nCount bytes into pDest within 100 polls of 4 ms; returns how many came. Stops
  // early when the port can deliver no more (see PortGone) or reports a receive error.
  size_t ReadBytes(uint8_t* pDest, size_t nCount);
  // One packet into the event buffer: three bytes, then the parameter bytes the third announces.
  // Returns the number of bytes read (0 when nothing came); prints nothing.
  size_t ReadPacket();
  // ReadPacket, then "Received HCI Event:", the dump and its readable line (hci_event_text.h)
  // when anything came.
  size_t ReadEvent();
  // Sends 01 and the command bytes (at most kMaxCommandBytes) with their dump, reads exactly
  // nExpected bytes and dumps them with their readable line; true, after "Success", when they
  // equal pExpected.
  bool SendCommandAndCheck(const uint8_t* pCommand, size_t nCommand, const uint8_t* pExpected, size_t nExpected);
  // Takes what is waiting right now (at most kEventBufferSize bytes) into the event buffer; 0
  // when nothing is, or once PortGone.
  size_t ReceiveWaiting();
  // Blocks up to nMilliseconds until received bytes are waiting; kPortGone, at once, when no
  // more can come (see PortGone).
  WaitResult WaitForBytes(uint32_t nMilliseconds);

  // A pause in a command that ends early when the operator interrupts the run.
  void Pause(uint32_t nMilliseconds);

  // True once no more bytes can come: the device went away, a receive error latched, or the
  // operator interrupted the run, so every wait for the chip ends at once and the command with it.
  bool PortGone() const;
  const uint8_t* EventBuffer() const { return m_arEventBuffer; }

 private:
  std::unique_ptr<CSerialConnector> m_pConnector;
  std::string m_strOpenFailureCause;
  uint8_t m_arEventBuffer[kEventBufferSize] = {};
  bool m_bPortGone = false;
  bool m_bReceiveFailed = false;  // the transport status latched an error: nothing more to read
};

// The environment variable that names a btsnoop capture file for every packet of the run.
constexpr const char* kCaptureVariable = "ROLKAN_BTSNOOP";
// The connection parameter line " BTSNOOP=<path>\n" when the variable holds a path, else "".
std::string CaptureParameterLine();

// Every handler starts here: opens the port named in the arguments at their baud rate, or
// prints the cause on standard error and "Open <port> port Failed" and returns false.
struct RolkanArguments;
bool OpenCommandPort(CHciExchange& hci, const RolkanArguments& args);

// Compares a reply with expected bytes: same length and same bytes.
bool ReplyEquals(const uint8_t* pReply, size_t nReply, const uint8_t* pExpected, size_t nExpected);
// True when the reply holds at least nPrefix bytes and begins with them.
bool ReplyStartsWith(const uint8_t* pReply, size_t nReply, const uint8_t* pPrefix, size_t nPrefix);
