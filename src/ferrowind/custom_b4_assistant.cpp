/*
 * Gives the B4 variant its own record exchange on top of the B3 download. Every record waits for
 * its response, with no chunked or unanswered mode. The signature step ends by waiting for a reset
 * notification, not with a pause and a success message. Preparation, record order and failure
 * reporting come from the B3 class.
 */
#include "ferrowind/custom_b4_assistant.h"

#include "ferrowind/chip_downloader.h"
#include "ferrowind/exchanges.h"

std::string CCustom37410B4DownloadAssistant::DownloadPatches(std::string& strError, CChipDownloader& downloader) {
  downloader.LogToFile("Entered 37410B4 DownloadPatches");
  strError.clear();
  // Left-overs would be taken for the replies; a failure to clear shows up as a missing reply.
  if (downloader.Connector() != nullptr) ClearRxFifo(*downloader.Connector(), &downloader);
  return SendPatchSet(downloader, strError);
}

void CCustom37410B4DownloadAssistant::SendPatchRecord(CChipDownloader& downloader, const MemoryBlock& record,
                                                      std::string& strError) const {
  // Always waits up to nMaxWaitForPatchRecMs for the patch response, whatever the pacing settings
  // say.
  if (SendRecordForReply(downloader, record, Packet(SecurePatchPacket::kPatchResponse),
                         m_settings.nMaxWaitForPatchRecMs, strError) &&
      strError.empty()) {
    CountRecordSent(downloader, record, "Patch record successfully sent");
  } else {
    ReportFailure(downloader, strError, " patch record transmission failed");
  }
}

void CCustom37410B4DownloadAssistant::SendSignatureRecord(CChipDownloader& downloader, const MemoryBlock& record,
                                                          std::string& strError) const {
  PauseBeforeSignature(downloader);
  if (!SendRecordForReply(downloader, record, Packet(SecurePatchPacket::kSignatureResponse),
                          m_settings.nMaxWaitForSignatureMs, strError) ||
      !strError.empty()) {
    ReportFailure(downloader, strError, "Signature record transmission failed");
    return;
  }
  CountRecordSent(downloader, record, "Signature record successfully sent");
  downloader.LogMessage("Waiting to receive NCI_RESET_NTF");
  const std::vector<uint8_t> arNotification = Packet(SecurePatchPacket::kResetNotification);
  // Listens only for the reset notification, with no log sink, for m_nResetNotificationWaitMs.
  // Whatever arrives after it is then cleared, so later reads start from an empty queue.
  const bool bNotified =
      SendCommandAndWaitForCompletion(downloader.Connector(), nullptr, 0, arNotification.data(),
                                      static_cast<uint32_t>(arNotification.size()), m_nResetNotificationWaitMs,
                                      strError, nullptr);
  if (bNotified && strError.empty()) {
    ClearRxFifo(*downloader.Connector(), &downloader);
  } else {
    ReportFailure(downloader, strError, "  Failure waiting for the NCI_RESET_NTF notification");
  }
}
