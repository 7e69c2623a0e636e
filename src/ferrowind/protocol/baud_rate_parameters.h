// The connection settings of a baud-rate change: the rate in effect, and the settings text that
// reconnects the host at another rate with everything else kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class CCommunicationParameters;
class CSerialConnector;

// BAUDRATE of the connector's parameters read as an unsigned number (decimal, "0x" or "0b");
// nothing when the connector is missing or not connected, or the setting is absent or no number.
std::optional<uint32_t> CurrentBaudRate(const CSerialConnector* pConnector);

// The settings as "NAME=value" lines with BAUDRATE replaced by the rate in decimal. Values are
// kept whole, blanks included (a TXPREFIXBYTES list must survive the change).
std::string ConnectionTextAtRate(const CCommunicationParameters& parameters, uint32_t nRate);

// Autodetection's picture of the settings: "NAME=value" and two blanks for every setting except
// BAUDRATE, in the settings' order.
std::string ConnectionTextWithoutRate(const CCommunicationParameters& parameters);
