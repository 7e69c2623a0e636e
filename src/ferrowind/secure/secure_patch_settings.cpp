#include "ferrowind/secure/secure_patch_settings.h"

#include "formats/number_text.h"

namespace {

// A value is taken when it is at least this (the pauses and limits must be positive; sending
// without replies may wait 0 ms).
constexpr int32_t kAbovePositive = 1;
constexpr int32_t kZeroOrAbove = 0;
// CustomDLMinidriverNCI from this value on means the NCI packets carry no leading 0x10.
constexpr int32_t kPlainFramingFrom = 2;

std::optional<int32_t> SignedParameter(const RuleParameterLookup& lookup, const std::string& strName) {
  const std::optional<std::string> value = lookup(strName);
  int32_t nValue = 0;
  if (!value || !ParseSigned(TrimmedView(*value), nValue)) return std::nullopt;
  return nValue;
}

void TakeFrom(const RuleParameterLookup& lookup, const std::string& strName, int32_t nMinimum, int32_t& nSetting) {
  const std::optional<int32_t> value = SignedParameter(lookup, strName);
  if (value && *value >= nMinimum) nSetting = *value;
}

// Both parameters must be given for a success message; a pair that does not read is reported
// and the download goes on without waiting for it.
void ReadSuccessMessage(const RuleParameterLookup& lookup, SecurePatchSettings& settings, std::string& strError) {
  const std::optional<std::string> message = lookup("CustomB3SuccessMessageExpected");
  const std::optional<std::string> wait = lookup("CustomB3SuccessMessageMaxWaitMS");
  if (!message || !wait) return;
  int32_t nWaitMs = 0;
  uint8_t arBytes[kMaxSuccessMessageBytes];
  size_t nCount = 0;
  if (ParseSigned(TrimmedView(*wait), nWaitMs) && nWaitMs > 0 &&
      ParseHexByteList(*message, arBytes, kMaxSuccessMessageBytes, nCount)) {
    settings.strSuccessMessage = *message;
    settings.arSuccessMessage.assign(arBytes, arBytes + nCount);
    settings.nSuccessMessageMaxWaitMs = nWaitMs;
    return;
  }
  strError = "Invalid custom success message bytes " + *message + " or timeout " + *wait;
}

}  // namespace

SecurePatchSettings ReadSecurePatchSettings(const RuleParameterLookup& lookup, std::string& strSuccessMessageError) {
  SecurePatchSettings settings;
  strSuccessMessageError.clear();
  TakeFrom(lookup, "CustomB3TimeOutAfterPatchMS", kAbovePositive, settings.nTimeOutAfterPatchMs);
  TakeFrom(lookup, "CustomB3MaxWaitForPatchRecMS", kAbovePositive, settings.nMaxWaitForPatchRecMs);
  TakeFrom(lookup, "CustomB3MaxWaitForSignatureMS", kAbovePositive, settings.nMaxWaitForSignatureMs);
  TakeFrom(lookup, "CustomB3TimeoutBeforeSignatureMS", kAbovePositive, settings.nTimeoutBeforeSignatureMs);
  TakeFrom(lookup, "CustomB3TxPatchWithoutResponseAndWaitMS", kZeroOrAbove, settings.nTxPatchWithoutResponseAndWaitMs);
  TakeFrom(lookup, "CustomB3ChunkedBusTxMaxPayloadSize", kAbovePositive, settings.nChunkedPayloadSize);
  TakeFrom(lookup, "CustomB3ChunkedRxMaxTries", kAbovePositive, settings.nChunkedRxMaxTries);
  TakeFrom(lookup, "CustomB3ChunkedTxTimeoutMS", kAbovePositive, settings.nChunkedTxTimeoutMs);
  TakeFrom(lookup, "CustomB3ChunkedRxTimeoutMS", kAbovePositive, settings.nChunkedRxTimeoutMs);
  ReadSuccessMessage(lookup, settings, strSuccessMessageError);

  const std::optional<int32_t> enableSecure = SignedParameter(lookup, "CustomB3EnableSecure");
  settings.bEnableSecure = !(enableSecure && *enableSecure == 0);
  const std::optional<int32_t> framing = SignedParameter(lookup, "CustomDLMinidriverNCI");
  settings.bPlainFraming = framing && *framing >= kPlainFramingFrom;
  return settings;
}
