// The two receive threads of a USB connection: each reads one incoming pipe of the device into
// the shared receive ring.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/usb_device.h"
#include "transport/usb_transport_data.h"

// Bytes asked for by each read: the event reader's and the ACL data reader's.
constexpr uint32_t kUsbEventRequestSize = 800;
constexpr uint32_t kUsbAclRequestSize = 1600;
// Each read waits at most this long, so a stop is seen within it.
constexpr uint32_t kUsbReadTimeoutMs = 100;

// Told the bytes of every read of a pipe, on its reader thread, before they are stored (so before
// any caller can see them). A capture uses it to know which pipe each packet came from.
using UsbReadObserver = std::function<void(UsbInPipe ePipe, const uint8_t* pBytes, uint32_t nCount)>;

// Reads the pipe in requests of nRequestSize bytes and stores what comes under the receive lock
// until the stop signal, or until the device is gone (then receive waiters are released). A read
// that fails otherwise is tried again after a pause. Reports its end to the transport data. The
// observer (may be empty) is told every read.
void RunUsbReader(CUsbDevice& device, CUSBTransportData& data, UsbInPipe ePipe, uint32_t nRequestSize,
                  const UsbReadObserver& observer = nullptr);
