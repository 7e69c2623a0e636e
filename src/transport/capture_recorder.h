// Turns what a connector sends and receives into btsnoop records: one record per packet, with the
// direction and kind flags its link type needs. Received UART bytes are cut into packets by their
// H4 framing; a USB controller's two pipes each carry packets of one kind without a type byte.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/usb_device.h"
#include "transport/btsnoop_writer.h"
#include "transport/h4_framer.h"

// A writer for the capture file strPath, shared by every connector of this process that names
// it: the first creates the file, later ones (after a reconnect by a new connector, say) add to
// it instead of wiping what came before. Null, after a report through the reporter (null: to
// standard error), when the file cannot be written or already holds another link type.
std::shared_ptr<CBtsnoopWriter> OpenSharedCaptureWriter(const std::string& strPath, BtsnoopDatalink eDatalink,
                                                        BtsnoopFailureReporter reporter = nullptr);

// Every member is safe from any thread.
class CCaptureRecorder {
 public:
  explicit CCaptureRecorder(std::shared_ptr<CBtsnoopWriter> pWriter);

  BtsnoopDatalink Datalink() const { return m_pWriter->Datalink(); }
  // One record of bytes as the connector was given them to send.
  void RecordSent(const uint8_t* pBytes, uint32_t nCount);
  // Received bytes of the UART stream, in order, in any chunks.
  void RecordReceivedStream(const uint8_t* pBytes, uint32_t nCount);
  // One read of a USB pipe, in order per pipe.
  void RecordReceivedFromPipe(UsbInPipe ePipe, const uint8_t* pBytes, uint32_t nCount);
  // Records what the framers hold: for when the stream ends or starts again.
  void Flush();

 private:
  void RecordReceived(HciPacketKind eKind, const uint8_t* pBytes, size_t nCount);

  std::shared_ptr<CBtsnoopWriter> m_pWriter;
  CH4Framer m_streamFramer;
  CH4Framer m_eventPipeFramer;
  CH4Framer m_aclPipeFramer;
};
