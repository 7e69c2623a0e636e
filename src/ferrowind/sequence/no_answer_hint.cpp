/*
 * Builds the hint that the rate may be wrong. It gives one only when a connector has parameters, a
 * port not named USB, and a current rate.
 */
#include "ferrowind/sequence/no_answer_hint.h"

#include <optional>

#include "ferrowind/job/job_text_case.h"
#include "ferrowind/protocol/baud_rate_parameters.h"
#include "transport/serial_connector.h"

namespace {

// The connector factory's choice: a port named USB... is a USB connection whatever else is set.
constexpr const char* kUsbPortPrefix = "USB";

// The prefix match ignores case, so "usb2" counts and "US" does not.
bool IsUsbPort(const std::string& strPort) {
  const std::string strPrefix = kUsbPortPrefix;
  return strPort.size() >= strPrefix.size() && EqualsIgnoringCase(strPort.substr(0, strPrefix.size()), strPrefix);
}

}  // namespace

std::string NoAnswerAtRateHint(const CSerialConnector* pConnector) {
  // Without a connector or its parameters there is no rate to name.
  if (pConnector == nullptr || pConnector->GetParameters() == nullptr) return "";
  if (IsUsbPort(pConnector->GetParameters()->GetPortName())) return "";
  const std::optional<uint32_t> nRate = CurrentBaudRate(pConnector);
  if (!nRate) return "";
  return "The chip did not answer at " + std::to_string(*nRate) + " baud; if its rate is unknown, try -BAUDRATE AUTO";
}
