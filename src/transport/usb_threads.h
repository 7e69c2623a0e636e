// The two receive threads of a USB connection: each reads one incoming pipe of the device into
// the shared receive ring.
#pragma once

#include <cstdint>

#include "platform/usb_device.h"
#include "transport/usb_transport_data.h"

// Bytes asked for by each read: the event reader's and the ACL data reader's.
constexpr uint32_t kUsbEventRequestSize = 800;
constexpr uint32_t kUsbAclRequestSize = 1600;
// Each read waits at most this long, so a stop is seen within it.
constexpr uint32_t kUsbReadTimeoutMs = 100;

// Reads the pipe in requests of nRequestSize bytes and stores what comes under the receive lock
// until the stop signal, or until the device is gone (then receive waiters are released). A read
// that fails otherwise is tried again after a pause. Reports its end to the transport data.
void RunUsbReader(CUsbDevice& device, CUSBTransportData& data, UsbInPipe ePipe, uint32_t nRequestSize);
