#include "transport/usb_connector.h"

#include <chrono>
#include <mutex>
#include <new>
#include <system_error>

#include "formats/error_text.h"
#include "transport/usb_threads.h"

namespace {

const char* const kOpenFailed = "Failed to open the specified port!";
const std::string kUsbMarker = "USB";
// Device numbers beyond this many digits name no controller (and would overflow).
constexpr size_t kMaxIndexDigits = 9;
// How long the threads may take to end before the connector lets them go.
constexpr std::chrono::milliseconds kThreadStopBound{20000};
constexpr bool kReturnToKernel = true;
constexpr bool kKeepFromKernel = false;

std::mutex g_openerMutex;
UsbDeviceOpener g_defaultOpener = OpenUsbController;

UsbDeviceOpener DefaultOpener() {
  std::lock_guard<std::mutex> lock(g_openerMutex);
  return g_defaultOpener;
}

// The PORT value upper-cased without its first "USB" must be the device number: usb3 is 3.
bool UsbDeviceIndex(const std::string& strPortName, uint32_t& nIndex) {
  std::string strUpper = strPortName;
  for (char& c : strUpper) {
    c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const size_t nAt = strUpper.find(kUsbMarker);
  if (nAt == std::string::npos) {
    return false;
  }
  const std::string strNumber = strUpper.erase(nAt, kUsbMarker.size());
  if (strNumber.empty() || strNumber.size() > kMaxIndexDigits) {
    return false;
  }
  nIndex = 0;
  for (char c : strNumber) {
    if (c < '0' || c > '9') {
      return false;
    }
    nIndex = nIndex * 10 + static_cast<uint32_t>(c - '0');
  }
  return true;
}

template <typename Body>
bool StartReader(std::thread& thread, CUSBTransportData& data, Body body) {
  data.ReaderStarting();
  try {
    thread = std::thread(body);
    return true;
  } catch (const std::system_error&) {
    data.ReaderEnded(false);
    return false;
  }
}

}  // namespace

std::string CUSBConnector::OpenFailureCause(uint32_t nIndex) const {
  using OpenerFunction = std::unique_ptr<CUsbDevice> (*)(uint32_t);
  const OpenerFunction* pFunction = m_opener.target<OpenerFunction>();
  // Only the system's own opener can be asked why; a test's stand-in knows better itself.
  return pFunction != nullptr && *pFunction == &OpenUsbController ? UsbControllerOpenCause(nIndex) : std::string();
}

UsbDeviceOpener ReplaceDefaultUsbDeviceOpener(UsbDeviceOpener opener) {
  std::lock_guard<std::mutex> lock(g_openerMutex);
  UsbDeviceOpener previous = std::move(g_defaultOpener);
  g_defaultOpener = std::move(opener);
  return previous;
}

CUSBConnector::CUSBConnector() : m_opener(DefaultOpener()) {}

CUSBConnector::CUSBConnector(UsbDeviceOpener opener) : m_opener(std::move(opener)) {}

CUSBConnector::~CUSBConnector() { Teardown(kReturnToKernel); }

std::string CUSBConnector::Connect(const CCommunicationParameters& parameters, ReceiveCallback pCallback,
                                   void* pContext) {
  if (IsConnected()) {
    return "Already connected!";
  }
  StopThreads();  // none run while not connected; this only makes sure before they are replaced
  m_pData.reset(new (std::nothrow) CUSBTransportData());
  // A ring that could not be allocated is as fatal as the object itself.
  if (!m_pData || !m_pData->HasBuffers()) {
    return "Out of memory allocating buffers!";
  }
  std::string strError = OpenAndClaim(parameters.GetPortName());
  if (strError.empty()) {
    m_pData->SetReceiveCallback(pCallback, pContext);
    strError = StartThreads();
  }
  if (!strError.empty()) {
    CloseConnection(kReturnToKernel);
    return strError;
  }
  m_pParameters = std::make_unique<CCommunicationParameters>(parameters);
  m_pData->SetParameters(m_pParameters.get());
  return "";
}

std::string CUSBConnector::OpenAndClaim(const std::string& strPortName) {
  m_pDevice.reset();  // a device still held is closed first
  uint32_t nIndex = 0;
  if (!UsbDeviceIndex(strPortName, nIndex)) {
    return WithDetailLine(
        "Cannot open " + strPortName + ": a USB controller is named USB and its number (USB0, USB1, ...)", kOpenFailed);
  }
  if (!m_opener) {
    return kOpenFailed;
  }
  m_pDevice = m_opener(nIndex);
  if (!m_pDevice) {
    return WithDetailLine(OpenFailureCause(nIndex), kOpenFailed);
  }
  if (!m_pDevice->Claim()) {
    m_pDevice.reset();
    return "Failed to gain exclusive access to USB port";
  }
  return "";
}

std::string CUSBConnector::StartThreads() {
  const std::shared_ptr<CUsbDevice> pDevice = m_pDevice;
  const std::shared_ptr<CUSBTransportData> pData = m_pData;
  // Each thread has its own copy of the observer: a thread let go at a stop may outlive this.
  const UsbReadObserver observer = m_observer;
  const bool bEvents = StartReader(m_eventReader, *pData, [pDevice, pData, observer] {
    RunUsbReader(*pDevice, *pData, UsbInPipe::kEvents, kUsbEventRequestSize, observer);
  });
  const bool bAcl = bEvents && StartReader(m_aclReader, *pData, [pDevice, pData, observer] {
                      RunUsbReader(*pDevice, *pData, UsbInPipe::kAclData, kUsbAclRequestSize, observer);
                    });
  return bAcl ? "" : "Failed to start worker threads";
}

bool CUSBConnector::StopThreads() {
  if (!m_eventReader.joinable() && !m_aclReader.joinable()) {
    return true;
  }
  m_pData->SignalStop();
  const bool bEnded = m_pData->WaitForReadersEnded(std::chrono::steady_clock::now() + kThreadStopBound);
  for (std::thread* pThread : {&m_eventReader, &m_aclReader}) {
    if (!pThread->joinable()) {
      continue;
    }
    if (bEnded) {
      pThread->join();
    } else {
      pThread->detach();  // it holds its own references; better a leak than a crash
    }
  }
  return bEnded;
}

void CUSBConnector::CloseConnection(bool bReturnToKernel) {
  // A thread that outlived the bound may still read: the device closes when it lets go.
  if (StopThreads() && m_pDevice) {
    m_pDevice->Release(bReturnToKernel);
  }
  m_pDevice.reset();
  m_pParameters.reset();
  if (m_pData) {
    m_pData->SetParameters(nullptr);
  }
}

std::string CUSBConnector::Disconnect() {
  if (!IsConnected()) {
    return "Not connected!";
  }
  CloseConnection(kReturnToKernel);
  return "";
}

void CUSBConnector::Teardown(bool bReturnToKernel) {
  CloseConnection(bReturnToKernel);
  m_pData.reset();
}

std::string CUSBConnector::Reconnect(const char* /*pszNewParameters*/) {
  if (!IsConnected()) {
    return "NOT CONNECTED";
  }
  const CCommunicationParameters parameters = *m_pParameters;
  const ReceiveCallback pCallback = m_pData->GetReceiveCallback();
  void* const pContext = m_pData->GetCallbackContext();
  // The kernel's driver would set the controller up again if it got it back in between.
  Teardown(kKeepFromKernel);
  return Connect(parameters, pCallback, pContext);
}

std::string CUSBConnector::Transmit(const uint8_t* pBytes, uint32_t nCount) {
  // Nothing can be sent without a device; saying so beats reporting a send that never happened.
  if (!IsConnected() || !m_pDevice) {
    return "Not connected!";
  }
  if (pBytes == nullptr && nCount != 0) {
    return "";
  }
  if (m_pDevice->SendCommand(pBytes, nCount) != UsbIoResult::kOk) {
    return "Transmit failed due to device IO error";
  }
  return "";
}

std::string CUSBConnector::Receive(uint8_t* pDest, uint32_t nMax, uint32_t& nCount, bool bPeek) {
  nCount = 0;
  if (!m_pData) {
    return "Not connected!";
  }
  return ReceiveStatusText(m_pData->ReadReceivedBytes(pDest, nMax, nCount, bPeek));
}

bool CUSBConnector::WaitForReceivedBytes(uint32_t nMilliseconds) {
  return m_pData && m_pData->WaitForReceivedBytes(nMilliseconds);
}

bool CUSBConnector::IsDeviceGone() { return m_pData && IsConnected() && m_pData->IsDeviceGone(); }
