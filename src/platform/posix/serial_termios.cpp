/*
 * Turns the connection's numeric line settings into a raw-mode termios. ParityFlags and
 * StopBitFlags translate the codes, and MapLineSettings validates everything before editing a
 * copy, which it writes back only on success. A rate in kStandardRates is set with cfsetispeed and
 * cfsetospeed; any other rate leaves bCustomRate true for the caller to set.
 */
#include "platform/posix/serial_termios.h"

namespace {

struct StandardRate {
  uint32_t nRate;
  speed_t nCode;
};

// Rates the classic interface names; any other goes through termios2.
constexpr StandardRate kStandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

constexpr uint32_t kMinByteSize = 5;
constexpr uint32_t kMaxByteSize = 8;
// Indexed by nByteSize - kMinByteSize, so 8 data bits gives index 3, CS8.
constexpr tcflag_t kByteSizeFlags[] = {CS5, CS6, CS7, CS8};

// The values are the codes SerialLineSettings uses for nParity and nStopBits.
enum ParityCode : uint32_t { kNone = 0, kOdd = 1, kEven = 2, kMark = 3, kSpace = 4 };
enum StopBitsCode : uint32_t { kOne = 0, kOneAndHalf = 1, kTwo = 2 };

bool ParityFlags(uint32_t nParity, tcflag_t& flags) {
  switch (nParity) {
    case kNone:
      flags = 0;
      return true;
    case kOdd:
      flags = PARENB | PARODD;
      return true;
    case kEven:
      flags = PARENB;
      return true;
    // With CMSPAR the parity bit is fixed: PARODD selects mark (1), its absence space (0).
    case kMark:
      flags = PARENB | CMSPAR | PARODD;
      return true;
    case kSpace:
      flags = PARENB | CMSPAR;
      return true;
    default:
      return false;
  }
}

bool StopBitFlags(uint32_t nStopBits, tcflag_t& flags) {
  switch (nStopBits) {
    case kOne:
      flags = 0;
      return true;
    case kOneAndHalf:  // a terminal knows one or two; two is the nearer safe choice
    case kTwo:
      flags = CSTOPB;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool MapLineSettings(const SerialLineSettings& settings, termios& t, bool& bCustomRate) {
  tcflag_t parity = 0;
  tcflag_t stopBits = 0;
  // Every value is checked before t is copied, so a rejected call leaves t unchanged; the range
  // check also keeps the kByteSizeFlags index within 0..3.
  if (settings.nBaudRate == 0 || settings.nByteSize < kMinByteSize || settings.nByteSize > kMaxByteSize ||
      !ParityFlags(settings.nParity, parity) || !StopBitFlags(settings.nStopBits, stopBits)) {
    return false;
  }
  termios n = t;
  // Raw input has no break handling, stripping, CR/NL translation or software flow control; IXON
  // and IXOFF return below only when asked for.
  n.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  n.c_oflag &= ~OPOST;
  n.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  n.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  // CLOCAL: the carrier line means nothing to this link and must not hang it up.
  n.c_cflag |= CREAD | CLOCAL | kByteSizeFlags[settings.nByteSize - kMinByteSize] | parity | stopBits;
  if (settings.UsesHardwareHandshake()) {
    n.c_cflag |= CRTSCTS;
  }
  if (settings.bXonXoffOutput) {
    n.c_iflag |= IXON;
  }
  if (settings.bXonXoffInput) {
    n.c_iflag |= IXOFF;
  }
  n.c_cc[VSTART] = static_cast<cc_t>(settings.nXonChar);
  n.c_cc[VSTOP] = static_cast<cc_t>(settings.nXoffChar);
  // A read returns as soon as one byte is there, with no inter-byte timer.
  n.c_cc[VMIN] = 1;
  n.c_cc[VTIME] = 0;

  // Custom until a table entry matches: 250000 has no entry, so bCustomRate stays true and the
  // speed fields stay as they were.
  bCustomRate = true;
  for (const StandardRate& rate : kStandardRates) {
    if (rate.nRate == settings.nBaudRate) {
      cfsetispeed(&n, rate.nCode);
      cfsetospeed(&n, rate.nCode);
      bCustomRate = false;
    }
  }
  t = n;
  return true;
}
