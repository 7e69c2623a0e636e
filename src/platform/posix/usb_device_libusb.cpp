// The USB controller through libusb-1.0, with synchronous transfers on one handle (libusb lets
// several threads transfer on one handle at the same time).
#include <libusb.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <tuple>
#include <vector>

#include "platform/port_list.h"
#include "platform/usb_device.h"

namespace {

// The Bluetooth controller's interface: wireless controller, RF, Bluetooth programming interface.
constexpr uint8_t kClassWirelessController = 0xE0;
constexpr uint8_t kSubclassRadioFrequency = 0x01;
constexpr uint8_t kProtocolBluetooth = 0x01;
// HCI commands go out as a class request to the device, request 0, value 0, index 0.
constexpr uint8_t kHciCommandRequestType = LIBUSB_ENDPOINT_OUT | LIBUSB_REQUEST_TYPE_CLASS | LIBUSB_RECIPIENT_DEVICE;
constexpr uint8_t kHciCommandRequest = 0x00;
constexpr uint16_t kHciCommandValue = 0x0000;
constexpr uint16_t kHciCommandIndex = 0x0000;
// A controller takes a command at once; one that has not within this time is not working.
constexpr unsigned int kCommandTimeoutMs = 5000;
constexpr uint8_t kTransferTypeMask = 0x03;

// Where the HCI interface and its two incoming endpoints are.
struct HciInterface {
  int nNumber = -1;
  uint8_t nEventEndpoint = 0;
  uint8_t nAclInEndpoint = 0;
};

bool IsBluetoothInterface(const libusb_interface_descriptor& setting) {
  return setting.bInterfaceClass == kClassWirelessController && setting.bInterfaceSubClass == kSubclassRadioFrequency &&
         setting.bInterfaceProtocol == kProtocolBluetooth;
}

// Fills the endpoints from the interface's first setting; false when one is missing.
bool FindEndpoints(const libusb_interface_descriptor& setting, HciInterface& found) {
  for (uint8_t i = 0; i < setting.bNumEndpoints; ++i) {
    const libusb_endpoint_descriptor& endpoint = setting.endpoint[i];
    if ((endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) != LIBUSB_ENDPOINT_IN) {
      continue;
    }
    const uint8_t nType = endpoint.bmAttributes & kTransferTypeMask;
    if (nType == LIBUSB_TRANSFER_TYPE_INTERRUPT && found.nEventEndpoint == 0) {
      found.nEventEndpoint = endpoint.bEndpointAddress;
    } else if (nType == LIBUSB_TRANSFER_TYPE_BULK && found.nAclInEndpoint == 0) {
      found.nAclInEndpoint = endpoint.bEndpointAddress;
    }
  }
  return found.nEventEndpoint != 0 && found.nAclInEndpoint != 0;
}

// The first Bluetooth interface of the device's configuration (interface 0 on a plain
// controller, another number on a composite device).
bool FindHciInterface(libusb_device* pDevice, HciInterface& found) {
  libusb_config_descriptor* pConfig = nullptr;
  if (libusb_get_active_config_descriptor(pDevice, &pConfig) != LIBUSB_SUCCESS &&
      libusb_get_config_descriptor(pDevice, 0, &pConfig) != LIBUSB_SUCCESS) {
    return false;
  }
  bool bFound = false;
  for (uint8_t i = 0; i < pConfig->bNumInterfaces && !bFound; ++i) {
    const libusb_interface& iface = pConfig->interface[i];
    if (iface.num_altsetting < 1 || !IsBluetoothInterface(iface.altsetting[0])) {
      continue;
    }
    HciInterface candidate;
    candidate.nNumber = iface.altsetting[0].bInterfaceNumber;
    if (FindEndpoints(iface.altsetting[0], candidate)) {
      found = candidate;
      bFound = true;
    }
  }
  libusb_free_config_descriptor(pConfig);
  return bFound;
}

UsbIoResult ResultOf(int nError) {
  switch (nError) {
    case LIBUSB_SUCCESS:
      return UsbIoResult::kOk;
    case LIBUSB_ERROR_TIMEOUT:
      return UsbIoResult::kTimeout;
    case LIBUSB_ERROR_NO_DEVICE:
      return UsbIoResult::kGone;
    default:
      return UsbIoResult::kFailed;
  }
}

class CLibusbDevice : public CUsbDevice {
 public:
  CLibusbDevice(libusb_context* pContext, libusb_device_handle* pHandle, const HciInterface& hci)
      : m_pContext(pContext), m_pHandle(pHandle), m_hci(hci) {}
  ~CLibusbDevice() override {
    libusb_close(m_pHandle);  // the kernel drops a claim still held
    libusb_exit(m_pContext);
  }
  CLibusbDevice(const CLibusbDevice&) = delete;
  CLibusbDevice& operator=(const CLibusbDevice&) = delete;

  bool Claim() override {
    if (libusb_kernel_driver_active(m_pHandle, m_hci.nNumber) == 1) {
      if (libusb_detach_kernel_driver(m_pHandle, m_hci.nNumber) != LIBUSB_SUCCESS) {
        return false;
      }
      m_bDetached = true;
    }
    m_bClaimed = libusb_claim_interface(m_pHandle, m_hci.nNumber) == LIBUSB_SUCCESS;
    if (!m_bClaimed) {
      GiveBackToKernel();
    }
    return m_bClaimed;
  }

  void Release(bool bReturnToKernel) override {
    if (m_bClaimed) {
      libusb_release_interface(m_pHandle, m_hci.nNumber);
      m_bClaimed = false;
    }
    if (bReturnToKernel) {
      GiveBackToKernel();
    }
  }

  UsbIoResult SendCommand(const uint8_t* pBytes, size_t nCount) override {
    // A control transfer carries at most 65535 bytes.
    if (nCount > UINT16_MAX) {
      return UsbIoResult::kFailed;
    }
    const int nSent = libusb_control_transfer(m_pHandle, kHciCommandRequestType, kHciCommandRequest, kHciCommandValue,
                                              kHciCommandIndex, const_cast<uint8_t*>(pBytes),
                                              static_cast<uint16_t>(nCount), kCommandTimeoutMs);
    if (nSent < 0) {
      return ResultOf(nSent);
    }
    return static_cast<size_t>(nSent) == nCount ? UsbIoResult::kOk : UsbIoResult::kFailed;
  }

  UsbIoResult Read(UsbInPipe ePipe, uint8_t* pDest, size_t nMax, size_t& nCount, uint32_t nTimeoutMs) override {
    nCount = 0;
    const int nLength = static_cast<int>(std::min<size_t>(nMax, INT_MAX));
    int nTransferred = 0;
    const int nError =
        ePipe == UsbInPipe::kEvents
            ? libusb_interrupt_transfer(m_pHandle, m_hci.nEventEndpoint, pDest, nLength, &nTransferred, nTimeoutMs)
            : libusb_bulk_transfer(m_pHandle, m_hci.nAclInEndpoint, pDest, nLength, &nTransferred, nTimeoutMs);
    // A transfer cut short by its timeout still hands over the packets that had arrived.
    nCount = nTransferred > 0 ? static_cast<size_t>(nTransferred) : 0;
    return ResultOf(nError);
  }

 private:
  void GiveBackToKernel() {
    if (m_bDetached) {
      libusb_attach_kernel_driver(m_pHandle, m_hci.nNumber);  // nothing to do if it cannot
      m_bDetached = false;
    }
  }

  libusb_context* m_pContext;
  libusb_device_handle* m_pHandle;
  HciInterface m_hci;
  bool m_bDetached = false;
  bool m_bClaimed = false;
};

struct Controller {
  libusb_device* pDevice;
  uint8_t nBus;
  uint8_t nAddress;
  HciInterface hci;
};

// Every Bluetooth controller, in the order of bus number and device number.
std::vector<Controller> ListControllers(libusb_device* const* pList, ssize_t nDevices) {
  std::vector<Controller> controllers;
  for (ssize_t i = 0; i < nDevices; ++i) {
    HciInterface hci;
    if (FindHciInterface(pList[i], hci)) {
      controllers.push_back(
          Controller{pList[i], libusb_get_bus_number(pList[i]), libusb_get_device_address(pList[i]), hci});
    }
  }
  std::sort(controllers.begin(), controllers.end(), [](const Controller& a, const Controller& b) {
    return std::tie(a.nBus, a.nAddress) < std::tie(b.nBus, b.nAddress);
  });
  return controllers;
}

}  // namespace

std::unique_ptr<CUsbDevice> OpenUsbController(uint32_t nIndex) {
  // A context per device: each connection starts and ends libusb on its own.
  libusb_context* pContext = nullptr;
  if (libusb_init(&pContext) != LIBUSB_SUCCESS) {
    return nullptr;  // no USB at all (no usbfs in this system)
  }
  libusb_device** pList = nullptr;
  const ssize_t nDevices = libusb_get_device_list(pContext, &pList);
  libusb_device_handle* pHandle = nullptr;
  HciInterface hci;
  if (nDevices > 0) {
    const std::vector<Controller> controllers = ListControllers(pList, nDevices);
    if (nIndex < controllers.size() && libusb_open(controllers[nIndex].pDevice, &pHandle) == LIBUSB_SUCCESS) {
      hci = controllers[nIndex].hci;
    }
  }
  if (nDevices >= 0) {
    libusb_free_device_list(pList, 1);  // an open handle keeps its own reference
  }
  if (pHandle == nullptr) {
    libusb_exit(pContext);
    return nullptr;
  }
  return std::make_unique<CLibusbDevice>(pContext, pHandle, hci);
}

std::vector<UsbControllerEntry> ListUsbControllers() {
  std::vector<UsbControllerEntry> entries;
  libusb_context* pContext = nullptr;
  if (libusb_init(&pContext) != LIBUSB_SUCCESS) {
    return entries;
  }
  libusb_device** pList = nullptr;
  const ssize_t nDevices = libusb_get_device_list(pContext, &pList);
  if (nDevices > 0) {
    // The same list and order OpenUsbController picks from, so entry n is what USBn opens.
    const std::vector<Controller> controllers = ListControllers(pList, nDevices);
    for (size_t i = 0; i < controllers.size(); ++i) {
      UsbControllerEntry entry;
      entry.nIndex = static_cast<uint32_t>(i);
      entry.nBus = controllers[i].nBus;
      entry.nAddress = controllers[i].nAddress;
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(controllers[i].pDevice, &descriptor) == LIBUSB_SUCCESS) {
        char szId[16];
        std::snprintf(szId, sizeof szId, "%04x:%04x", descriptor.idVendor, descriptor.idProduct);
        entry.strUsbId = szId;
      }
      entries.push_back(entry);
    }
  }
  if (nDevices >= 0) {
    libusb_free_device_list(pList, 1);
  }
  libusb_exit(pContext);
  return entries;
}

std::string UsbControllerOpenCause(uint32_t nIndex) {
  const std::vector<UsbControllerEntry> controllers = ListUsbControllers();
  const std::string strName = "USB" + std::to_string(nIndex);
  if (nIndex >= controllers.size()) {
    return "Cannot open " + strName + ": no USB Bluetooth controller number " + std::to_string(nIndex) + " (" +
           std::to_string(controllers.size()) + " found; `ferrowind -LISTPORTS` lists them)";
  }
  libusb_context* pContext = nullptr;
  if (libusb_init(&pContext) != LIBUSB_SUCCESS) {
    return "Cannot open " + strName + ": USB cannot be reached";
  }
  int nError = LIBUSB_ERROR_NOT_FOUND;
  libusb_device** pList = nullptr;
  const ssize_t nDevices = libusb_get_device_list(pContext, &pList);
  if (nDevices > 0) {
    const std::vector<Controller> found = ListControllers(pList, nDevices);
    libusb_device_handle* pHandle = nullptr;
    if (nIndex < found.size()) {
      nError = libusb_open(found[nIndex].pDevice, &pHandle);
      if (nError == LIBUSB_SUCCESS) libusb_close(pHandle);
    }
  }
  if (nDevices >= 0) {
    libusb_free_device_list(pList, 1);
  }
  libusb_exit(pContext);
  char szWhere[48];
  std::snprintf(szWhere, sizeof szWhere, " (bus %03u device %03u)", controllers[nIndex].nBus,
                controllers[nIndex].nAddress);
  switch (nError) {
    case LIBUSB_SUCCESS:
      return "";
    case LIBUSB_ERROR_ACCESS:
      return "Cannot open " + strName + szWhere +
             ": permission denied; install a udev rule like docs/udev/60-ferrowind.rules and add the user to its group";
    default:
      return "Cannot open " + strName + szWhere + ": " + libusb_strerror(static_cast<libusb_error>(nError));
  }
}
