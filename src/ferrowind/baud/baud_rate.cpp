#include "ferrowind/baud/baud_rate.h"

#include <optional>
#include <string>

#include "ferrowind/baud/baud_rate_file.h"
#include "ferrowind/engine/download_context.h"
#include "ferrowind/engine/lock_scope.h"
#include "ferrowind/protocol/baud_rate_parameters.h"
#include "ferrowind/protocol/vendor_commands.h"
#include "formats/format_text.h"
#include "transport/serial_connector.h"

namespace {

// The candidates of the file when it gives any, else the defaults. A file that is named but
// not used is noted in the log file only: the console output stays as scripts know it.
AutobaudCandidates ChooseCandidates(CDownloadContext& context, const std::string& strBaudRateFileName) {
  AutobaudCandidates candidates = DefaultAutobaudCandidates();
  if (strBaudRateFileName.empty()) return candidates;
  const std::string strReason = ReadBaudRateFile(strBaudRateFileName, candidates);
  if (!strReason.empty()) {
    context.LogToFile("Baud rate file " + strBaudRateFileName + " not used: " + strReason);
    return candidates;
  }
  std::string strText =
      FormatText("Autodetect test rates overrides (with HCI RESET timeout %u ms): ", candidates.nHciResetTimeLimitMs);
  for (const uint32_t nRate : candidates.arRates) strText += FormatText("  %u", nRate);
  context.LogMessage(strText);
  return candidates;
}

// Reopens the port at the rate and probes it; true when the chip answered.
bool TryRate(CDownloadContext& context, const CCommunicationParameters& parameters, const std::string& strBaseText,
             uint32_t nRate, uint32_t nHciResetTimeLimitMs) {
  const std::string strShown = strBaseText + "  BAUDRATE=" + std::to_string(nRate);
  context.LogMessage(FormatText("Trying baudrate %u   Conn: ", nRate) + strShown);
  // No other exchange may run while the port is reopened and probed.
  CLockScope lock(context.DeviceLock());
  const std::string strError = context.Connector()->Reconnect(ConnectionTextAtRate(parameters, nRate).c_str());
  if (!strError.empty()) {
    context.LogMessage("Reconnect failed with connection parameters " + strShown + "  ERROR: " + strError);
    return false;
  }
  return HciReset(context, nHciResetTimeLimitMs);
}

}  // namespace

uint32_t ChangeBaudRate(CDownloadContext& context, uint32_t nNewRate) {
  // Held across the command and the reconnect: nothing may be exchanged at a rate in between.
  CLockScope lock(context.DeviceLock());
  CSerialConnector* pConnector = context.Connector();
  const std::optional<uint32_t> nOldRate = CurrentBaudRate(pConnector);
  if (!nOldRate) {
    context.LogMessage(
        FormatText("Cannot perform baudrate change to %u baud because the current BAUDRATE is not defined", nNewRate));
    return 0;
  }
  if (*nOldRate == nNewRate) {
    context.LogMessage(FormatText("Baudrate change not needed -- already at %u baud", nNewRate));
    return nNewRate;
  }
  const std::string strNewParameters = ConnectionTextAtRate(*pConnector->GetParameters(), nNewRate);
  std::string strError;
  if (!UpdateBaudRate(context, nNewRate, strError)) {
    // The chip did not confirm, so it is taken to listen at the old rate still.
    context.LogMessage(FormatText("Baudrate change to %u baud failed. Will try to leave old rate %u (no reconnection)",
                                  nNewRate, *nOldRate));
    return *nOldRate;
  }
  strError = pConnector->Reconnect(strNewParameters.c_str());
  if (!strError.empty()) {
    // The chip is at the new rate and the host port closed or at an unknown rate.
    context.LogMessage(FormatText("Baudrate change to %u baud failed with error %s", nNewRate, strError.c_str()));
    return 0;
  }
  context.LogMessage(FormatText("Baudrate change to %u baud succeeded", nNewRate));
  return nNewRate;
}

uint32_t AutodetectBaudRate(CDownloadContext& context, const std::string& strBaudRateFileName) {
  const AutobaudCandidates candidates = ChooseCandidates(context, strBaudRateFileName);
  const CSerialConnector* pConnector = context.Connector();
  if (pConnector == nullptr || pConnector->GetParameters() == nullptr) return 0;
  // A copy: each reconnect replaces the connector's own parameters.
  const CCommunicationParameters parameters(*pConnector->GetParameters());
  const std::string strBaseText = ConnectionTextWithoutRate(parameters);
  for (const uint32_t nRate : candidates.arRates) {
    // Trying every rate takes a while; a cancel stops at the next one.
    if (context.IsCancelRequested()) return 0;
    if (TryRate(context, parameters, strBaseText, nRate, candidates.nHciResetTimeLimitMs)) {
      context.LogMessage(FormatText("Autodetected baudrate %u", nRate));
      return nRate;
    }
  }
  return 0;
}
