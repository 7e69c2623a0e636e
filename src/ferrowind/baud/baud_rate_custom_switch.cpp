// The rule file's own baud-rate switch: the command bytes it names are sent (behind the
// connector's transmit prefix, as every command), the response it names is awaited, and the host
// reconnects at the rate it names.
#include <optional>
#include <string>

#include "ferrowind/baud/baud_rate.h"
#include "ferrowind/engine/download_context.h"
#include "ferrowind/engine/downloader_tunables.h"
#include "ferrowind/engine/lock_scope.h"
#include "ferrowind/job/download_job.h"
#include "ferrowind/job/rule_parameters.h"
#include "ferrowind/protocol/baud_rate_parameters.h"
#include "ferrowind/protocol/exchanges.h"
#include "formats/format_text.h"
#include "formats/number_text.h"
#include "transport/serial_connector.h"

namespace {

constexpr char kCommandParameter[] = "CustomCommandToSwitchBaudrate";
constexpr char kResponseParameter[] = "CustomResponseOfSwitchBaudrate";
constexpr char kRateParameter[] = "CustomBaudrateValueToSet";
// As many bytes as a custom message may send.
constexpr size_t kMaxCommandBytes = 128;
// The response must fit the exchange's receive buffer.
constexpr size_t kMaxResponseBytes = kExchangeRxBufferSize;
// Time for the chip to answer the switch, before DL_TIMEOUT_MULTIPLIER: well above a vendor
// command's 200 ms, since a chip may answer only once it has prepared the new rate.
constexpr uint32_t kResponseTimeLimitMs = 1000;

struct SwitchBytes {
  uint8_t arCommand[kMaxCommandBytes];
  size_t nCommandBytes = 0;
  uint8_t arResponse[kMaxResponseBytes];
  size_t nResponseBytes = 0;  // 0: none awaited, only the transmission
};

// Reads the command (required) and the response (optional) of the rule file.
std::string ReadSwitchBytes(const CDownloadJob& job, SwitchBytes& bytes) {
  const std::optional<std::string> command = job.FindParameter(kCommandParameter);
  if (!command || TrimmedView(*command).empty()) {
    return std::string(kRateParameter) + " is set but " + kCommandParameter + " is missing";
  }
  if (!ParseHexByteList(*command, bytes.arCommand, kMaxCommandBytes, bytes.nCommandBytes)) {
    return std::string("Invalid ") + kCommandParameter + ": " + *command;
  }
  const std::optional<std::string> response = job.FindParameter(kResponseParameter);
  if (response && !TrimmedView(*response).empty() &&
      !ParseHexByteList(*response, bytes.arResponse, kMaxResponseBytes, bytes.nResponseBytes)) {
    return std::string("Invalid ") + kResponseParameter + ": " + *response;
  }
  return "";
}

std::string SwitchFailure(uint32_t nRate, const std::string& strWhat) {
  return FormatText("Custom baudrate switch to %u baud failed: ", nRate) + strWhat;
}

}  // namespace

std::string CustomBaudRateSwitch(CDownloadContext& context) {
  const CDownloadJob& job = context.Job();
  const std::optional<uint32_t> nRate = UnsignedRuleParameter(job, kRateParameter);
  if (!nRate || *nRate == 0) {
    // Only a value that is there but no number is worth a note; 0 is the way to turn it off.
    const std::optional<std::string> value = job.FindParameter(kRateParameter);
    if (value && !nRate) context.LogToFile(std::string(kRateParameter) + " " + *value + " is no rate: no switch");
    return "";
  }
  SwitchBytes bytes;
  const std::string strBytesError = ReadSwitchBytes(job, bytes);
  if (!strBytesError.empty()) return strBytesError;

  // Held across the exchange and the reconnect, as in the vendor rate change.
  CLockScope lock(context.DeviceLock());
  CSerialConnector* pConnector = context.Connector();
  if (pConnector == nullptr || pConnector->GetParameters() == nullptr) return SwitchFailure(*nRate, "not connected");
  const std::string strNewParameters = ConnectionTextAtRate(*pConnector->GetParameters(), *nRate);
  std::string strError;
  std::string strCause;
  const bool bDone = SendCommandAndWaitForCompletion(
      pConnector, bytes.arCommand, static_cast<uint32_t>(bytes.nCommandBytes), bytes.arResponse,
      static_cast<uint32_t>(bytes.nResponseBytes), kResponseTimeLimitMs, strError, &context, &strCause);
  // A refusal or a lost device goes before the error the sequence reports.
  context.NoteFailureCause(strCause);
  if (!bDone) {
    if (!strError.empty()) return SwitchFailure(*nRate, strError);
    // The limit named is the one the rule's user set up (stretched by the multiplier); the
    // line time the exchange added on top is left out, so the text stays as scripts know it.
    const uint32_t nLimitMs =
        ScaleTimeLimit(bytes.nResponseBytes == 0 ? kTransmitCompleteLimitMs : kResponseTimeLimitMs);
    return SwitchFailure(*nRate, FormatText(bytes.nResponseBytes == 0 ? "the command did not go out within %u ms"
                                                                      : "no response within %u ms",
                                            nLimitMs));
  }
  strError = pConnector->Reconnect(strNewParameters.c_str());
  if (!strError.empty()) return SwitchFailure(*nRate, "reconnect failed with error " + strError);
  context.LogMessage(FormatText("Custom baudrate switch to %u baud succeeded", *nRate));
  return "";
}
