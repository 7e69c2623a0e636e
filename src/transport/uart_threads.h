// The two threads of a UART connection. Both end when the port's stop signal is raised, and on
// their own when the device goes away.
#pragma once

#include <cstdint>

#include "platform/serial_port.h"
#include "transport/uart_transport_data.h"

// Moves received bytes from the port into the receive ring and hands them to the callback (in the
// pieces set by the port turns), whenever no caller has the read turn. Ends on stop, on a
// vanished or failed port, or on a receive overflow; then releases every receive waiter.
void RunUartReader(CSerialPort& port, CUARTTransportData& data);

// Waits for the writer signal, then, holding the write turn, sends everything queued in the
// transmit ring; waits for the driver to drain what was written and records it as drained. Ends
// on stop or on a write the port refuses; then releases every transmit-complete waiter.
void RunUartWriter(CSerialPort& port, CUARTTransportData& data);
