// The connector for a Bluetooth controller on USB: two receive threads (events from the interrupt
// pipe, ACL data from the bulk pipe) store into one receive ring; commands are sent synchronously
// on the caller's thread, as they are, with no transmit prefix.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/usb_device.h"
#include "transport/serial_connector.h"
#include "transport/usb_threads.h"
#include "transport/usb_transport_data.h"

// Opens USB controller nIndex (USB0 is 0); null when it cannot.
using UsbDeviceOpener = std::function<std::unique_ptr<CUsbDevice>(uint32_t nIndex)>;

// Connectors made without an opener take the default one at construction: OpenUsbController,
// unless a test has put another in its place. Returns the opener it replaced.
UsbDeviceOpener ReplaceDefaultUsbDeviceOpener(UsbDeviceOpener opener);

class CUSBConnector : public CSerialConnector {
 public:
  CUSBConnector();
  explicit CUSBConnector(UsbDeviceOpener opener);
  // Disconnects, which gives the controller back to the kernel's driver.
  ~CUSBConnector() override;

  // Messages: "Already connected!", "Out of memory allocating buffers!", "Failed to open the
  // specified port!" (PORT is not USB followed by a device number, or that controller cannot be
  // opened), "Failed to gain exclusive access to USB port", "Failed to start worker threads".
  // A failed Connect leaves the device closed and the connector not connected.
  std::string Connect(const CCommunicationParameters& parameters, ReceiveCallback pCallback, void* pContext) override;
  // Stops both receive threads (at most 20 s), lets the interface go back to the kernel's driver
  // and closes the device. Received bytes not yet read stay readable until the next Connect.
  std::string Disconnect() override;
  // Sends the bytes as one HCI command and returns once the device took them; a zero count is
  // sent as an empty request too. "Not connected!", or "Transmit failed due to device IO error".
  std::string Transmit(const uint8_t* pBytes, uint32_t nCount) override;
  std::string Receive(uint8_t* pDest, uint32_t nMax, uint32_t& nCount, bool bPeek) override;
  // Connects again with a copy of the current parameters (a new text is not used) and the same
  // callback; the kernel's driver does not get the controller in between. "NOT CONNECTED" when
  // not connected.
  std::string Reconnect(const char* pszNewParameters) override;
  // Returns at once when the device is gone or the connector was disconnected.
  bool WaitForReceivedBytes(uint32_t nMilliseconds) override;
  bool IsDeviceGone() override;
  // The observer the reader threads tell every read (usb_threads.h). Set it while not connected;
  // it stays for every later connection.
  void SetReceivedPacketObserver(UsbReadObserver observer) { m_observer = std::move(observer); }

 private:
  std::string OpenAndClaim(const std::string& strPortName);
  // The system's reason why the opener gave no device for USB number nIndex, or "".
  std::string OpenFailureCause(uint32_t nIndex) const;
  std::string StartThreads();
  // True when both threads ended within the bound; a thread that did not is let go with its own
  // references to the device and the transport data.
  bool StopThreads();
  void CloseConnection(bool bReturnToKernel);
  void Teardown(bool bReturnToKernel);

  UsbDeviceOpener m_opener;
  UsbReadObserver m_observer;
  std::shared_ptr<CUsbDevice> m_pDevice;
  std::shared_ptr<CUSBTransportData> m_pData;
  std::thread m_eventReader;
  std::thread m_aclReader;
};
