/*
 * Gives the B4 variant its own record sending inside the B3 patch-set loop. DownloadPatches clears
 * pending input and hands the set to SendPatchSet, which uses the overridden SendPatchRecord and
 * SendSignatureRecord. Each waits for the framed reply within the settings' limit and reports
 * failure through ReportFailure. After an accepted signature, the chip's reset notification is
 * awaited before the next record.
 */
#include "ferrowind/secure/b4_patch_assistant.h"

#include "ferrowind/engine/download_context.h"
#include "ferrowind/protocol/exchanges.h"
#include "transport/serial_connector.h"

std::string CCustom37410B4DownloadAssistant::DownloadPatches(CDownloadContext& context) {
  context.LogToFile("Entered 37410B4 DownloadPatches");
  // strError starts empty; SendPatchSet fills it with the first failure and returns it.
  std::string strError;
  // Left-overs would be taken for the replies; a failure to clear shows up as a missing reply.
  if (context.Connector() != nullptr) ClearRxFifo(*context.Connector(), &context);
  return SendPatchSet(context, strError);
}

void CCustom37410B4DownloadAssistant::SendPatchRecord(CDownloadContext& context, const MemoryBlock& record,
                                                      std::string& strError) const {
  // A record counts as sent only when the call returns true and strError is still empty; either
  // failure goes to ReportFailure.
  if (SendRecordForReply(context, record, Packet(SecurePatchPacket::kPatchResponse), m_settings.nMaxWaitForPatchRecMs,
                         strError) &&
      strError.empty()) {
    CountRecordSent(context, record, "Patch record successfully sent");
  } else {
    ReportFailure(context, strError, " patch record transmission failed");
  }
}

void CCustom37410B4DownloadAssistant::SendSignatureRecord(CDownloadContext& context, const MemoryBlock& record,
                                                          std::string& strError) const {
  // The pause comes before the send, so none of nMaxWaitForSignatureMs is spent on it.
  PauseBeforeSignature(context);
  if (!SendRecordForReply(context, record, Packet(SecurePatchPacket::kSignatureResponse),
                          m_settings.nMaxWaitForSignatureMs, strError) ||
      !strError.empty()) {
    ReportFailure(context, strError, "Signature record transmission failed");
    // No reset notification is awaited after a failed signature record.
    return;
  }
  CountRecordSent(context, record, "Signature record successfully sent");
  context.LogMessage("Waiting to receive NCI_RESET_NTF");
  const std::vector<uint8_t> arNotification = Packet(SecurePatchPacket::kResetNotification);
  // With a null command of 0 bytes, this call only waits, up to 5000 ms, for the notification
  // bytes.
  const bool bNotified = SendCommandAndWaitForCompletion(context.Connector(), nullptr, 0, arNotification.data(),
                                                         static_cast<uint32_t>(arNotification.size()),
                                                         m_nResetNotificationWaitMs, strError, nullptr);
  if (bNotified && strError.empty()) {
    // Clearing after the notification keeps bytes from the restart from being taken for the next
    // record's reply.
    ClearRxFifo(*context.Connector(), &context);
  } else {
    ReportFailure(context, strError, "  Failure waiting for the NCI_RESET_NTF notification");
  }
}
