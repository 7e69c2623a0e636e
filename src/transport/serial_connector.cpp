/*
 * The base connector's defaults: Reconnect refuses with a fixed text, and WaitForTransmitComplete
 * reports completion at once.
 */
#include "transport/serial_connector.h"

CSerialConnector::CSerialConnector() = default;

CSerialConnector::~CSerialConnector() = default;

std::string CSerialConnector::Reconnect(const char* /*pszNewParameters*/) {
  return "NOT IMPLEMENTED (may not be allowed for some transport/OS combination)";
}

bool CSerialConnector::WaitForTransmitComplete(uint32_t /*nMilliseconds*/) { return true; }
