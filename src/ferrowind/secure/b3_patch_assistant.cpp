/*
 * Runs the 37410B3 secure patch download from one NCD config file. PrepareDownload checks the
 * job's files, drops the connector's transmit prefix, reads the patch settings, loads the records
 * and, unless secure mode stays enabled, disables it on the chip. It must run before
 * ExecuteDownload, because it fills m_settings, m_pPatchSet and m_bRecordsHavePid. ExecuteDownload
 * clears the receive FIFO and sends every record in file order. Each record takes the chunked,
 * wait-for-reply or no-reply path that the settings choose. The first failure's text accumulates
 * in strError and stops the loop.
 */
#include "ferrowind/secure/b3_patch_assistant.h"

#include <cstdio>
#include <fstream>

#include "ferrowind/engine/download_context.h"
#include "ferrowind/job/download_job.h"
#include "ferrowind/protocol/exchanges.h"
#include "ferrowind/secure/nci_chunked_transfer.h"
#include "formats/error_text.h"
#include "formats/memory_block_collection.h"
#include "formats/ncd_file.h"
#include "platform/clock.h"
#include "transport/serial_connector.h"

namespace {

constexpr char kNoConnectorText[] = "No connection to the chip";
constexpr char kSecureModeDisable[] = "SET_SECURE_MODE_CMD (DISABLE)";
// The chip answers the secure-mode command at once.
constexpr uint32_t kSecureModeLimitMs = 1000;
// Patch records sent without replies pause only for waits below this; longer waits are taken
// as "do not pause" (rule files rely on it to send back to back).
constexpr int32_t kNoReplyPauseBelowMs = 1000;

// The NCD header's NCD_RFU byte: its bit 0 clear means every record starts with the PID byte.
constexpr std::streamoff kNcdRfuOffset = 6;
// Bit mask on the NCD_RFU byte. When this bit is set, the records lack the PID byte.
constexpr uint8_t kNcdRfuNoPid = 0x01;
// A record's own header with the PID byte: PID, two NCI header bytes, length.
constexpr uint8_t kNciPrefix = 0x10;

// Whether the records of the NCD file (already loaded, so its header is whole) carry the PID
// byte; a file that cannot be read again counts as the usual layout, with PID bytes.
bool NcdRecordsCarryPid(const std::string& strPath) {
  // The file is reopened here, so its stream state is independent of the earlier load. Examples:
  // an RFU byte of 0x01 or 0x03 gives false; 0x00 or 0x02 gives true. A failed seek or read gives
  // true.
  std::ifstream file(strPath, std::ios::binary);
  char cRfu = 0;
  if (!file.seekg(kNcdRfuOffset) || !file.get(cRfu)) return true;
  return (static_cast<uint8_t>(cRfu) & kNcdRfuNoPid) == 0;
}

std::string FailedText(const char* pszWhat) { return std::string(pszWhat) + " failed"; }

// Waits, without sending, for the bytes; a message longer than the exchange's receive buffer is
// waited for with the larger buffer of the read exchange.
bool WaitForBytes(CSerialConnector* pConnector, const std::vector<uint8_t>& arBytes, uint32_t nLimitMs,
                  std::string& strError, CMessageLogSink* pSink) {
  // A null command with length 0 makes the exchange only wait.
  const uint32_t nCount = static_cast<uint32_t>(arBytes.size());
  if (nCount <= kExchangeRxBufferSize) {
    return SendCommandAndWaitForCompletion(pConnector, nullptr, 0, arBytes.data(), nCount, nLimitMs, strError, pSink);
  }
  // The longer path gets a copy of the expected bytes as its buffer, with nCount passed for all
  // three of its lengths.
  std::vector<uint8_t> arReply = arBytes;
  return SendCommandAndReadReply(pConnector, nullptr, 0, arReply.data(), nCount, nCount, nCount, nLimitMs, strError,
                                 pSink);
}

}  // namespace

// The steps run in order and stop at the first error text. A bad success-message setting is the
// only reported problem that does not stop preparation.
std::string CCustom37410B3DownloadAssistant::PrepareDownload(CDownloadContext& context) {
  const CDownloadJob& job = context.Job();
  std::string strError = CheckJobFiles(job);
  if (!strError.empty()) return strError;
  CSerialConnector* pConnector = context.Connector();
  if (pConnector == nullptr) return kNoConnectorText;
  // NCI packets go on the wire exactly as built, without the HCI command indicator.
  pConnector->DeleteTransmitPrefix();

  std::string strSuccessMessageError;
  // Each setting is looked up by its name among the job's parameters.
  m_settings = ReadSecurePatchSettings([&job](const std::string& strName) { return job.FindParameter(strName); },
                                       strSuccessMessageError);
  if (!strSuccessMessageError.empty()) {
    // Reported, but the download goes on without waiting for a success message.
    context.LogMessage(strSuccessMessageError);
    context.LogError(strSuccessMessageError);
  }
  strError = LoadPatchSet(context);
  // Secure mode is touched only after the patch set has loaded.
  if (strError.empty()) strError = SetSecureMode(context);
  return strError;
}

// The config count is checked first. Zero or two config files fail before minidriver or firmware
// files are even considered.
std::string CCustom37410B3DownloadAssistant::CheckJobFiles(const CDownloadJob& job) {
  const CDownloadSourceSet& sources = job.sources;
  if (sources.configFiles.size() != 1) return "Must load exactly one config file.";
  if (!sources.minidriverFiles.empty())
    return std::string("Cannot load minidrivers in ") + kSecurePatchModeName + " mode.";
  if (!sources.firmwareFiles.empty()) return std::string("Cannot load firmware in ") + kSecurePatchModeName + " mode.";
  return "";
}

std::string CCustom37410B3DownloadAssistant::LoadPatchSet(CDownloadContext& context) {
  const std::string& strPath = context.Job().sources.configFiles.front();
  // The image is built behind a pointer and handed to m_pPatchSet only once loading has succeeded.
  // A failed load leaves any earlier patch set in place.
  auto pImage = std::make_unique<CMemoryBlockCollection>(kConfigTag, kConfigDescription, strPath);
  CMemoryBlockCollection& image = *pImage;
  // Reset before loading so a previous job's count cannot satisfy the check below.
  m_nSignatureRecordCount = 0;
  std::string strError = LoadNcdFile(image, strPath, m_nSignatureRecordCount);
  if (!strError.empty()) return strError;
  if (m_nSignatureRecordCount == 0) {
    // A header without records is a patch set that yields nothing; say so before the fixed text.
    const std::string strDetail = image.BlockCount() == 0 ? "Config file holds no data -- " + strPath : "";
    return WithDetailLine(strDetail, "No signature records found!");
  }
  // The PID layout is read from the header again here, because it decides what TransferChunked
  // puts in front of each record.
  m_bRecordsHavePid = NcdRecordsCarryPid(strPath);
  const size_t nRecords = image.BlockCount();
  m_pPatchSet = std::move(pImage);
  char arText[96];
  // The count logged is every record of the image, patch and signature records alike.
  std::snprintf(arText, sizeof(arText), "A total of %zu NCD records will be loaded...", nRecords);
  context.LogMessage(arText);
  return "";
}

std::string CCustom37410B3DownloadAssistant::SetSecureMode(CDownloadContext& context) {
  // With secure mode enabled nothing is sent, and preparation succeeds.
  if (m_settings.bEnableSecure) return "";
  context.LogMessage(std::string("Issuing ") + kSecureModeDisable);
  const std::vector<uint8_t> arCommand = Packet(SecurePatchPacket::kSetSecureModeDisable);
  const std::vector<uint8_t> arReply = Packet(SecurePatchPacket::kSetSecureModeResponse);
  std::string strError;
  if (SendCommandAndWaitForCompletion(context.Connector(), arCommand.data(), static_cast<uint32_t>(arCommand.size()),
                                      arReply.data(), static_cast<uint32_t>(arReply.size()), kSecureModeLimitMs,
                                      strError, &context)) {
    context.LogMessage(std::string(kSecureModeDisable) + " succeeded");
    // On success, whatever error text the exchange left is returned.
    return strError;
  }
  // The failure text is both logged as a message and reported as an error, then returned.
  const std::string strFailed = FailedText(kSecureModeDisable);
  context.LogMessage(strFailed);
  context.LogError(strFailed);
  return strFailed;
}

std::string CCustom37410B3DownloadAssistant::ExecuteDownload(CDownloadContext& context) {
  context.LogToFile("Entered ExecuteDownload");
  CSerialConnector* pConnector = context.Connector();
  // A missing connector gets the fixed text, otherwise the text from clearing the receive FIFO,
  // which is empty on success.
  std::string strError = pConnector == nullptr ? kNoConnectorText : ClearRxFifo(*pConnector, &context);
  if (!strError.empty()) {
    // Reported, so that the state leaves the active range and the runner ends with the text.
    context.LogError(strError);
    return strError;
  }
  context.SetState(kStateReadyToDownload);
  // The config-file count is checked again, because ExecuteDownload does not depend on
  // PrepareDownload having checked it.
  if (context.Job().sources.configFiles.size() == 1) {
    strError = DownloadPatches(context);
  } else {
    strError = std::string("Must have exactly one config file to load in ") + kSecurePatchModeName + " mode";
    context.LogError(strError);
  }
  if (strError.empty()) strError = PerformReset(context);
  // Completed is set only when patches and reset both left no error text. A failure leaves the
  // state at ready-to-download.
  if (strError.empty()) context.SetState(kStateCompleted);
  return strError;
}

std::string CCustom37410B3DownloadAssistant::PerformReset(CDownloadContext& context) {
  context.LogToFile("Entered PerformReset (nothing done here)");
  return "";
}

// This mode loads no firmware, so there are never firmware bytes to count.
uint64_t CCustom37410B3DownloadAssistant::FirmwareBytesToLoad(const CDownloadJob& /*job*/) const { return 0; }

uint64_t CCustom37410B3DownloadAssistant::ConfigBytesToLoad(const CDownloadJob& /*job*/) const {
  // Zero until a patch set has loaded. After that it is the total size of the whole image.
  return m_pPatchSet ? m_pPatchSet->TotalSize() : 0;
}

std::string CCustom37410B3DownloadAssistant::DownloadPatches(CDownloadContext& context) {
  context.LogToFile("Entered 37410B3 DownloadPatches");
  std::string strError;
  // Starts from an empty error text, so the first failure's wording is what the caller gets back.
  return SendPatchSet(context, strError);
}

std::string CCustom37410B3DownloadAssistant::SendPatchSet(CDownloadContext& context, std::string& strError) const {
  const CMemoryBlockCollection* pPatchSet = PatchSet();
  if (pPatchSet == nullptr) {
    ReportFailure(context, strError, "No patch set was loaded");
    return strError;
  }
  // Records go in file order. The check at the top of the loop stops before the next record once
  // any record has left error text.
  for (const MemoryBlock& record : pPatchSet->Blocks()) {
    if (!strError.empty()) break;
    if (IsNcdSignatureRecord(record)) {
      SendSignatureRecord(context, record, strError);
    } else {
      SendPatchRecord(context, record, strError);
    }
  }
  return strError;
}

void CCustom37410B3DownloadAssistant::SendPatchRecord(CDownloadContext& context, const MemoryBlock& record,
                                                      std::string& strError) const {
  bool bSent = false;
  // Chunking, when configured, wins over both other paths.
  if (m_settings.nChunkedPayloadSize > 0) {
    bSent = TransferChunked(context, record, SecurePatchPacket::kPatchResponse, strError);
  } else if (m_settings.nTxPatchWithoutResponseAndWaitMs < 0) {
    bSent = SendRecordForReply(context, record, Packet(SecurePatchPacket::kPatchResponse),
                               m_settings.nMaxWaitForPatchRecMs, strError);
  } else {
    bSent = SendRecordForReply(context, record, {}, 0, strError);
    const int32_t nWaitMs = m_settings.nTxPatchWithoutResponseAndWaitMs;
    // Example: a wait of 50 pauses 50 ms after sending. A wait of 0 or 1500 sends the next record
    // without a pause.
    if (nWaitMs > 0 && nWaitMs < kNoReplyPauseBelowMs) SleepMilliseconds(static_cast<uint32_t>(nWaitMs));
  }
  if (bSent && strError.empty()) {
    CountRecordSent(context, record, "Patch record successfully sent");
  } else {
    // The words start with a space because they are appended to the exchange's own error text.
    ReportFailure(context, strError, " patch record transmission failed");
  }
}

void CCustom37410B3DownloadAssistant::SendSignatureRecord(CDownloadContext& context, const MemoryBlock& record,
                                                          std::string& strError) const {
  // The pause happens before the send, whichever path follows.
  PauseBeforeSignature(context);
  bool bSent = false;
  if (m_settings.nChunkedPayloadSize > 0) {
    bSent = TransferChunked(context, record, SecurePatchPacket::kSignatureResponse, strError);
  } else if (m_settings.HasSuccessMessage()) {
    // The success message stands for the chip's answer.
    bSent = SendRecordForReply(context, record, {}, 0, strError);
  } else {
    bSent = SendRecordForReply(context, record, Packet(SecurePatchPacket::kSignatureResponse),
                               m_settings.nMaxWaitForSignatureMs, strError);
  }
  if (!bSent || !strError.empty()) {
    ReportFailure(context, strError, "Signature record transmission failed");
    return;
  }
  // After success, the record's bytes are counted, then the fixed post-patch pause runs, then the
  // custom success message is waited for if one is configured.
  CountRecordSent(context, record, "Signature record successfully sent");
  context.LogMessage("Pausing after completing the patch set and verifying signature");
  SleepMilliseconds(static_cast<uint32_t>(m_settings.nTimeOutAfterPatchMs));
  if (m_settings.HasSuccessMessage()) AwaitSuccessMessage(context, strError);
}

void CCustom37410B3DownloadAssistant::AwaitSuccessMessage(CDownloadContext& context, std::string& strError) const {
  context.LogMessage("Will wait for a custom success message " + m_settings.strSuccessMessage);
  // Waits without sending anything, within the configured maximum wait for the success message.
  const bool bReceived = WaitForBytes(context.Connector(), m_settings.arSuccessMessage,
                                      static_cast<uint32_t>(m_settings.nSuccessMessageMaxWaitMs), strError, &context);
  if (!bReceived || !strError.empty()) {
    ReportFailure(context, strError,
                  "  Failed to receive the expected custom success message " + m_settings.strSuccessMessage);
  }
}

bool CCustom37410B3DownloadAssistant::TransferChunked(CDownloadContext& context, const MemoryBlock& record,
                                                      SecurePatchPacket eReply, std::string& strError) const {
  // The signed settings are cast to unsigned as they are.
  ChunkedTransferSettings chunking;
  chunking.nMaxPayloadSize = static_cast<uint32_t>(m_settings.nChunkedPayloadSize);
  chunking.nRxMaxTries = static_cast<uint32_t>(m_settings.nChunkedRxMaxTries);
  chunking.nTxPauseMs = static_cast<uint32_t>(m_settings.nChunkedTxTimeoutMs);
  chunking.nRxPauseMs = static_cast<uint32_t>(m_settings.nChunkedRxTimeoutMs);
  const std::vector<uint8_t> arReply = Packet(eReply);
  // The chunks replace a 4-byte record header (PID included); a record without the PID byte
  // gets one in front, or its first payload byte, the record type, would be cut off.
  std::vector<uint8_t> arPacket;
  // Example: a record without PID whose data starts 2F 01 goes out as 10 2F 01 and so on. A record
  // that carries its PID is sent unchanged.
  if (!m_bRecordsHavePid) arPacket.push_back(kNciPrefix);
  arPacket.insert(arPacket.end(), record.data.begin(), record.data.end());
  return ChunkedTxRx(*context.Connector(), arPacket.data(), static_cast<uint32_t>(arPacket.size()), arReply.data(),
                     static_cast<uint32_t>(arReply.size()), chunking, strError, &context);
}

bool CCustom37410B3DownloadAssistant::SendRecordForReply(CDownloadContext& context, const MemoryBlock& record,
                                                         const std::vector<uint8_t>& arReply, int32_t nLimitMs,
                                                         std::string& strError) {
  // An empty reply is passed as a null pointer with length 0, so the record is only sent. nLimitMs
  // is cast to unsigned as it is.
  return SendCommandAndWaitForCompletion(
      context.Connector(), record.data.data(), record.Size(), arReply.empty() ? nullptr : arReply.data(),
      static_cast<uint32_t>(arReply.size()), static_cast<uint32_t>(nLimitMs), strError, &context);
}

void CCustom37410B3DownloadAssistant::PauseBeforeSignature(CDownloadContext& context) const {
  // Zero or negative values skip the pause and its message.
  if (m_settings.nTimeoutBeforeSignatureMs <= 0) return;
  context.LogMessage("Pausing before signature step");
  SleepMilliseconds(static_cast<uint32_t>(m_settings.nTimeoutBeforeSignatureMs));
}

void CCustom37410B3DownloadAssistant::CountRecordSent(CDownloadContext& context, const MemoryBlock& record,
                                                      const char* pszMessage) {
  // Adds the record's size to the config bytes written, which progress is measured by.
  context.AddConfigBytesWritten(record.Size());
  context.LogMessage(pszMessage);
}

void CCustom37410B3DownloadAssistant::ReportFailure(CDownloadContext& context, std::string& strError,
                                                    const std::string& strWords) {
  // The words are appended, so a failed exchange's own text comes first, and the combined text is
  // what gets logged and returned.
  strError += strWords;
  context.LogError(strError);
}
