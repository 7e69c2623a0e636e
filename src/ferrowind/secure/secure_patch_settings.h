// The settings of a secure patch download, read once from the rule parameters when the custom
// download assistant prepares itself: reply limits, pauses, chunking, sending without replies,
// the custom success message, secure mode and the NCI framing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct SecurePatchSettings {
  int32_t nTimeOutAfterPatchMs = 1000;            // pause after a signature record was accepted
  int32_t nMaxWaitForPatchRecMs = 500;            // reply limit of a patch record
  int32_t nMaxWaitForSignatureMs = 5000;          // reply limit of a signature record
  int32_t nTimeoutBeforeSignatureMs = 0;          // pause before each signature record
  int32_t nTxPatchWithoutResponseAndWaitMs = -1;  // below 0: patch records wait for their reply
  std::string strSuccessMessage;                  // the text, kept only when it was taken
  std::vector<uint8_t> arSuccessMessage;          // its bytes; empty: no custom success message
  int32_t nSuccessMessageMaxWaitMs = 0;
  int32_t nChunkedPayloadSize = 0;  // 0: records go out whole
  int32_t nChunkedRxMaxTries = 200;
  int32_t nChunkedTxTimeoutMs = 50;  // pause between transmitted chunks
  int32_t nChunkedRxTimeoutMs = 50;  // pause between receive attempts
  bool bEnableSecure = true;         // false: SET_SECURE_MODE_CMD (DISABLE) is sent
  bool bPlainFraming = false;        // true: NCI packets go without the leading 0x10

  bool HasSuccessMessage() const { return !arSuccessMessage.empty(); }
};

// A custom success message holds at most this many bytes.
constexpr size_t kMaxSuccessMessageBytes = 256;

// A rule parameter's value by name (any letter case); nothing when absent.
using RuleParameterLookup = std::function<std::optional<std::string>(const std::string& strName)>;

// Reads the settings: integers in decimal, "0x" or "0b" form, each taken only within its range
// (otherwise the default stays). strSuccessMessageError receives
// "Invalid custom success message bytes <text> or timeout <wait>" when both success message
// parameters are given but do not read (the settings then have no success message), else "".
SecurePatchSettings ReadSecurePatchSettings(const RuleParameterLookup& lookup, std::string& strSuccessMessageError);
