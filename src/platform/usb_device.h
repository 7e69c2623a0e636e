// A USB Bluetooth controller reached through its HCI interface: commands go out as the HCI class
// control transfer, events come from the interrupt IN endpoint and ACL data from the bulk IN
// endpoint, each without the packet type byte a serial line puts in front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

enum class UsbIoResult {
  kOk,       // done; a read delivered nCount > 0 bytes
  kTimeout,  // a read's time passed; bytes that came before it are still in nCount
  kGone,     // the device was unplugged: every later transfer ends the same way
  kFailed,   // any other failure of this transfer
};

// The two incoming pipes of the HCI interface.
enum class UsbInPipe {
  kEvents,   // interrupt IN endpoint: HCI events
  kAclData,  // bulk IN endpoint: HCI ACL data
};

// One opened controller. SendCommand and one Read per pipe may run on different threads at the
// same time; Claim, Release and the destructor belong to the owner while no transfer runs.
class CUsbDevice {
 public:
  // Closes the device; a claimed interface is let go, the kernel's driver does not get it back.
  virtual ~CUsbDevice() = default;

  // Takes the HCI interface from the kernel's driver and claims it for this process alone.
  // False when another process holds it or the device refuses.
  virtual bool Claim() = 0;
  // Lets the claimed interface go; with bReturnToKernel the kernel's driver is bound again, so
  // the host's own Bluetooth can use the controller.
  virtual void Release(bool bReturnToKernel) = 0;
  // Sends one HCI command packet (opcode, length, parameters), waiting until the device took it.
  virtual UsbIoResult SendCommand(const uint8_t* pBytes, size_t nCount) = 0;
  // Waits at most nTimeoutMs for one transfer of up to nMax bytes on the pipe. nCount is what
  // arrived, also when the result is not kOk.
  virtual UsbIoResult Read(UsbInPipe ePipe, uint8_t* pDest, size_t nMax, size_t& nCount, uint32_t nTimeoutMs) = 0;
};

// Opens the nIndex-th USB Bluetooth controller (interface class E0, subclass 01, protocol 01),
// counted from 0 in the order of bus number and then device number, as the kernel enumerated
// them (on Windows: the maker's driver device "\\.\KWDUSB-" followed by nIndex). Null when there
// is no such controller or it cannot be opened (no permission).
std::unique_ptr<CUsbDevice> OpenUsbController(uint32_t nIndex);

// Why OpenUsbController(nIndex) gives null, as one line for the user: no such controller (with
// how many there are), no permission (with the udev rule), or the system's reason. Empty when
// the controller opens now.
std::string UsbControllerOpenCause(uint32_t nIndex);
