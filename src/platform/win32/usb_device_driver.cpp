// The USB controller through the maker's bulk driver: the device "\\.\KWDUSB-<n>" driven with
// DeviceIoControl and four control codes, every request overlapped so that it can be bounded.
#include <algorithm>
#include <string>

#include "platform/usb_device.h"
#include "platform/win32/windows_api.h"

namespace {

const std::string kDevicePrefix = "\\\\.\\KWDUSB-";
constexpr DWORD kControlClaim = 0x2222C0;       // exclusive use, once after opening
constexpr DWORD kControlSend = 0x222278;        // one HCI packet out
constexpr DWORD kControlReadEvents = 0x222280;  // incoming data, first receive pipe
constexpr DWORD kControlReadAcl = 0x22227C;     // incoming data, second receive pipe
// The value every read request carries as its input.
constexpr DWORD kReadRequestValue = 1000;
// The most each read request asks for.
constexpr size_t kEventReadSize = 800;
constexpr size_t kAclReadSize = 1600;
// A controller takes a command at once; one that has not within this time is not working.
constexpr DWORD kCommandTimeoutMs = 5000;

bool IsGoneError(DWORD nError) {
  return nError == ERROR_DEVICE_NOT_CONNECTED || nError == ERROR_INVALID_HANDLE || nError == ERROR_ACCESS_DENIED ||
         nError == ERROR_BAD_COMMAND || nError == ERROR_DEVICE_REMOVED || nError == ERROR_FILE_NOT_FOUND;
}

// One request slot: an OVERLAPPED with its own event. Each pipe and the sender have one, since
// one transfer per pipe and one send may run at the same time.
class CRequestSlot {
 public:
  CRequestSlot() { m_overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  ~CRequestSlot() {
    if (m_overlapped.hEvent != nullptr) CloseHandle(m_overlapped.hEvent);
  }
  CRequestSlot(const CRequestSlot&) = delete;
  CRequestSlot& operator=(const CRequestSlot&) = delete;

  bool IsUsable() const { return m_overlapped.hEvent != nullptr; }

  // Issues the request and waits at most nTimeoutMs for it; a request still running then is
  // cancelled (bytes it had already delivered are kept in nCount).
  UsbIoResult Run(HANDLE hDevice, DWORD nCode, const void* pIn, DWORD nIn, void* pOut, DWORD nOut, size_t& nCount,
                  DWORD nTimeoutMs) {
    nCount = 0;
    ResetEvent(m_overlapped.hEvent);
    DWORD nDone = 0;
    if (DeviceIoControl(hDevice, nCode, const_cast<void*>(pIn), nIn, pOut, nOut, &nDone, &m_overlapped)) {
      nCount = nDone;
      return UsbIoResult::kOk;
    }
    DWORD nError = GetLastError();
    if (nError != ERROR_IO_PENDING) {
      return IsGoneError(nError) ? UsbIoResult::kGone : UsbIoResult::kFailed;
    }
    bool bTimedOut = false;
    if (WaitForSingleObject(m_overlapped.hEvent, nTimeoutMs) != WAIT_OBJECT_0) {
      CancelIoEx(hDevice, &m_overlapped);
      bTimedOut = true;
    }
    // The buffers are the caller's: the request must be over before this returns.
    if (GetOverlappedResult(hDevice, &m_overlapped, &nDone, TRUE)) {
      nCount = nDone;
      return UsbIoResult::kOk;
    }
    nError = GetLastError();
    nCount = nDone;
    if (nError == ERROR_OPERATION_ABORTED && bTimedOut) {
      return UsbIoResult::kTimeout;
    }
    return IsGoneError(nError) ? UsbIoResult::kGone : UsbIoResult::kFailed;
  }

 private:
  OVERLAPPED m_overlapped{};
};

class CDriverUsbDevice : public CUsbDevice {
 public:
  explicit CDriverUsbDevice(HANDLE hDevice) : m_hDevice(hDevice) {}
  ~CDriverUsbDevice() override { CloseHandle(m_hDevice); }  // the driver ends the claim
  CDriverUsbDevice(const CDriverUsbDevice&) = delete;
  CDriverUsbDevice& operator=(const CDriverUsbDevice&) = delete;

  bool IsUsable() const { return m_send.IsUsable() && m_events.IsUsable() && m_acl.IsUsable(); }

  bool Claim() override {
    size_t nCount = 0;
    return m_send.Run(m_hDevice, kControlClaim, nullptr, 0, nullptr, 0, nCount, kCommandTimeoutMs) == UsbIoResult::kOk;
  }

  // The claim lasts as long as the handle; no kernel driver is displaced on this platform.
  void Release(bool /*bReturnToKernel*/) override {}

  UsbIoResult SendCommand(const uint8_t* pBytes, size_t nCount) override {
    if (nCount > MAXDWORD) {
      return UsbIoResult::kFailed;
    }
    size_t nUnused = 0;
    return m_send.Run(m_hDevice, kControlSend, pBytes, static_cast<DWORD>(nCount), nullptr, 0, nUnused,
                      kCommandTimeoutMs);
  }

  UsbIoResult Read(UsbInPipe ePipe, uint8_t* pDest, size_t nMax, size_t& nCount, uint32_t nTimeoutMs) override {
    const bool bEvents = ePipe == UsbInPipe::kEvents;
    const DWORD nAsk = static_cast<DWORD>(std::min(nMax, bEvents ? kEventReadSize : kAclReadSize));
    CRequestSlot& slot = bEvents ? m_events : m_acl;
    return slot.Run(m_hDevice, bEvents ? kControlReadEvents : kControlReadAcl, &kReadRequestValue,
                    sizeof kReadRequestValue, pDest, nAsk, nCount, nTimeoutMs);
  }

 private:
  HANDLE m_hDevice;
  CRequestSlot m_send;
  CRequestSlot m_events;
  CRequestSlot m_acl;
};

}  // namespace

std::unique_ptr<CUsbDevice> OpenUsbController(uint32_t nIndex) {
  const std::string strPath = kDevicePrefix + std::to_string(nIndex);
  const HANDLE hDevice = CreateFileA(strPath.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OVERLAPPED, nullptr);
  if (hDevice == INVALID_HANDLE_VALUE) {
    return nullptr;
  }
  auto pDevice = std::make_unique<CDriverUsbDevice>(hDevice);
  if (!pDevice->IsUsable()) {
    return nullptr;
  }
  return pDevice;
}

std::string UsbControllerOpenCause(uint32_t nIndex) {
  const std::string strPath = kDevicePrefix + std::to_string(nIndex);
  const HANDLE hDevice = CreateFileA(strPath.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OVERLAPPED, nullptr);
  if (hDevice != INVALID_HANDLE_VALUE) {
    CloseHandle(hDevice);
    return "";
  }
  const DWORD nError = GetLastError();
  if (nError == ERROR_FILE_NOT_FOUND || nError == ERROR_PATH_NOT_FOUND) {
    return "Cannot open USB" + std::to_string(nIndex) + ": no USB Bluetooth controller number " +
           std::to_string(nIndex) + " (`ferrowind -LISTPORTS` lists them)";
  }
  return "Cannot open USB" + std::to_string(nIndex) + ": " + SystemErrorText(nError);
}
