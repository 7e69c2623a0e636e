// Any connection parameter text through the parameter store and the connector factory, and, when
// the input holds a NUL byte, the text behind it as the parameters of a reconnect. No crash; the
// store keeps the text verbatim, reads numbers consistently and rewrites a setting without
// touching the others; the factory reports every failure with a text.
//
// Nothing real is opened: "@PTY" in the input stands for a pseudo-terminal the target owns (so a
// successful connect and its settings are reached), USB devices come from an opener that finds
// none, and any other port is only tried when its path does not exist.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../unit/pty_pair.h"
#include "formats/name_value_store.h"
#include "platform/serial_port.h"
#include "transport/communication_parameters.h"
#include "transport/connector_factory.h"
#include "transport/usb_connector.h"

namespace {

// Stands for the target's own pseudo-terminal in the input.
const std::string kPtyToken = "@PTY";
// The factory's marker for a USB port (compared upper-cased).
const std::string kUsbMarker = "PORT=USB";
// Settings the connectors read as numbers, plus one the input is unlikely to contain.
const char* const kNumberNames[] = {"BAUDRATE", "DTR",       "RTS",     "CTS",      "BYTESIZE",
                                    "PARITY",   "STOPBITS",  "XONCHAR", "XOFFCHAR", "RX_THREAD_SIZE",
                                    "FLOWOUTX", "NOSUCHNAME"};
// A value that no setting rewrite in the input can already have.
const char kRewrittenBaudRate[] = "921600";

// The path of the target's pseudo-terminal; empty where none can be had (the token then names
// nothing and only the connects that fail are reached).
const std::string& PtyPath() {
  static const std::string s_strPath = [] {
    // A USB port in the input must never reach a real controller.
    ReplaceDefaultUsbDeviceOpener([](uint32_t) { return std::unique_ptr<CUsbDevice>(); });
    static PtyPair s_pty;  // open for the whole run, so the path stays ours
    return s_pty.Ok() ? s_pty.SlavePath() : std::string();
  }();
  return s_strPath;
}

std::string ReplaceAll(std::string strText, const std::string& strFrom, const std::string& strTo) {
  for (size_t nAt = strText.find(strFrom); nAt != std::string::npos; nAt = strText.find(strFrom, nAt + strTo.size())) {
    strText.replace(nAt, strFrom.size(), strTo);
  }
  return strText;
}

std::string UpperCase(std::string strText) {
  for (char& c : strText) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return strText;
}

// True when connecting with this text can only open the target's pseudo-terminal or fail to open
// a path that does not exist (or fail before opening anything).
bool IsSafeToConnect(const std::string& strText) {
  if (UpperCase(strText).find(kUsbMarker) != std::string::npos) return true;  // the opener finds nothing
  CCommunicationParameters parameters;
  if (!parameters.SetParameters(strText).empty()) return true;
  const std::string strPath = SerialPortPath(parameters.GetPortName());
  struct stat info {};
  return strPath.empty() || strPath == PtyPath() || lstat(strPath.c_str(), &info) != 0;
}

// Only plain decimal numbers of up to nine digits: their value is beyond doubt.
bool PlainDecimal(const std::string& strValue, int32_t& nValue) {
  const size_t nDigitsAt = !strValue.empty() && strValue[0] == '-' ? 1 : 0;
  const size_t nDigits = strValue.size() - nDigitsAt;
  if (nDigits == 0 || nDigits > 9) return false;
  int32_t nMagnitude = 0;
  for (size_t i = nDigitsAt; i < strValue.size(); ++i) {
    if (strValue[i] < '0' || strValue[i] > '9') return false;
    nMagnitude = nMagnitude * 10 + (strValue[i] - '0');
  }
  nValue = nDigitsAt == 1 ? -nMagnitude : nMagnitude;
  return true;
}

void CheckNumbers(const CCommunicationParameters& parameters) {
  for (const char* pszName : kNumberNames) {
    const int32_t nOne = parameters.GetIntParameter(pszName, 1);
    const int32_t nTwo = parameters.GetIntParameter(pszName, 2);
    const bool bDefaulted = nOne == 1 && nTwo == 2;
    if (!bDefaulted && nOne != nTwo) std::abort();
    const std::string strValue = parameters.GetStringParameter(pszName, "");
    int32_t nPlain = 0;
    if (PlainDecimal(strValue, nPlain) && (bDefaulted || nOne != nPlain)) std::abort();
  }
}

// Rewriting one setting keeps every other setting and its value.
void CheckRewrite(CCommunicationParameters parameters, const std::string& strText) {
  CNameValueStore before;
  if (!before.ParseText(strText).empty()) return;
  if (!parameters.ReplaceParameter("BAUDRATE", kRewrittenBaudRate).empty()) std::abort();
  CNameValueStore after;
  if (!after.ParseText(parameters.GetText()).empty()) std::abort();
  if (after.Find("BAUDRATE") != std::optional<std::string>(kRewrittenBaudRate)) std::abort();
  if (parameters.GetIntParameter("BAUDRATE", 0) != 921600) std::abort();
  std::vector<std::string> names;
  std::vector<std::string> values;
  before.ListAll(names, values);
  for (size_t i = 0; i < names.size(); ++i) {
    // A name starting with a comment mark reads back as a comment (the store's own known limit).
    const bool bCommentLike = names[i][0] == '#' || names[i][0] == '!';
    if (!bCommentLike && names[i] != "BAUDRATE" && after.Find(names[i]) != values[i]) std::abort();
  }
}

void CheckParameters(const std::string& strText) {
  CCommunicationParameters parameters;
  const std::string strError = parameters.SetParameters(strText);
  if (parameters.GetText() != strText) std::abort();
  if (strText.empty() != (strError == "Empty string!")) std::abort();
  // The C-string form stops at the first NUL and must agree with the text up to there.
  CCommunicationParameters fromPointer;
  CCommunicationParameters fromPrefix;
  if (fromPointer.SetParameters(strText.c_str()) != fromPrefix.SetParameters(std::string(strText.c_str()))) {
    std::abort();
  }
  if (!strError.empty()) return;
  CheckNumbers(parameters);
  CheckRewrite(parameters, strText);
}

void CheckConnector(const std::string& strText, const std::string* pReconnectText) {
  if (!IsSafeToConnect(strText)) return;
  std::string strError = "stale";
  std::unique_ptr<CSerialConnector> pConnector = CreateConnector(strText.c_str(), strError, nullptr, nullptr);
  if (!pConnector) {
    // A text that names nothing gives no message; every other refusal says why.
    if (strText.c_str()[0] != '\0' && strError.empty()) std::abort();
    return;
  }
  if (!strError.empty() || !pConnector->IsConnected()) std::abort();
  if (pConnector->GetParameters()->GetIntParameter("BAUDRATE", 0) <= 0) std::abort();
  if (pReconnectText != nullptr && IsSafeToConnect(*pReconnectText)) {
    // Parameters that do not parse leave the connection as it was; any other failure ends it.
    CCommunicationParameters reconnectParameters;
    const bool bParses = reconnectParameters.SetParameters(pReconnectText->c_str()).empty();
    const std::string strReconnectError = pConnector->Reconnect(pReconnectText->c_str());
    const bool bExpectConnected = strReconnectError.empty() || !bParses;
    if (pConnector->IsConnected() != bExpectConnected) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  const std::string strRaw(reinterpret_cast<const char*>(pData), nSize);
  const std::string strInput = ReplaceAll(strRaw, kPtyToken, PtyPath());
  const size_t nSplit = strInput.find('\0');
  const std::string strText = strInput.substr(0, nSplit);
  CheckParameters(strInput);  // NUL bytes included: the store must cope with them too
  if (nSplit == std::string::npos) {
    CheckConnector(strText, nullptr);
  } else {
    const std::string strReconnectText = strInput.substr(nSplit + 1);
    CheckParameters(strReconnectText);
    CheckConnector(strText, &strReconnectText);
  }
  return 0;
}
