// Filling an exchange's receive buffer from the connector.
#pragma once

#include <cstdint>
#include <string>

#include "transport/serial_connector.h"

// Reads waiting bytes (never waits) into pBuffer behind the nCount held, at most up to
// nCapacity, and adds their number to nCount. Returns the connector's error text; "Rx buffer
// full!" when nothing fits.
std::string ReadIntoRxBuffer(CSerialConnector& connector, uint8_t* pBuffer, uint32_t nCapacity, uint32_t& nCount);
