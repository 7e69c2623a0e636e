// A connector that records every packet another connector sends and receives in a btsnoop file,
// for the packet analysers engineers use; everything else it forwards unchanged.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "transport/capture_recorder.h"
#include "transport/serial_connector.h"

class CUSBConnector;

// The connection setting that names the capture file.
constexpr const char* kCaptureFileSetting = "BTSNOOP";

// Wraps the not yet connected pInner for capture when the parameters name a capture file in
// BTSNOOP; returns pInner unchanged when they do not, or when the capture cannot begin (that is
// reported, and the connection goes ahead without it). pUsb is pInner when it is a USB connector
// (its packets are recorded per pipe, without a type byte), else null (the UART framing).
std::unique_ptr<CSerialConnector> WrapForCapture(std::unique_ptr<CSerialConnector> pInner,
                                                 const CCommunicationParameters& parameters, CUSBConnector* pUsb,
                                                 BtsnoopFailureReporter reporter = nullptr);

class CCaptureConnector : public CSerialConnector {
 public:
  // A received packet the caller has already read waits at most this long to be recorded before
  // the caller's next packet is, so that the capture keeps the order of the exchange.
  static constexpr uint32_t kReceiveRecordCatchUpMs = 100;

  CCaptureConnector(std::unique_ptr<CSerialConnector> pInner, std::shared_ptr<CCaptureRecorder> pRecorder);
  // Destroys the inner connector (ending its threads), then records what the framing held.
  ~CCaptureConnector() override;

  std::string Connect(const CCommunicationParameters& parameters, ReceiveCallback pCallback, void* pContext) override;
  std::string Disconnect() override;
  // Records the bytes as one sent packet, exactly as handed over (transmit prefix included).
  std::string Transmit(const uint8_t* pBytes, uint32_t nCount) override;
  std::string Receive(uint8_t* pDest, uint32_t nMax, uint32_t& nCount, bool bPeek) override;
  std::string Reconnect(const char* pszNewParameters) override;
  bool WaitForTransmitComplete(uint32_t nMilliseconds) override;
  bool WaitForReceivedBytes(uint32_t nMilliseconds) override;
  bool IsDeviceGone() override;

 private:
  static void OnReceived(void* pContext, const uint8_t* pBytes, uint32_t nCount);
  // Takes the inner connector's parameters and transmit prefix as this connector's own, since
  // callers read them here.
  void MirrorInner();
  void WaitUntilReadBytesRecorded();

  std::shared_ptr<CCaptureRecorder> m_pRecorder;
  std::unique_ptr<CSerialConnector> m_pInner;
  const bool m_bStream;  // received bytes come as one stream (UART), not per pipe
  ReceiveCallback m_pCallback = nullptr;
  void* m_pContext = nullptr;

  // Received bytes handed to the recorder, and the furthest the caller has read (or peeked) into
  // them: all since the first Connect, so they only grow.
  std::mutex m_countMutex;
  std::condition_variable m_recorded;
  uint64_t m_nRecordedBytes = 0;
  uint64_t m_nConsumedBytes = 0;
  uint64_t m_nSeenBytes = 0;
};
