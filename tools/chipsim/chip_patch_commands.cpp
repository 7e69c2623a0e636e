#include "chipsim/chip_patch_commands.h"

#include <algorithm>

#include "formats/crc32.h"

namespace {

// The notification that a signature record was checked: 10 6F 2E 01 00, the 0x10 kept whatever
// the framing, as the chip sends it.
const std::vector<uint8_t> kSignatureNotification = {0x10, 0x6F, 0x2E, 0x01, 0x00};
// The reset notification of B4: 60 00 02 00 01, behind the indicator in prefixed framing.
const std::vector<uint8_t> kResetNotification = {0x10, 0x60, 0x00, 0x02, 0x00, 0x01};

CommandOutcome SyntaxError() {
  CommandOutcome outcome;
  outcome.nStatus = kNciStatusSyntaxError;
  return outcome;
}

bool SendsResetNotification(const ChipPatchSettings& settings, uint32_t nSignature) {
  if (settings.eVariant != ChipPatchVariant::kB4) {
    return false;
  }
  return std::none_of(settings.arNoResetNotification.begin(), settings.arNoResetNotification.end(),
                      [nSignature](uint32_t nNth) { return nNth == 0 || nNth == nSignature; });
}

}  // namespace

// Parameters: mode (1); 0 disables secure mode.
CommandOutcome HandleSetSecureMode(ChipCore& core, const uint8_t* pParams, size_t nParams) {
  if (nParams != 1) {
    return SyntaxError();
  }
  core.patches.arSecureModes.push_back(pParams[0]);
  return {};
}

CommandOutcome HandlePatchRecord(ChipCore& core, const uint8_t* pParams, size_t nParams) {
  if (nParams == 0) {
    return SyntaxError();  // not even a type byte
  }
  ChipPatchSet& patches = core.patches;
  ChipPatchRecord record;
  record.nType = pParams[0];
  record.nLength = static_cast<uint32_t>(nParams);
  record.nCrc = Crc32(pParams, nParams);
  patches.arRecords.push_back(record);
  CommandOutcome outcome;
  if (record.nType != ChipPatchSet::kSignatureType) {
    return outcome;
  }
  ++patches.nSignatures;
  ChipScheduledOutput notification;
  notification.arBytes = kSignatureNotification;
  outcome.arFollowUps.push_back(notification);
  if (SendsResetNotification(patches.settings, patches.nSignatures)) {
    ChipScheduledOutput reset;
    reset.arBytes = kResetNotification;
    reset.nDelayMs = kResetNotificationDelayMs;
    reset.bCommandFraming = true;
    outcome.arFollowUps.push_back(reset);
  }
  return outcome;
}
