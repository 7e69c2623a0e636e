/*
 * Builds a SerialLineSettings from the connection parameters, one field per parameter, with a
 * default wherever a parameter is absent. Flags keep only their lowest bit and the two
 * line-control values keep their low two bits. Flow limits are clamped to 16 bits. Queue sizes
 * fall back to their default unless they are positive.
 */
#include "transport/uart_line_settings.h"

#include <cstdint>

namespace {

constexpr int32_t kDefaultBaudRate = 115200;
constexpr int32_t kDefaultByteSize = 8;
constexpr uint8_t kDefaultXonChar = 0x11;
constexpr uint8_t kDefaultXoffChar = 0x13;
constexpr int32_t kDefaultInputQueueSize = 12288;
constexpr int32_t kDefaultOutputQueueSize = 4096;
constexpr int32_t kLineControlMask = 3;
constexpr int32_t kMaxFlowLimit = 0xFFFF;

// Only bit 0 counts, so a value of 2 gives false and 3 gives true.
bool Flag(const CCommunicationParameters& parameters, const char* pszName, int32_t nDefault) {
  return (parameters.GetIntParameter(pszName, nDefault) & 1) != 0;
}

// The flow-control limits are 16-bit counts: anything outside is taken as the nearest end.
uint16_t FlowLimit(const CCommunicationParameters& parameters, const char* pszName) {
  const int32_t n = parameters.GetIntParameter(pszName, 0);
  // Clamped rather than truncated: XONLIM=70000 gives 65535, and -1 gives 0.
  return static_cast<uint16_t>(n < 0 ? 0 : (n > kMaxFlowLimit ? kMaxFlowLimit : n));
}

// Zero or a negative size falls back to the default, so READBUFSIZE=-5 gives 12288.
uint32_t QueueSize(const CCommunicationParameters& parameters, const char* pszName, int32_t nDefault) {
  const int32_t n = parameters.GetIntParameter(pszName, nDefault);
  return static_cast<uint32_t>(n > 0 ? n : nDefault);
}

}  // namespace

SerialLineSettings LineSettingsFrom(const CCommunicationParameters& parameters) {
  SerialLineSettings settings;
  const int32_t nBaudRate = parameters.GetIntParameter("BAUDRATE", kDefaultBaudRate);
  // A zero or negative value becomes 0 instead of wrapping to a huge unsigned rate.
  settings.nBaudRate = nBaudRate > 0 ? static_cast<uint32_t>(nBaudRate) : 0;
  settings.nByteSize = static_cast<uint32_t>(parameters.GetIntParameter("BYTESIZE", kDefaultByteSize));
  settings.nParity = static_cast<uint32_t>(parameters.GetIntParameter("PARITY", 0));
  settings.nStopBits = static_cast<uint32_t>(parameters.GetIntParameter("STOPBITS", 0));
  // Masked to two bits, so DTR=5 gives 1.
  settings.nDtrControl = static_cast<uint32_t>(parameters.GetIntParameter("DTR", kLineEnable) & kLineControlMask);
  settings.nRtsControl = static_cast<uint32_t>(parameters.GetIntParameter("RTS", kLineEnable) & kLineControlMask);
  settings.bCtsFlow = Flag(parameters, "CTS", 1);
  settings.bDsrFlow = Flag(parameters, "DSR", 0);
  settings.bDsrSensitivity = Flag(parameters, "DSRSENSITIVITY", 0);
  settings.bXonXoffOutput = Flag(parameters, "FLOWOUTX", 0);
  settings.bXonXoffInput = Flag(parameters, "FLOWINX", 0);
  settings.bTxContinueOnXoff = Flag(parameters, "FLOWTXCONTINUEXOFF", 0);
  // Only the low byte is kept, so XONCHAR=0x111 gives 0x11.
  settings.nXonChar = static_cast<uint8_t>(parameters.GetIntParameter("XONCHAR", kDefaultXonChar));
  settings.nXoffChar = static_cast<uint8_t>(parameters.GetIntParameter("XOFFCHAR", kDefaultXoffChar));
  settings.nXonLimit = FlowLimit(parameters, "XONLIM");
  settings.nXoffLimit = FlowLimit(parameters, "XOFFLIM");
  settings.nInputQueueSize = QueueSize(parameters, "READBUFSIZE", kDefaultInputQueueSize);
  settings.nOutputQueueSize = QueueSize(parameters, "WRITEBUFSIZE", kDefaultOutputQueueSize);
  return settings;
}
