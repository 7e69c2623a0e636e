/*
 * Sends the rule file's custom message lists around a Sondrel-compatible download.
 * PrepareForSondrelDownload checks the job's mode, may drop the connector's transmit prefix, then
 * sends the pre-download list; the download sequence later calls
 * SondrelPreOrPostDownloadSendMessages for the post-download list. Each list is split into groups
 * of bytes to send, an expected reply pattern and a time limit. SendCustomMessage checks every
 * field of a group before a single exchange on the downloader's connector, and the first failing
 * group ends the list.
 */
#include "ferrowind/custom_messages.h"

#include <optional>
#include <vector>

#include "ferrowind/chip_downloader.h"
#include "ferrowind/custom_message_list.h"
#include "ferrowind/exchanges.h"
#include "formats/number_text.h"
#include "platform/clock.h"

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
  // The value is trimmed before parsing, so " 300 " reads as 300; an absent or unreadable
  // parameter gives nothing.
  if (!value || !ParseSigned(TrimmedView(*value), nValue)) return std::nullopt;
  return nValue;
}

uint32_t PostResetPauseMs(const CDownloadJob& job) {
  const std::optional<int32_t> pause = SignedParameter(job, kPostResetPauseParameter);
  // An absent, unreadable or negative pause falls back to 500 ms; 0 is kept and means no pause,
  // since the caller only sleeps when the pause is above 0.
  if (!pause || *pause < 0) return kDefaultPostResetPauseMs;
  return static_cast<uint32_t>(*pause);
}

// Checks one group, sends it and waits for its reply. Returns the error text, empty on success.
std::string SendCustomMessage(CChipDownloader& downloader, const CustomMessageGroup& group) {
  downloader.LogToFile("Sending custom message bytes " + group.strSend);
  // A blank field holds only white space. One side may be blank: a group may only send, or only
  // wait for a reply.
  const bool bSendBlank = IsBlankCustomField(group.strSend);
  const bool bExpectedBlank = IsBlankCustomField(group.strExpected);

  std::vector<uint8_t> sendBytes;
  if (!bSendBlank) {
    auto parsed = ParseCustomSendBytes(group.strSend);
    // All fields are checked before anything goes out, so a group with a bad field sends nothing.
    if (!parsed) return std::string(kSendMessagesText) + "Invalid BYTES TO SEND: " + group.strSend;
    sendBytes = std::move(*parsed);
  }
  std::vector<PatternEntry> pattern;
  if (!bExpectedBlank) {
    auto parsed = ParseCustomReplyPattern(group.strExpected);
    if (!parsed) return std::string(kSendMessagesText) + "Invalid BYTES EXPECTED BACK: " + group.strExpected;
    pattern = std::move(*parsed);
  }
  // A group must send something or wait for something.
  if (bSendBlank && bExpectedBlank) {
    return std::string(kSendMessagesText) + "TX and RX sequences cannot both be empty";
  }
  // The limit must be a positive decimal no larger than the int32 maximum; "0", "-5" or "abc" are
  // refused here.
  const std::optional<uint32_t> nTimeLimitMs = ParseCustomTimeLimit(group.strTimeLimit);
  if (!nTimeLimitMs) return std::string(kSendMessagesText) + "Invalid MAX TIME TO WAIT: " + group.strTimeLimit;

  std::string strExchangeError;
  // An empty side is passed as a null pointer with a count of 0.
  const bool bDone = SendCommandAndWaitForCompletionWithRxPatternMatch(
      downloader.Connector(), sendBytes.empty() ? nullptr : sendBytes.data(), static_cast<uint32_t>(sendBytes.size()),
      pattern.empty() ? nullptr : pattern.data(), static_cast<uint32_t>(pattern.size()), *nTimeLimitMs,
      strExchangeError, nullptr);
  if (!bDone) {
    return std::string(kSendMessagesText) + "SendCommandAndWaitForCompletion call failed " + strExchangeError;
  }
  return "";
}

}  // namespace

std::string PrepareForSondrelDownload(CChipDownloader& downloader) {
  const CDownloadJob& job = downloader.Job();
  // A job that is not Sondrel-compatible gets the fixed error text, and the connector is left
  // untouched.
  if (!job.bSondrelCompatible) return kNotSondrelModeText;
  const std::optional<int32_t> noPrefix = SignedParameter(job, kNoTxPrefixParameter);
  // The prefix is dropped only when the job has exactly one parameter set, the parameter reads as
  // a nonzero number and a connector exists.
  if (job.ParameterSetCount() == 1 && noPrefix && *noPrefix != 0 && downloader.Connector() != nullptr) {
    downloader.Connector()->DeleteTransmitPrefix();
  }
  return SondrelPreOrPostDownloadSendMessages(downloader, CustomMessagePhase::kPreDownload);
}

std::string SondrelPreOrPostDownloadSendMessages(CChipDownloader& downloader, CustomMessagePhase ePhase) {
  // Any phase other than kPostDownload reads the preload list.
  const bool bPost = ePhase == CustomMessagePhase::kPostDownload;
  const CDownloadJob& job = downloader.Job();
  const std::optional<std::string> listText =
      job.FindParameter(bPost ? kPostloadMessagesParameter : kPreloadMessagesParameter);
  // An absent list counts as success with nothing sent; for the post phase the pause is skipped
  // too.
  if (!listText) return "";

  if (bPost) {
    // The pause comes before the first post-download message.
    const uint32_t nPauseMs = PostResetPauseMs(job);
    if (nPauseMs > 0) SleepMilliseconds(nPauseMs);
  }
  // The first failing group ends the list: later messages may depend on its effect.
  for (const CustomMessageGroup& group : SplitCustomMessageList(*listText)) {
    const std::string strError = SendCustomMessage(downloader, group);
    if (strError.empty()) continue;
    // The download goes on to succeed after a failed closing list; the log keeps why it failed.
    if (bPost) downloader.LogToFile(strError);
    // The error is returned in both phases; RunDownloadSequence ignores it for the post phase.
    return strError;
  }
  return "";
}
