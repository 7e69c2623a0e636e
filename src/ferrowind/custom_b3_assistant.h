// The secure patch download of the B3 chip variant: one NCD patch set whose records go to the
// chip as NCI commands, patch records first, then the signature records, each answered by the
// chip. The transfer can be paced in chunks, without replies to patch records, or end with a
// custom success message, as the rule parameters ask.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ferrowind/custom_download_assistant.h"
#include "ferrowind/secure_patch_packets.h"
#include "ferrowind/secure_patch_settings.h"
#include "formats/memory_block.h"

class CMemoryBlockCollection;

// The mode name the preparation and download texts give for the secure patch download.
inline constexpr const char* kSecurePatchModeName = "SPD";

class CCustom37410B3DownloadAssistant : public CCustomDownloadAssistant {
 public:
  explicit CCustom37410B3DownloadAssistant(CDownloadJob& job) : CCustomDownloadAssistant(job) {}

  // Requires exactly one config file and no minidriver or firmware file, drops the connector's
  // transmit prefix, reads the settings, loads the NCD file as the job's "CONFIG" image (it
  // must hold a signature record) and, when asked, disables secure mode on the chip.
  std::string PrepareDownload(std::string& strError, CChipDownloader& downloader) override;
  // Clears what the chip sent unasked, sends the patch set in state 4, ends in state 10. Every
  // failure is reported (state 11).
  std::string ExecuteDownload(CChipDownloader& downloader) override;
  // Sends the records of the patch set in file order until one fails; that failure is
  // reported. Returns strError, empty on success.
  virtual std::string DownloadPatches(std::string& strError, CChipDownloader& downloader);
  // Nothing is sent: the chip restarts by itself after the signature.
  virtual std::string PerformReset(std::string& strError, CChipDownloader& downloader);

  const SecurePatchSettings& Settings() const { return m_settings; }
  uint32_t SignatureRecordCount() const { return m_nSignatureRecordCount; }

 protected:
  std::vector<uint8_t> Packet(SecurePatchPacket ePacket) const {
    return SecurePatchPacketBytes(ePacket, m_settings.bPlainFraming);
  }
  // The patch set PrepareDownload loaded (the job's first image), or null.
  const CMemoryBlockCollection* PatchSet() const;
  // Sends the record and waits up to nLimitMs for the reply, logging through the downloader.
  static bool SendRecordForReply(CChipDownloader& downloader, const MemoryBlock& record,
                                 const std::vector<uint8_t>& arReply, int32_t nLimitMs, std::string& strError);
  void PauseBeforeSignature(CChipDownloader& downloader) const;
  // Counts the record as written and logs the message.
  static void CountRecordSent(CChipDownloader& downloader, const MemoryBlock& record, const char* pszMessage);
  // Appends the words to strError and reports it (state 11).
  static void ReportFailure(CChipDownloader& downloader, std::string& strError, const std::string& strWords);
  // Sends the records of the patch set in file order until one fails. Returns strError.
  std::string SendPatchSet(CChipDownloader& downloader, std::string& strError) const;
  // How one record goes out and is answered: the part where the chip variants differ.
  virtual void SendPatchRecord(CChipDownloader& downloader, const MemoryBlock& record, std::string& strError) const;
  virtual void SendSignatureRecord(CChipDownloader& downloader, const MemoryBlock& record,
                                   std::string& strError) const;

  SecurePatchSettings m_settings;
  uint32_t m_nSignatureRecordCount = 0;
  bool m_bRecordsHavePid = true;  // the NCD file's record layout

 private:
  std::string CheckJobFiles() const;
  std::string LoadPatchSet(CChipDownloader& downloader);
  std::string SetSecureMode(CChipDownloader& downloader);
  bool TransferChunked(CChipDownloader& downloader, const MemoryBlock& record, SecurePatchPacket eReply,
                       std::string& strError) const;
  void AwaitSuccessMessage(CChipDownloader& downloader, std::string& strError) const;
};
