/*
 * Reads and rewrites the connector's settings around their BAUDRATE entry. CurrentBaudRate parses
 * the rate now set, ConnectionTextAtRate gives the text for reconnecting at another rate, and
 * ConnectionTextWithoutRate gives the text that autodetection compares.
 */
#include "ferrowind/protocol/baud_rate_parameters.h"

#include <vector>

#include "formats/name_value_store.h"
#include "formats/number_text.h"
#include "transport/communication_parameters.h"
#include "transport/serial_connector.h"

namespace {

constexpr char kBaudRateName[] = "BAUDRATE";

}  // namespace

std::optional<uint32_t> CurrentBaudRate(const CSerialConnector* pConnector) {
  // A missing connector and a connector without parameters both give nothing.
  const CCommunicationParameters* pParameters = pConnector != nullptr ? pConnector->GetParameters() : nullptr;
  if (pParameters == nullptr) return std::nullopt;
  const std::string strRate = pParameters->GetStringParameter(kBaudRateName, "");
  uint32_t nRate = 0;
  // Blanks around the value are ignored; text that is not a number gives nothing.
  if (!ParseUnsigned(TrimmedView(strRate), nRate)) return std::nullopt;
  return nRate;
}

std::string ConnectionTextAtRate(const CCommunicationParameters& parameters, uint32_t nRate) {
  // The copy's text is rewritten as one setting per line, which keeps values with blanks whole.
  CCommunicationParameters copy(parameters);
  copy.ReplaceParameter(kBaudRateName, std::to_string(nRate));
  return copy.GetText();
}

std::string ConnectionTextWithoutRate(const CCommunicationParameters& parameters) {
  CNameValueStore store;
  store.ParseText(parameters.GetText());  // the connector accepted this text already
  std::vector<std::string> arNames, arValues;
  store.ListAll(arNames, arValues);
  std::string strText;
  for (size_t i = 0; i < arNames.size(); ++i) {
    if (arNames[i] == kBaudRateName) continue;  // names come back upper-cased
    // Each pair is followed by two blanks, including the last one, for example "A=1  B=2  ".
    strText += arNames[i] + "=" + arValues[i] + "  ";
  }
  return strText;
}
