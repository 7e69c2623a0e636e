#include "transport/connector_factory.h"

#include "transport/capture_connector.h"
#include "transport/uart_connector.h"
#include "transport/usb_connector.h"

namespace {

const char* const kUartMarkers[] = {"PORT=COM", "PORT=/", "PORT=TTY"};
const char* const kUsbMarker = "PORT=USB";

std::string UpperCase(const char* pszText) {
  std::string strUpper(pszText);
  for (char& c : strUpper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return strUpper;
}

// The one place that makes the USB connector.
std::unique_ptr<CUSBConnector> MakeUsbConnector(std::string& /*strError*/) { return std::make_unique<CUSBConnector>(); }

}  // namespace

std::unique_ptr<CSerialConnector> CreateConnector(const char* pszParameters, std::string& strError,
                                                  ReceiveCallback pCallback, void* pContext) {
  strError.clear();
  if (pszParameters == nullptr || *pszParameters == '\0') {
    return nullptr;
  }
  const std::string strUpper = UpperCase(pszParameters);
  bool bUart = false;
  for (const char* pszMarker : kUartMarkers) {
    bUart = bUart || strUpper.find(pszMarker) != std::string::npos;
  }
  const bool bUsb = strUpper.find(kUsbMarker) != std::string::npos;

  std::unique_ptr<CSerialConnector> pConnector;
  CUSBConnector* pUsb = nullptr;
  if (bUsb) {
    std::unique_ptr<CUSBConnector> pUsbConnector = MakeUsbConnector(strError);
    if (!pUsbConnector) {
      return nullptr;
    }
    pUsb = pUsbConnector.get();
    pConnector = std::move(pUsbConnector);
  } else if (bUart) {
    pConnector = std::make_unique<CUARTConnector>();
  } else {
    strError = "Failed to recognize the connection transport";
    return nullptr;
  }

  CCommunicationParameters parameters;
  std::string strResult = parameters.SetParameters(pszParameters);
  if (strResult.empty()) {
    // A BTSNOOP setting puts a recording connector around the real one.
    pConnector = WrapForCapture(std::move(pConnector), parameters, pUsb);
    strResult = pConnector->Connect(parameters, pCallback, pContext);
  }
  if (!strResult.empty()) {
    strError = strResult;
    return nullptr;
  }
  // A USB device is opened, claimed and released once before the connection handed out; not
  // when the text also names a serial port.
  if (bUsb && !bUart) {
    strError = pConnector->Reconnect(nullptr);
  }
  return pConnector;
}
