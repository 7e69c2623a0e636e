#include "transport/usb_threads.h"

#include <algorithm>
#include <vector>

#include "platform/serial_port.h"

namespace {

// Pause after a failed read: a device that fails every request at once must not spin a core.
constexpr uint32_t kRetryPauseMs = 50;

}  // namespace

void RunUsbReader(CUsbDevice& device, CUSBTransportData& data, UsbInPipe ePipe, uint32_t nRequestSize,
                  const UsbReadObserver& observer) {
  // A stop-and-wait protocol waits on every reply: the reader must run as soon as bytes arrive.
  TryRaiseCurrentThreadPriority();
  std::vector<uint8_t> buffer(nRequestSize);
  bool bGone = false;
  while (!bGone && !data.IsStopping()) {
    size_t nCount = 0;
    const UsbIoResult result = device.Read(ePipe, buffer.data(), buffer.size(), nCount, kUsbReadTimeoutMs);
    if (nCount > 0) {
      const uint32_t nRead = static_cast<uint32_t>(std::min(nCount, buffer.size()));
      if (observer) observer(ePipe, buffer.data(), nRead);
      // Dropped when the other reader held the lock too long; nothing else can be done with it.
      data.StoreUnderReceiveLock(buffer.data(), nRead);
    }
    bGone = result == UsbIoResult::kGone;
    if (result == UsbIoResult::kFailed) {
      data.WaitForStop(kRetryPauseMs);
    }
  }
  data.ReaderEnded(bGone);
}
