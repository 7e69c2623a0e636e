// The secure patch download of the B3 chip variant: one NCD patch set whose records go to the
// chip as NCI commands, patch records first, then the signature records, each answered by the
// chip. The transfer can be paced in chunks, without replies to patch records, or end with a
// custom success message, as the rule parameters ask.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ferrowind/secure/download_assistant.h"
#include "ferrowind/secure/secure_patch_packets.h"
#include "ferrowind/secure/secure_patch_settings.h"
#include "formats/memory_block.h"

#include "formats/memory_block_collection.h"

class CDownloadJob;

// The mode name the preparation and download texts give for the secure patch download.
inline constexpr const char* kSecurePatchModeName = "SPD";

class CCustom37410B3DownloadAssistant : public CCustomDownloadAssistant {
 public:
  // Requires exactly one config file and no minidriver or firmware file, drops the connector's
  // transmit prefix, reads the settings, loads the NCD file as its "CONFIG" patch set (it
  // must hold a signature record) and, when asked, disables secure mode on the chip.
  std::string PrepareDownload(CDownloadContext& context) override;
  // Clears what the chip sent unasked, sends the patch set in state 4, ends in state 10. Every
  // failure is reported (state 11).
  std::string ExecuteDownload(CDownloadContext& context) override;
  // Sends the records of the patch set in file order until one fails; that failure is
  // reported. Returns the error text, empty on success.
  virtual std::string DownloadPatches(CDownloadContext& context);
  // Nothing is sent: the chip restarts by itself after the signature.
  virtual std::string PerformReset(CDownloadContext& context);
  // The patch set's bytes count as configuration data.
  uint64_t FirmwareBytesToLoad(const CDownloadJob& job) const override;
  uint64_t ConfigBytesToLoad(const CDownloadJob& job) const override;

  const SecurePatchSettings& Settings() const { return m_settings; }
  uint32_t SignatureRecordCount() const { return m_nSignatureRecordCount; }
  // The patch set PrepareDownload loaded, or null.
  const CMemoryBlockCollection* PatchSet() const { return m_pPatchSet.get(); }

 protected:
  std::vector<uint8_t> Packet(SecurePatchPacket ePacket) const {
    return SecurePatchPacketBytes(ePacket, m_settings.bPlainFraming);
  }
  // Sends the record and waits up to nLimitMs for the reply, logging through the context.
  static bool SendRecordForReply(CDownloadContext& context, const MemoryBlock& record,
                                 const std::vector<uint8_t>& arReply, int32_t nLimitMs, std::string& strError);
  void PauseBeforeSignature(CDownloadContext& context) const;
  // Counts the record as written and logs the message.
  static void CountRecordSent(CDownloadContext& context, const MemoryBlock& record, const char* pszMessage);
  // Appends the words to strError and reports it (state 11).
  static void ReportFailure(CDownloadContext& context, std::string& strError, const std::string& strWords);
  // Sends the records of the patch set in file order until one fails. Returns strError.
  std::string SendPatchSet(CDownloadContext& context, std::string& strError) const;
  // How one record goes out and is answered: the part where the chip variants differ.
  virtual void SendPatchRecord(CDownloadContext& context, const MemoryBlock& record, std::string& strError) const;
  virtual void SendSignatureRecord(CDownloadContext& context, const MemoryBlock& record, std::string& strError) const;

  SecurePatchSettings m_settings;
  uint32_t m_nSignatureRecordCount = 0;
  bool m_bRecordsHavePid = true;  // the NCD file's record layout
  std::unique_ptr<CMemoryBlockCollection> m_pPatchSet;

 private:
  static std::string CheckJobFiles(const CDownloadJob& job);
  std::string LoadPatchSet(CDownloadContext& context);
  std::string SetSecureMode(CDownloadContext& context);
  bool TransferChunked(CDownloadContext& context, const MemoryBlock& record, SecurePatchPacket eReply,
                       std::string& strError) const;
  void AwaitSuccessMessage(CDownloadContext& context, std::string& strError) const;
};
