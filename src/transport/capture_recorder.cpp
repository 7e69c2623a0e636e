/*
 * Keeps a process-wide map from capture path to a weak writer and its link type. Connectors that
 * name the same file share one writer while any of them holds it, and a later connector reopens
 * the file in append mode. CCaptureRecorder flags each sent packet itself. Received bytes pass
 * through three H4 framers: one reads type bytes from the UART stream, and two have fixed kinds
 * for the USB event and ACL pipes. Each framer hands whole packets or unframed runs to
 * RecordReceived.
 */
#include "transport/capture_recorder.h"

#include <map>
#include <mutex>

namespace {

// The capture files this process has begun, by path, with the writer while one is in use.
struct CaptureFileEntry {
  // Weak, so the map does not keep the file open after the last recorder lets the writer go.
  std::weak_ptr<CBtsnoopWriter> pWriter;
  // Outlives the writer, so a later open of the same path is still checked against the file's link
  // type.
  BtsnoopDatalink eDatalink;
};

std::mutex g_captureFilesMutex;
std::map<std::string, CaptureFileEntry> g_captureFiles;

constexpr uint8_t kH4Command = static_cast<uint8_t>(HciPacketKind::kCommand);

}  // namespace

std::shared_ptr<CBtsnoopWriter> OpenSharedCaptureWriter(const std::string& strPath, BtsnoopDatalink eDatalink,
                                                        BtsnoopFailureReporter reporter) {
  if (!reporter) reporter = ReportCaptureFailureToStandardError;
  std::lock_guard<std::mutex> lock(g_captureFilesMutex);
  const auto it = g_captureFiles.find(strPath);
  if (it != g_captureFiles.end() && it->second.eDatalink != eDatalink) {
    // One file holds one link type: records of the other would be decoded as garbage.
    reporter("btsnoop capture to " + strPath + " not started: the file holds a capture of another link type");
    return nullptr;
  }
  if (it != g_captureFiles.end()) {
    // lock() returns null once every holder has released the writer; a new one is then opened
    // below.
    if (std::shared_ptr<CBtsnoopWriter> pShared = it->second.pWriter.lock()) return pShared;
  }
  auto pWriter = std::make_shared<CBtsnoopWriter>(nullptr, reporter);
  // The path was captured before, so the file already has its header and the new writer appends
  // behind it.
  const bool bBegunBefore = it != g_captureFiles.end();
  if (!pWriter->Open(strPath, eDatalink, bBegunBefore)) return nullptr;
  // Replaces the expired entry; a failed Open above leaves the map unchanged.
  g_captureFiles[strPath] = CaptureFileEntry{pWriter, eDatalink};
  return pWriter;
}

// Each framer's callback captures this, so framed packets go out through this recorder's writer.
CCaptureRecorder::CCaptureRecorder(std::shared_ptr<CBtsnoopWriter> pWriter)
    : m_pWriter(std::move(pWriter)),
      m_streamFramer(
          [this](HciPacketKind eKind, const uint8_t* pBytes, size_t nCount) { RecordReceived(eKind, pBytes, nCount); }),
      m_eventPipeFramer(
          [this](HciPacketKind eKind, const uint8_t* pBytes, size_t nCount) { RecordReceived(eKind, pBytes, nCount); },
          HciPacketKind::kEvent),
      m_aclPipeFramer(
          [this](HciPacketKind eKind, const uint8_t* pBytes, size_t nCount) { RecordReceived(eKind, pBytes, nCount); },
          HciPacketKind::kAclData) {}

void CCaptureRecorder::RecordSent(const uint8_t* pBytes, uint32_t nCount) {
  // Empty packets are skipped, which also keeps the pBytes[0] read below valid.
  if (pBytes == nullptr || nCount == 0) return;
  // USB sends only commands; on a UART the packet's own type byte says what it is.
  const bool bCommand = Datalink() == BtsnoopDatalink::kHciUnencapsulated || pBytes[0] == kH4Command;
  m_pWriter->WritePacket(pBytes, nCount, bCommand ? kBtsnoopFlagCommandOrEvent : 0);
}

void CCaptureRecorder::RecordReceivedStream(const uint8_t* pBytes, uint32_t nCount) {
  m_streamFramer.Feed(pBytes, nCount);
}

void CCaptureRecorder::RecordReceivedFromPipe(UsbInPipe ePipe, const uint8_t* pBytes, uint32_t nCount) {
  // Any pipe value outside these two cases returns without recording.
  switch (ePipe) {
    case UsbInPipe::kEvents:
      m_eventPipeFramer.Feed(pBytes, nCount);
      return;
    case UsbInPipe::kAclData:
      m_aclPipeFramer.Feed(pBytes, nCount);
      return;
  }
}

// Held partial packets come out as unframed records, so nothing waits across a restart of the
// stream.
void CCaptureRecorder::Flush() {
  m_streamFramer.Flush();
  m_eventPipeFramer.Flush();
  m_aclPipeFramer.Flush();
}

void CCaptureRecorder::RecordReceived(HciPacketKind eKind, const uint8_t* pBytes, size_t nCount) {
  // A received event gets 0x1 | 0x2 = 0x3; received ACL data gets just 0x1.
  uint32_t nFlags = kBtsnoopFlagReceived;
  switch (eKind) {
    case HciPacketKind::kCommand:
    case HciPacketKind::kEvent:
      nFlags |= kBtsnoopFlagCommandOrEvent;
      break;
    case HciPacketKind::kAclData:
    case HciPacketKind::kScoData:
    // Unframed runs are recorded as received data with no command or event flag.
    case HciPacketKind::kUnframed:
      break;
  }
  m_pWriter->WritePacket(pBytes, static_cast<uint32_t>(nCount), nFlags);
}
