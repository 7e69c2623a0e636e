/*
 * Prepares and runs the B3 secure patch download. PrepareDownload checks the job's files, reads
 * the secure patch settings, loads the single NCD config file as the job's image and may disable
 * secure mode. ExecuteDownload then clears the chip's receive queue and sends that image's records
 * in file order through DownloadPatches and SendPatchSet. Each record goes out as a patch or a
 * signature record, chunked, with or without a reply, as the settings read during preparation
 * decide, so preparation must come first. The first failure is appended to the shared strError,
 * logged as an error, and ends the loop.
 */
#include "ferrowind/custom_b3_assistant.h"

#include <cstdio>
#include <fstream>

#include "ferrowind/chip_downloader.h"
#include "ferrowind/exchanges.h"
#include "ferrowind/nci_chunked_transfer.h"
#include "formats/error_text.h"
#include "formats/memory_block_collection.h"
#include "formats/ncd_file.h"
#include "platform/clock.h"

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
// The mask picks out bit 0 alone: a header byte of 0x03 means the records have no PID bytes, and
// 0x02 means they do.
constexpr uint8_t kNcdRfuNoPid = 0x01;
// A record's own header with the PID byte: PID, two NCI header bytes, length.
constexpr uint8_t kNciPrefix = 0x10;

// Whether the records of the NCD file (already loaded, so its header is whole) carry the PID
// byte; a file that cannot be read again counts as the usual layout, with PID bytes.
bool NcdRecordsCarryPid(const std::string& strPath) {
  // Reads one header byte from a fresh stream; a file too short to hold it fails the seek or the
  // read and keeps the default answer.
  std::ifstream file(strPath, std::ios::binary);
  char cRfu = 0;
  if (!file.seekg(kNcdRfuOffset) || !file.get(cRfu)) return true;
  // For example, a byte of 0x02 has bit 0 clear and gives true; 0x01 gives false.
  return (static_cast<uint8_t>(cRfu) & kNcdRfuNoPid) == 0;
}

// For example, this gives "SET_SECURE_MODE_CMD (DISABLE) failed".
std::string FailedText(const char* pszWhat) { return std::string(pszWhat) + " failed"; }

// Waits, without sending, for the bytes; a message longer than the exchange's receive buffer is
// waited for with the larger buffer of the read exchange.
bool WaitForBytes(CSerialConnector* pConnector, const std::vector<uint8_t>& arBytes, uint32_t nLimitMs,
                  std::string& strError, CMessageLogSink* pSink) {
  // The null command of length 0 makes each exchange only listen; the expected bytes serve as the
  // reply to match.
  const uint32_t nCount = static_cast<uint32_t>(arBytes.size());
  if (nCount <= kExchangeRxBufferSize) {
    return SendCommandAndWaitForCompletion(pConnector, nullptr, 0, arBytes.data(), nCount, nLimitMs, strError, pSink);
  }
  // The read exchange gets a copy of the expected bytes as its buffer, with each of its three
  // sizes set to the whole message length.
  std::vector<uint8_t> arReply = arBytes;
  return SendCommandAndReadReply(pConnector, nullptr, 0, arReply.data(), nCount, nCount, nCount, nLimitMs, strError,
                                 pSink);
}

}  // namespace

// The return value and strError carry the same text on every path, so a caller may use either one.
std::string CCustom37410B3DownloadAssistant::PrepareDownload(std::string& strError, CChipDownloader& downloader) {
  strError = CheckJobFiles();
  if (!strError.empty()) return strError;
  CSerialConnector* pConnector = downloader.Connector();
  if (pConnector == nullptr) return strError = kNoConnectorText;
  // NCI packets go on the wire exactly as built, without the HCI command indicator.
  pConnector->DeleteTransmitPrefix();

  std::string strSuccessMessageError;
  // The settings are looked up by name among the job's parameters. They are read before the
  // secure-mode step, which tests bEnableSecure and builds its packets with bPlainFraming.
  m_settings = ReadSecurePatchSettings(
      [this](const std::string& strName) { return m_job.FindParameter(strName); }, strSuccessMessageError);
  if (!strSuccessMessageError.empty()) {
    // Reported, but the download goes on without waiting for a success message.
    downloader.LogMessage(strSuccessMessageError);
    downloader.LogError(strSuccessMessageError);
  }
  // The secure-mode command goes out only after the patch set has loaded, so a file that fails to
  // load leaves the chip untouched.
  strError = LoadPatchSet(downloader);
  if (strError.empty()) strError = SetSecureMode(downloader);
  return strError;
}

std::string CCustom37410B3DownloadAssistant::CheckJobFiles() const {
  const CDownloadSourceSet& sources = m_job.sources;
  // Runs before anything is sent: zero config files and two config files both fail this first
  // check.
  if (sources.configFiles.size() != 1) return "Must load exactly one config file.";
  if (!sources.minidriverFiles.empty()) return std::string("Cannot load minidrivers in ") + kSecurePatchModeName + " mode.";
  if (!sources.firmwareFiles.empty()) return std::string("Cannot load firmware in ") + kSecurePatchModeName + " mode.";
  return "";
}

std::string CCustom37410B3DownloadAssistant::LoadPatchSet(CChipDownloader& downloader) {
  // front() is safe here only because CheckJobFiles has already confirmed exactly one config file.
  const std::string& strPath = m_job.sources.configFiles.front();
  CMemoryBlockCollection image(kConfigTag, kConfigDescription, strPath);
  m_nSignatureRecordCount = 0;
  // LoadNcdFile fills the image and counts its signature records into m_nSignatureRecordCount,
  // which SignatureRecordCount later reports.
  std::string strError = LoadNcdFile(image, strPath, m_nSignatureRecordCount);
  if (!strError.empty()) return strError;
  if (m_nSignatureRecordCount == 0) {
    // A header without records is a patch set that yields nothing; say so before the fixed text.
    const std::string strDetail = image.BlockCount() == 0 ? "Config file holds no data -- " + strPath : "";
    return WithDetailLine(strDetail, "No signature records found!");
  }
  // The layout is read once here, so TransferChunked does not need to reopen the file for every
  // record.
  m_bRecordsHavePid = NcdRecordsCarryPid(strPath);
  // Counted before the move, because image is handed to the job and must not be read after that.
  const size_t nRecords = image.BlockCount();
  m_job.AddImage(std::move(image));
  // 96 bytes fit the fixed words plus a size_t of up to 20 digits.
  char arText[96];
  std::snprintf(arText, sizeof(arText), "A total of %zu NCD records will be loaded...", nRecords);
  downloader.LogMessage(arText);
  return "";
}

std::string CCustom37410B3DownloadAssistant::SetSecureMode(CChipDownloader& downloader) {
  // When the settings enable secure mode, nothing is sent; the disable command is the only
  // secure-mode command this code ever sends.
  if (m_settings.bEnableSecure) return "";
  downloader.LogMessage(std::string("Issuing ") + kSecureModeDisable);
  const std::vector<uint8_t> arCommand = Packet(SecurePatchPacket::kSetSecureModeDisable);
  const std::vector<uint8_t> arReply = Packet(SecurePatchPacket::kSetSecureModeResponse);
  std::string strError;
  // Waits up to one second for the exact response packet, with the downloader as the log sink.
  if (SendCommandAndWaitForCompletion(downloader.Connector(), arCommand.data(), static_cast<uint32_t>(arCommand.size()),
                                      arReply.data(), static_cast<uint32_t>(arReply.size()), kSecureModeLimitMs,
                                      strError, &downloader)) {
    downloader.LogMessage(std::string(kSecureModeDisable) + " succeeded");
    // After a successful exchange, its strError is returned as the step's result.
    return strError;
  }
  // On failure this fixed text replaces whatever the exchange put in strError.
  const std::string strFailed = FailedText(kSecureModeDisable);
  downloader.LogMessage(strFailed);
  downloader.LogError(strFailed);
  return strFailed;
}

std::string CCustom37410B3DownloadAssistant::ExecuteDownload(CChipDownloader& downloader) {
  downloader.LogToFile("Entered ExecuteDownload");
  CSerialConnector* pConnector = downloader.Connector();
  // Stale bytes in the receive queue would be read as replies, so the queue is cleared before
  // anything is sent. A missing connector fails the same way, without a clearing attempt.
  std::string strError = pConnector == nullptr ? kNoConnectorText : ClearRxFifo(*pConnector, &downloader);
  if (!strError.empty()) {
    // Reported, so that the state leaves the active range and the runner ends with the text.
    downloader.LogError(strError);
    return strError;
  }
  downloader.SetState(kStateReadyToDownload);
  // The one-config-file rule is checked again at send time. With any other count nothing is sent,
  // and the error is logged.
  if (m_job.sources.configFiles.size() == 1) {
    DownloadPatches(strError, downloader);
  } else {
    strError = std::string("Must have exactly one config file to load in ") + kSecurePatchModeName + " mode";
    downloader.LogError(strError);
  }
  // The reset step runs only after an error-free transfer, and the completed state is set only
  // when strError is still empty after both steps.
  if (strError.empty()) PerformReset(strError, downloader);
  if (strError.empty()) downloader.SetState(kStateCompleted);
  return strError;
}

std::string CCustom37410B3DownloadAssistant::PerformReset(std::string& strError, CChipDownloader& downloader) {
  // Clears strError and returns it empty, so this step cannot fail.
  downloader.LogToFile("Entered PerformReset (nothing done here)");
  strError.clear();
  return strError;
}

const CMemoryBlockCollection* CCustom37410B3DownloadAssistant::PatchSet() const {
  // Image 0 is the one LoadPatchSet added. When the job holds no image, the result is null and
  // SendPatchSet reports it.
  return m_job.ImageCount() == 0 ? nullptr : &m_job.Image(0);
}

std::string CCustom37410B3DownloadAssistant::DownloadPatches(std::string& strError, CChipDownloader& downloader) {
  downloader.LogToFile("Entered 37410B3 DownloadPatches");
  // strError is cleared because SendPatchSet's loop stops on any text; leftover text would stop it
  // before the first record.
  strError.clear();
  return SendPatchSet(downloader, strError);
}

std::string CCustom37410B3DownloadAssistant::SendPatchSet(CChipDownloader& downloader, std::string& strError) const {
  const CMemoryBlockCollection* pPatchSet = PatchSet();
  if (pPatchSet == nullptr) {
    ReportFailure(downloader, strError, "No patch set was loaded");
    return strError;
  }
  for (const MemoryBlock& record : pPatchSet->Blocks()) {
    // Tested before each record, so the loop stops right after the first record that sets
    // strError, and no later record is sent.
    if (!strError.empty()) break;
    // Records are sent by kind, not by position, so a signature record in the middle of the file
    // is sent as a signature record.
    if (IsNcdSignatureRecord(record)) {
      SendSignatureRecord(downloader, record, strError);
    } else {
      SendPatchRecord(downloader, record, strError);
    }
  }
  return strError;
}

void CCustom37410B3DownloadAssistant::SendPatchRecord(CChipDownloader& downloader, const MemoryBlock& record,
                                                      std::string& strError) const {
  bool bSent = false;
  // Chunking, when its payload size is above zero, takes precedence over both reply modes.
  if (m_settings.nChunkedPayloadSize > 0) {
    bSent = TransferChunked(downloader, record, SecurePatchPacket::kPatchResponse, strError);
  } else if (m_settings.nTxPatchWithoutResponseAndWaitMs < 0) {
    bSent = SendRecordForReply(downloader, record, Packet(SecurePatchPacket::kPatchResponse),
                               m_settings.nMaxWaitForPatchRecMs, strError);
  } else {
    // A wait setting of zero or more sends the record with no reply expected and a zero limit,
    // then paces it. For example, 50 pauses 50 ms, while 0, 1000 or anything larger does not
    // pause.
    bSent = SendRecordForReply(downloader, record, {}, 0, strError);
    const int32_t nWaitMs = m_settings.nTxPatchWithoutResponseAndWaitMs;
    if (nWaitMs > 0 && nWaitMs < kNoReplyPauseBelowMs) SleepMilliseconds(static_cast<uint32_t>(nWaitMs));
  }
  // Both the exchange's result and strError must be clean; a true result that comes with error
  // text still counts as a failure.
  if (bSent && strError.empty()) {
    CountRecordSent(downloader, record, "Patch record successfully sent");
  } else {
    // The words start with a space because they follow the exchange's own error text in strError.
    ReportFailure(downloader, strError, " patch record transmission failed");
  }
}

void CCustom37410B3DownloadAssistant::SendSignatureRecord(CChipDownloader& downloader, const MemoryBlock& record,
                                                          std::string& strError) const {
  // The pause comes before every signature record, whatever the transfer mode.
  PauseBeforeSignature(downloader);
  bool bSent = false;
  if (m_settings.nChunkedPayloadSize > 0) {
    bSent = TransferChunked(downloader, record, SecurePatchPacket::kSignatureResponse, strError);
  } else if (m_settings.HasSuccessMessage()) {
    // The success message stands for the chip's answer.
    bSent = SendRecordForReply(downloader, record, {}, 0, strError);
  } else {
    bSent = SendRecordForReply(downloader, record, Packet(SecurePatchPacket::kSignatureResponse),
                               m_settings.nMaxWaitForSignatureMs, strError);
  }
  if (!bSent || !strError.empty()) {
    ReportFailure(downloader, strError, "Signature record transmission failed");
    return;
  }
  // The record is counted as written before the settle pause. The pause lasts nTimeOutAfterPatchMs
  // milliseconds.
  CountRecordSent(downloader, record, "Signature record successfully sent");
  downloader.LogMessage("Pausing after completing the patch set and verifying signature");
  SleepMilliseconds(static_cast<uint32_t>(m_settings.nTimeOutAfterPatchMs));
  // The success message is awaited only after the pause, so its own limit starts counting then; a
  // missing message fails the record through ReportFailure.
  if (m_settings.HasSuccessMessage()) AwaitSuccessMessage(downloader, strError);
}

void CCustom37410B3DownloadAssistant::AwaitSuccessMessage(CChipDownloader& downloader, std::string& strError) const {
  downloader.LogMessage("Will wait for a custom success message " + m_settings.strSuccessMessage);
  // Listens only, sending nothing, for the exact message bytes, for up to
  // nSuccessMessageMaxWaitMs.
  const bool bReceived = WaitForBytes(downloader.Connector(), m_settings.arSuccessMessage,
                                      static_cast<uint32_t>(m_settings.nSuccessMessageMaxWaitMs), strError, &downloader);
  if (!bReceived || !strError.empty()) {
    ReportFailure(downloader, strError,
                  "  Failed to receive the expected custom success message " + m_settings.strSuccessMessage);
  }
}

bool CCustom37410B3DownloadAssistant::TransferChunked(CChipDownloader& downloader, const MemoryBlock& record,
                                                      SecurePatchPacket eReply, std::string& strError) const {
  // Copies the four chunk settings, converting each signed setting to unsigned.
  ChunkedTransferSettings chunking;
  chunking.nMaxPayloadSize = static_cast<uint32_t>(m_settings.nChunkedPayloadSize);
  chunking.nRxMaxTries = static_cast<uint32_t>(m_settings.nChunkedRxMaxTries);
  chunking.nTxPauseMs = static_cast<uint32_t>(m_settings.nChunkedTxTimeoutMs);
  chunking.nRxPauseMs = static_cast<uint32_t>(m_settings.nChunkedRxTimeoutMs);
  const std::vector<uint8_t> arReply = Packet(eReply);
  // The chunks replace a 4-byte record header (PID included); a record without the PID byte
  // gets one in front, or its first payload byte, the record type, would be cut off.
  std::vector<uint8_t> arPacket;
  // For example, a 10-byte record without a PID byte goes out as an 11-byte packet that starts
  // with kNciPrefix. Records that have the PID byte go out unchanged.
  if (!m_bRecordsHavePid) arPacket.push_back(kNciPrefix);
  arPacket.insert(arPacket.end(), record.data.begin(), record.data.end());
  return ChunkedTxRx(*downloader.Connector(), arPacket.data(), static_cast<uint32_t>(arPacket.size()), arReply.data(),
                     static_cast<uint32_t>(arReply.size()), chunking, strError, &downloader);
}

bool CCustom37410B3DownloadAssistant::SendRecordForReply(CChipDownloader& downloader, const MemoryBlock& record,
                                                         const std::vector<uint8_t>& arReply, int32_t nLimitMs,
                                                         std::string& strError) {
  // An empty expected reply is passed as a null pointer with length 0, the form that the no-reply
  // modes use.
  return SendCommandAndWaitForCompletion(downloader.Connector(), record.data.data(), record.Size(),
                                         arReply.empty() ? nullptr : arReply.data(),
                                         static_cast<uint32_t>(arReply.size()), static_cast<uint32_t>(nLimitMs),
                                         strError, &downloader);
}

void CCustom37410B3DownloadAssistant::PauseBeforeSignature(CChipDownloader& downloader) const {
  // A value of zero or less skips both the pause and its log line.
  if (m_settings.nTimeoutBeforeSignatureMs <= 0) return;
  downloader.LogMessage("Pausing before signature step");
  SleepMilliseconds(static_cast<uint32_t>(m_settings.nTimeoutBeforeSignatureMs));
}

void CCustom37410B3DownloadAssistant::CountRecordSent(CChipDownloader& downloader, const MemoryBlock& record,
                                                      const char* pszMessage) {
  // The record's stored size is added, so the total never includes the PID byte that
  // TransferChunked may add.
  downloader.AddConfigBytesWritten(record.Size());
  downloader.LogMessage(pszMessage);
}

void CCustom37410B3DownloadAssistant::ReportFailure(CChipDownloader& downloader, std::string& strError,
                                                    const std::string& strWords) {
  // Appends rather than replaces, so the exchange's own error text stays in front of the words.
  strError += strWords;
  downloader.LogError(strError);
}
