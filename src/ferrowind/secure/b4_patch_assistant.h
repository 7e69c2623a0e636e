// The secure patch download of the B4 chip variant: as B3, but every record waits for its reply
// (no chunking, no sending without replies, no custom success message), and after each signature
// record the chip restarts and announces it with an NCI reset notification.
#pragma once

#include <cstdint>
#include <string>

#include "ferrowind/secure/b3_patch_assistant.h"

class CCustom37410B4DownloadAssistant : public CCustom37410B3DownloadAssistant {
 public:
  // Clears what the chip sent unasked, then sends the records as B3 does without its options,
  // waiting up to m_nResetNotificationWaitMs for the reset notification after each signature.
  std::string DownloadPatches(CDownloadContext& context) override;

 private:
  void SendPatchRecord(CDownloadContext& context, const MemoryBlock& record, std::string& strError) const override;
  void SendSignatureRecord(CDownloadContext& context, const MemoryBlock& record, std::string& strError) const override;

  // The chip restarts after checking a signature; this long is enough for it to announce that.
  const uint32_t m_nResetNotificationWaitMs = 5000;
};
