// Makes and connects the connector that a connection parameter text asks for.
#pragma once

#include <memory>
#include <string>

#include "transport/serial_connector.h"

// The text names the transport by its PORT setting (compared without regard to case): COMn, a
// device path beginning with "/" or a tty name make a UART connector; USBn a USB connector
// (which wins when both appear). Returns the connected connector, or null with the error text:
// empty for a null or empty text, "Failed to recognize the connection transport", the parameter
// parser's error, or the connect message. The callback and its context go to Connect. A BTSNOOP
// setting records every packet in that btsnoop file (capture_connector.h).
std::unique_ptr<CSerialConnector> CreateConnector(const char* pszParameters, std::string& strError,
                                                  ReceiveCallback pCallback, void* pContext);
