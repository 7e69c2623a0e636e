#include "ferrowind/sequence/custom_messages.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "ferrowind/engine/download_context.h"
#include "ferrowind/job/download_job.h"
#include "ferrowind/protocol/exchanges.h"
#include "ferrowind/sequence/custom_message_list.h"
#include "ferrowind/sequence/sequence_settings.h"
#include "formats/error_text.h"
#include "formats/number_text.h"
#include "platform/clock.h"
#include "transport/serial_connector.h"

namespace {

constexpr const char* kPreloadMessagesParameter = "CustomSondrelPreloadMessages";
constexpr const char* kPostloadMessagesParameter = "CustomSondrelPostloadMessages";
constexpr const char* kPostResetPauseParameter = "CustomSondrelPostResetPause";
constexpr const char* kNoTxPrefixParameter = "CustomSondrelNoTxUARTPrefix";

// Launched code needs a moment before it listens; a board file can set its own pause.
constexpr uint32_t kDefaultPostResetPauseMs = 500;

constexpr const char* kNotSondrelModeText = "CChipDownloader::PrepareForSondrelDownload ERROR: NOT SONDREL MODE";
constexpr const char* kSendMessagesText = "CChipDownloader::SondrelPreOrPostDownloadSendMessages: ";

// The rule parameter read as a number in any of the usual forms; nothing when absent or not one.
std::optional<int32_t> SignedParameter(const CDownloadJob& job, const char* pszName) {
  const std::optional<std::string> value = job.FindParameter(pszName);
  int32_t nValue = 0;
  if (!value || !ParseSigned(TrimmedView(*value), nValue)) return std::nullopt;
  return nValue;
}

uint32_t PostResetPauseMs(const CDownloadJob& job) {
  const std::optional<int32_t> pause = SignedParameter(job, kPostResetPauseParameter);
  if (!pause || *pause < 0) return kDefaultPostResetPauseMs;
  return static_cast<uint32_t>(*pause);
}

// One message of a list, read whole before anything is sent.
struct CustomMessage {
  std::string strSendText;  // as written, for the log
  std::vector<uint8_t> sendBytes;
  std::vector<PatternEntry> pattern;
  uint32_t nTimeLimitMs = 0;
};

// Why a list cannot be read: the fixed text, and the cause where the fixed text does not tell it
// (an incomplete group, a missing brace, stray text), with the message it concerns.
struct ListFault {
  std::string strFixedText;
  std::string strCause;
  bool bStrayText = false;
  size_t nMessage = 0;  // 1 for the first; for stray text, the messages read before it
};

const char* FieldName(CustomMessageField eField) {
  switch (eField) {
    case CustomMessageField::kSend:
      return "bytes to send";
    case CustomMessageField::kExpected:
      return "bytes expected back";
    case CustomMessageField::kTimeLimit:
      return "time limit";
  }
  return "";
}

// The fixed text for a field that cannot be read.
std::string InvalidFieldText(CustomMessageField eField, const std::string& strText) {
  switch (eField) {
    case CustomMessageField::kSend:
      return std::string(kSendMessagesText) + "Invalid BYTES TO SEND: " + strText;
    case CustomMessageField::kExpected:
      return std::string(kSendMessagesText) + "Invalid BYTES EXPECTED BACK: " + strText;
    case CustomMessageField::kTimeLimit:
      return std::string(kSendMessagesText) + "Invalid MAX TIME TO WAIT: " + strText;
  }
  return "";
}

// Reads the fields of one group, in the order a reader meets them. Returns the fixed error text,
// empty when the whole message is readable.
std::string ReadMessage(const CustomMessageGroup& group, CustomMessage& message) {
  message.strSendText = group.strSend;
  const bool bSendBlank = IsBlankCustomField(group.strSend);
  const bool bExpectedBlank = IsBlankCustomField(group.strExpected);
  if (!bSendBlank) {
    auto parsed = ParseCustomSendBytes(group.strSend);
    if (!parsed) return InvalidFieldText(CustomMessageField::kSend, group.strSend);
    message.sendBytes = std::move(*parsed);
  }
  if (!bExpectedBlank) {
    auto parsed = ParseCustomReplyPattern(group.strExpected);
    if (!parsed) return InvalidFieldText(CustomMessageField::kExpected, group.strExpected);
    message.pattern = std::move(*parsed);
  }
  if (bSendBlank && bExpectedBlank) return std::string(kSendMessagesText) + "TX and RX sequences cannot both be empty";
  const std::optional<uint32_t> nTimeLimitMs = ParseCustomTimeLimit(group.strTimeLimit);
  if (!nTimeLimitMs) return InvalidFieldText(CustomMessageField::kTimeLimit, group.strTimeLimit);
  message.nTimeLimitMs = *nTimeLimitMs;
  return "";
}

// The fault of a list text that is not a run of whole groups.
ListFault StructureFault(const CustomMessageListSplit& split) {
  ListFault fault;
  fault.nMessage = split.groups.size() + 1;
  fault.strFixedText = InvalidFieldText(split.eFaultField, split.strFaultText);
  const std::string strField = FieldName(split.eFaultField);
  switch (split.eFault) {
    case CustomListFault::kNone:
      break;
    case CustomListFault::kTextOutsideGroups:
      fault.bStrayText = true;
      fault.nMessage = split.groups.size();
      fault.strCause =
          "text outside the braces " + (fault.nMessage == 0 ? std::string("before the first message")
                                                            : "after message " + std::to_string(fault.nMessage));
      break;
    case CustomListFault::kUnclosedField:
      fault.strCause = "the " + strField + " field has no closing brace";
      break;
    case CustomListFault::kMissingField:
      fault.strCause = "no " + strField + " field (a message is {bytes to send}{bytes expected back}{time limit})";
      break;
  }
  return fault;
}

// Reads the whole list, so that a list that cannot be read sends nothing at all. False with
// the fault when any part of it cannot be read.
bool ReadMessageList(std::string_view listText, std::vector<CustomMessage>& messages, ListFault& fault) {
  const CustomMessageListSplit split = SplitCustomMessageList(listText);
  if (split.eFault != CustomListFault::kNone) {
    fault = StructureFault(split);
    return false;
  }
  for (const CustomMessageGroup& group : split.groups) {
    CustomMessage message;
    const std::string strError = ReadMessage(group, message);
    if (!strError.empty()) {
      fault.strFixedText = strError;
      fault.nMessage = messages.size() + 1;
      return false;
    }
    messages.push_back(std::move(message));
  }
  return true;
}

// The refusal of a list that cannot be read: the fixed text, after a line naming the list and
// the message. A field of the opening list that holds the wrong thing keeps its one line, as it
// always had; the closing list's faults were never reported before, so each names its list.
std::string ListRefusal(const char* pszParameter, const ListFault& fault, bool bPost) {
  if (fault.strCause.empty() && !bPost) return fault.strFixedText;
  const std::string strWhere = fault.bStrayText ? "" : ", message " + std::to_string(fault.nMessage);
  const std::string strCause = fault.strCause.empty() ? "cannot be read" : fault.strCause;
  return WithDetailLine(pszParameter + strWhere + ": " + strCause, fault.strFixedText);
}

// The warning for a closing list that failed, on one line of its own. nMessage is the message
// that failed (0: the list could not be read); an exchange that failed without a text of its
// own saw no matching reply in time.
std::string PostListWarning(size_t nMessage, const std::string& strExchangeError, const std::string& strError) {
  std::string strText = kPostloadMessagesParameter;
  if (nMessage == 0) {
    strText += " was not sent: ";
  } else {
    strText += ", message " + std::to_string(nMessage) + ", failed after the download" +
               (strExchangeError.empty() ? " (no matching reply in time): " : ": ");
  }
  strText += strError;
  std::replace(strText.begin(), strText.end(), '\n', ' ');
  return strText;
}

const char* ListParameter(CustomMessagePhase ePhase) {
  return ePhase == CustomMessagePhase::kPostDownload ? kPostloadMessagesParameter : kPreloadMessagesParameter;
}

// Reads the phase's list, if the job has one. Returns the refusal, empty when it reads whole.
std::string ReadPhaseList(const CDownloadJob& job, CustomMessagePhase ePhase, std::vector<CustomMessage>& messages) {
  const std::optional<std::string> listText = job.FindParameter(ListParameter(ePhase));
  ListFault fault;
  if (!listText || ReadMessageList(*listText, messages, fault)) return "";
  return ListRefusal(ListParameter(ePhase), fault, ePhase == CustomMessagePhase::kPostDownload);
}

// Sends one message and waits for its reply. Returns the error text, empty on success;
// strExchangeError receives the exchange's own text (empty when the reply did not come in time).
std::string SendCustomMessage(CDownloadContext& context, const CustomMessage& message, std::string& strExchangeError) {
  context.LogToFile("Sending custom message bytes " + message.strSendText);
  strExchangeError.clear();
  const bool bDone = SendCommandAndWaitForCompletionWithRxPatternMatch(
      context.Connector(), message.sendBytes.empty() ? nullptr : message.sendBytes.data(),
      static_cast<uint32_t>(message.sendBytes.size()), message.pattern.empty() ? nullptr : message.pattern.data(),
      static_cast<uint32_t>(message.pattern.size()), message.nTimeLimitMs, strExchangeError, nullptr);
  if (!bDone) {
    return std::string(kSendMessagesText) + "SendCommandAndWaitForCompletion call failed " + strExchangeError;
  }
  return "";
}

}  // namespace

std::string PrepareForSondrelDownload(CDownloadContext& context) {
  const CDownloadJob& job = context.Job();
  if (!job.bSondrelCompatible) return kNotSondrelModeText;
  // Rule parameters that cannot be read whole are refused before the chip hears anything: a
  // closing list found unreadable after the download could no longer stop it.
  std::string strError = CheckWriteVerifyMode(job);
  for (CustomMessagePhase ePhase : {CustomMessagePhase::kPreDownload, CustomMessagePhase::kPostDownload}) {
    std::vector<CustomMessage> messages;
    if (strError.empty()) strError = ReadPhaseList(job, ePhase, messages);
  }
  if (!strError.empty()) return strError;
  const std::optional<int32_t> noPrefix = SignedParameter(job, kNoTxPrefixParameter);
  if (job.ParameterSetCount() == 1 && noPrefix && *noPrefix != 0 && context.Connector() != nullptr) {
    context.Connector()->DeleteTransmitPrefix();
  }
  return SondrelPreOrPostDownloadSendMessages(context, CustomMessagePhase::kPreDownload);
}

std::string SondrelPreOrPostDownloadSendMessages(CDownloadContext& context, CustomMessagePhase ePhase) {
  const bool bPost = ePhase == CustomMessagePhase::kPostDownload;
  const CDownloadJob& job = context.Job();
  if (!job.FindParameter(ListParameter(ePhase))) return "";
  std::vector<CustomMessage> messages;
  std::string strError = ReadPhaseList(job, ePhase, messages);

  if (strError.empty() && bPost) {
    const uint32_t nPauseMs = PostResetPauseMs(job);
    if (nPauseMs > 0) SleepMilliseconds(nPauseMs);
  }
  // The first failing message ends the list: later messages may depend on its effect.
  size_t nMessage = 0;
  std::string strExchangeError;
  for (; strError.empty() && nMessage < messages.size(); ++nMessage) {
    strError = SendCustomMessage(context, messages[nMessage], strExchangeError);
  }
  // The code has been written and started, so a failed closing list does not fail the download;
  // it is reported as a warning instead.
  if (!strError.empty() && bPost) context.LogWarning(PostListWarning(nMessage, strExchangeError, strError));
  return strError;
}
