#include "transport/capture_connector.h"

#include <algorithm>
#include <chrono>

#include "transport/usb_connector.h"

std::unique_ptr<CSerialConnector> WrapForCapture(std::unique_ptr<CSerialConnector> pInner,
                                                 const CCommunicationParameters& parameters, CUSBConnector* pUsb,
                                                 BtsnoopFailureReporter reporter) {
  const std::string strPath = parameters.GetStringParameter(kCaptureFileSetting, "");
  if (!pInner || strPath.empty()) return pInner;
  const BtsnoopDatalink eDatalink = pUsb != nullptr ? BtsnoopDatalink::kHciUnencapsulated : BtsnoopDatalink::kHciUart;
  std::shared_ptr<CBtsnoopWriter> pWriter = OpenSharedCaptureWriter(strPath, eDatalink, std::move(reporter));
  if (!pWriter) return pInner;
  auto pRecorder = std::make_shared<CCaptureRecorder>(std::move(pWriter));
  if (pUsb != nullptr) {
    // The reader threads record each read before storing it, so a reply is in the capture before
    // the caller can answer it; they hold the recorder as long as they run.
    pUsb->SetReceivedPacketObserver([pRecorder](UsbInPipe ePipe, const uint8_t* pBytes, uint32_t nCount) {
      pRecorder->RecordReceivedFromPipe(ePipe, pBytes, nCount);
    });
  }
  return std::make_unique<CCaptureConnector>(std::move(pInner), std::move(pRecorder));
}

CCaptureConnector::CCaptureConnector(std::unique_ptr<CSerialConnector> pInner,
                                     std::shared_ptr<CCaptureRecorder> pRecorder)
    : m_pRecorder(std::move(pRecorder)),
      m_pInner(std::move(pInner)),
      m_bStream(m_pRecorder->Datalink() == BtsnoopDatalink::kHciUart) {}

CCaptureConnector::~CCaptureConnector() {
  m_pInner.reset();
  m_pRecorder->Flush();
}

std::string CCaptureConnector::Connect(const CCommunicationParameters& parameters, ReceiveCallback pCallback,
                                       void* pContext) {
  // Set before the inner threads start, which read them.
  m_pCallback = pCallback;
  m_pContext = pContext;
  const std::string strError = m_pInner->Connect(parameters, &CCaptureConnector::OnReceived, this);
  MirrorInner();
  return strError;
}

std::string CCaptureConnector::Disconnect() {
  const std::string strError = m_pInner->Disconnect();
  m_pRecorder->Flush();
  MirrorInner();
  return strError;
}

std::string CCaptureConnector::Transmit(const uint8_t* pBytes, uint32_t nCount) {
  // Recorded before it is handed over: the reply can come before Transmit returns.
  if (m_pInner->IsConnected()) {
    WaitUntilReadBytesRecorded();
    m_pRecorder->RecordSent(pBytes, nCount);
  }
  return m_pInner->Transmit(pBytes, nCount);
}

std::string CCaptureConnector::Receive(uint8_t* pDest, uint32_t nMax, uint32_t& nCount, bool bPeek) {
  const std::string strError = m_pInner->Receive(pDest, nMax, nCount, bPeek);
  std::lock_guard<std::mutex> lock(m_countMutex);
  const uint64_t nReached = m_nConsumedBytes + std::min(nCount, nMax);
  if (!bPeek) m_nConsumedBytes = nReached;
  m_nSeenBytes = std::max(m_nSeenBytes, nReached);
  return strError;
}

std::string CCaptureConnector::Reconnect(const char* pszNewParameters) {
  // DeleteTransmitPrefix reached only this connector; the inner one must not bring it back.
  if (m_bTxPrefixDeleted) m_pInner->DeleteTransmitPrefix();
  // What the old connection left half-framed ends here; the new one starts a fresh stream.
  m_pRecorder->Flush();
  const std::string strError = m_pInner->Reconnect(pszNewParameters);
  MirrorInner();
  return strError;
}

bool CCaptureConnector::WaitForTransmitComplete(uint32_t nMilliseconds) {
  return m_pInner->WaitForTransmitComplete(nMilliseconds);
}

bool CCaptureConnector::WaitForReceivedBytes(uint32_t nMilliseconds) {
  return m_pInner->WaitForReceivedBytes(nMilliseconds);
}

bool CCaptureConnector::IsDeviceGone() { return m_pInner->IsDeviceGone(); }

void CCaptureConnector::OnReceived(void* pContext, const uint8_t* pBytes, uint32_t nCount) {
  auto* pThis = static_cast<CCaptureConnector*>(pContext);
  if (pThis->m_bStream) pThis->m_pRecorder->RecordReceivedStream(pBytes, nCount);
  {
    std::lock_guard<std::mutex> lock(pThis->m_countMutex);
    pThis->m_nRecordedBytes += nCount;
  }
  pThis->m_recorded.notify_all();
  if (pThis->m_pCallback != nullptr) pThis->m_pCallback(pThis->m_pContext, pBytes, nCount);
}

void CCaptureConnector::MirrorInner() {
  const CCommunicationParameters* pParameters = m_pInner->GetParameters();
  m_pParameters = pParameters != nullptr ? std::make_unique<CCommunicationParameters>(*pParameters) : nullptr;
  const MemoryBlock* pPrefix = m_pInner->GetTransmitPrefix();
  m_pTxPrefix = (pPrefix != nullptr && !m_bTxPrefixDeleted) ? std::make_unique<MemoryBlock>(*pPrefix) : nullptr;
}

void CCaptureConnector::WaitUntilReadBytesRecorded() {
  // The inner connector hands a chunk to the callback just after storing it, so the caller may
  // read a reply, and answer it, a moment before the reply reaches the recorder. Every byte read
  // was stored and so reaches the callback: this wait ends at once or within microseconds.
  std::unique_lock<std::mutex> lock(m_countMutex);
  m_recorded.wait_for(lock, std::chrono::milliseconds(kReceiveRecordCatchUpMs),
                      [this] { return m_nRecordedBytes >= m_nSeenBytes; });
}
