#include "platform/serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>

#include "platform/posix/serial_baud.h"
#include "platform/posix/serial_open_cause.h"
#include "platform/posix/serial_termios.h"

namespace {

const std::string kDevicePrefix = "/dev/";
const std::string kWin32DevicePrefix = "\\\\.\\";
// COMn counts from 1; the kernel's ttySn from 0.
const std::string kComPrefix = "COM";
const std::string kComDevice = "/dev/ttyS";
// Low real-time priority: enough to run ahead of normal threads, below the kernel's own.
constexpr int kWriterPriorityAboveMinimum = 1;

bool IsGoneError(int nError) { return nError == EIO || nError == ENXIO || nError == ENODEV || nError == EBADF; }

// A device without modem lines (a pseudo-terminal) answers this way.
bool IsNoModemLinesError(int nError) { return nError == ENOTTY || nError == EINVAL; }

SerialIoResult ClassifyError(int nError) {
  if (nError == EAGAIN || nError == EWOULDBLOCK || nError == EINTR) {
    return SerialIoResult::kWouldBlock;
  }
  return IsGoneError(nError) ? SerialIoResult::kGone : SerialIoResult::kFailed;
}

// COMn with n a decimal number >= 1, any case; nIndex receives n - 1.
bool ComPortIndex(const std::string& strName, unsigned long& nIndex) {
  if (strName.size() <= kComPrefix.size() || strName.size() > kComPrefix.size() + 9) {
    return false;
  }
  for (size_t i = 0; i < kComPrefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(strName[i])) != kComPrefix[i]) {
      return false;
    }
  }
  unsigned long nNumber = 0;
  for (size_t i = kComPrefix.size(); i < strName.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(strName[i]))) {
      return false;
    }
    nNumber = nNumber * 10 + static_cast<unsigned long>(strName[i] - '0');
  }
  if (nNumber == 0) {
    return false;
  }
  nIndex = nNumber - 1;
  return true;
}

int ModemBits(ModemLineChange dtr, ModemLineChange rts, ModemLineChange wanted) {
  return (dtr == wanted ? TIOCM_DTR : 0) | (rts == wanted ? TIOCM_RTS : 0);
}

}  // namespace

std::string SerialPortPath(const std::string& strPortName) {
  std::string strName = strPortName;
  if (strName.compare(0, kWin32DevicePrefix.size(), kWin32DevicePrefix) == 0) {
    strName.erase(0, kWin32DevicePrefix.size());
  }
  if (strName.empty()) {
    return "";
  }
  if (strName[0] == '/') {
    return strName;
  }
  unsigned long nIndex = 0;
  if (ComPortIndex(strName, nIndex)) {
    return kComDevice + std::to_string(nIndex);
  }
  return kDevicePrefix + strName;
}

void TryRaiseCurrentThreadPriority() {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO) + kWriterPriorityAboveMinimum;
  // Not permitted (no privilege, a container, a sanitizer): normal priority does the job too.
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

struct CSerialPort::Impl {
  int fd = -1;
  int stopFd = -1;  // eventfd polled beside the port
  std::string strPath;
  std::string strCause;  // why the last Open or ReadLineSettings failed
};

CSerialPort::CSerialPort() : m_pImpl(std::make_unique<Impl>()) {}

CSerialPort::~CSerialPort() { Close(); }

bool CSerialPort::Open(const std::string& strPortName) {
  Close();
  const std::string strPath = SerialPortPath(strPortName);
  m_pImpl->strPath = strPath;
  m_pImpl->strCause.clear();
  if (strPath.empty()) {
    m_pImpl->strCause = "No port was named";
    return false;
  }
  const int fd = open(strPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    m_pImpl->strCause = OpenFailureCause(strPath, errno);
    return false;
  }
  // The lock keeps out every cooperating opener, this process included; TIOCEXCL keeps out
  // later opens by processes that do not lock.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int nError = errno;
    close(fd);  // first, or the scan for holders would find this process
    m_pImpl->strCause = OpenFailureCause(strPath, nError);
    return false;
  }
  (void)ioctl(fd, TIOCEXCL);  // fails on a non-terminal, which ReadLineSettings reports
  const int stopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stopFd < 0) {
    m_pImpl->strCause = OpenFailureCause(strPath, errno);
    close(fd);
    return false;
  }
  m_pImpl->fd = fd;
  m_pImpl->stopFd = stopFd;
  return true;
}

std::string CSerialPort::FailureCause() const { return m_pImpl->strCause; }

bool CSerialPort::IsOpen() const { return m_pImpl->fd >= 0; }

void CSerialPort::Close() {
  if (m_pImpl->fd >= 0) {
    (void)ioctl(m_pImpl->fd, TIOCNXCL);
    close(m_pImpl->fd);
    m_pImpl->fd = -1;
  }
  if (m_pImpl->stopFd >= 0) {
    close(m_pImpl->stopFd);
    m_pImpl->stopFd = -1;
  }
}

bool CSerialPort::KeepOriginalTimeouts() { return IsOpen(); }

bool CSerialPort::ReadLineSettings() {
  termios t{};
  if (m_pImpl->fd < 0) {
    return false;
  }
  if (tcgetattr(m_pImpl->fd, &t) != 0) {
    m_pImpl->strCause = NotASerialPortCause(m_pImpl->strPath, errno);
    return false;
  }
  m_pImpl->strCause.clear();
  return true;
}

bool CSerialPort::ApplyLineSettings(const SerialLineSettings& settings) {
  termios t{};
  bool bCustomRate = false;
  if (m_pImpl->fd < 0 || tcgetattr(m_pImpl->fd, &t) != 0 || !MapLineSettings(settings, t, bCustomRate)) {
    return false;
  }
  if (tcsetattr(m_pImpl->fd, TCSANOW, &t) != 0) {
    return false;
  }
  return !bCustomRate || SetArbitraryBaudRate(m_pImpl->fd, settings.nBaudRate);
}

bool CSerialPort::ApplyTimeouts(const SerialLineSettings&) {
  // Raw mode already makes a read end with the bytes there; the driver sizes its own queues.
  return IsOpen();
}

bool CSerialPort::ChangeModemLines(ModemLineChange dtr, ModemLineChange rts) {
  const int nRaise = ModemBits(dtr, rts, ModemLineChange::kRaise);
  const int nLower = ModemBits(dtr, rts, ModemLineChange::kLower);
  if (nRaise == 0 && nLower == 0) {
    return true;
  }
  int nResult = 0;
  if (nRaise == 0 || nLower == 0) {
    int nBits = nRaise | nLower;
    nResult = ioctl(m_pImpl->fd, nRaise != 0 ? TIOCMBIS : TIOCMBIC, &nBits);
  } else {
    // One raised and one lowered: a single TIOCMSET so no moment shows a mix of old and new.
    int nBits = 0;
    nResult = ioctl(m_pImpl->fd, TIOCMGET, &nBits);
    if (nResult == 0) {
      nBits = (nBits | nRaise) & ~nLower;
      nResult = ioctl(m_pImpl->fd, TIOCMSET, &nBits);
    }
  }
  return nResult == 0 || IsNoModemLinesError(errno);
}

void CSerialPort::RequestLowLatency() {
  serial_struct serial{};
  // Drivers without this request (pseudo-terminals, some adapters) just keep their latency.
  if (ioctl(m_pImpl->fd, TIOCGSERIAL, &serial) == 0) {
    serial.flags |= ASYNC_LOW_LATENCY;
    (void)ioctl(m_pImpl->fd, TIOCSSERIAL, &serial);
  }
}

void CSerialPort::PurgeInput() { (void)tcflush(m_pImpl->fd, TCIFLUSH); }

void CSerialPort::PurgeOutput() { (void)tcflush(m_pImpl->fd, TCOFLUSH); }

SerialIoResult CSerialPort::Drain() {
  while (tcdrain(m_pImpl->fd) != 0) {
    if (errno != EINTR) {
      return IsGoneError(errno) ? SerialIoResult::kGone : SerialIoResult::kFailed;
    }
  }
  return SerialIoResult::kOk;
}

bool CSerialPort::IsGone() {
  termios t{};
  return m_pImpl->fd < 0 || (tcgetattr(m_pImpl->fd, &t) != 0 && IsGoneError(errno));
}

SerialIoResult CSerialPort::Read(uint8_t* pDest, size_t nMax, size_t& nCount) {
  nCount = 0;
  const ssize_t n = read(m_pImpl->fd, pDest, nMax);
  if (n > 0) {
    nCount = static_cast<size_t>(n);
    return SerialIoResult::kOk;
  }
  // A non-blocking terminal with nothing to read says EAGAIN; end of file means it hung up.
  return n == 0 ? SerialIoResult::kGone : ClassifyError(errno);
}

SerialIoResult CSerialPort::Write(const uint8_t* pBytes, size_t nCount, size_t& nWritten) {
  nWritten = 0;
  const ssize_t n = write(m_pImpl->fd, pBytes, nCount);
  if (n >= 0) {
    nWritten = static_cast<size_t>(n);
    return n > 0 ? SerialIoResult::kOk : SerialIoResult::kWouldBlock;
  }
  return ClassifyError(errno);
}

SerialIoResult CSerialPort::WaitReady(bool bForWrite, int nTimeoutMs) {
  pollfd fds[2] = {{m_pImpl->fd, static_cast<short>(bForWrite ? POLLOUT : POLLIN), 0}, {m_pImpl->stopFd, POLLIN, 0}};
  int nReady = 0;
  do {
    nReady = poll(fds, 2, nTimeoutMs);
  } while (nReady < 0 && errno == EINTR);
  if (nReady < 0) {
    return SerialIoResult::kFailed;
  }
  if (nReady == 0) {
    return SerialIoResult::kTimeout;
  }
  if (fds[1].revents != 0) {
    return SerialIoResult::kStopped;
  }
  // Readiness first: bytes that arrived before a hang-up are still read.
  if ((fds[0].revents & (POLLIN | POLLOUT)) != 0) {
    return SerialIoResult::kOk;
  }
  return SerialIoResult::kGone;  // POLLHUP, POLLERR or POLLNVAL alone
}

void CSerialPort::SignalStop() {
  const uint64_t nOne = 1;
  (void)!write(m_pImpl->stopFd, &nOne, sizeof nOne);
}

void CSerialPort::ClearStop() {
  uint64_t nValue = 0;
  (void)!read(m_pImpl->stopFd, &nValue, sizeof nValue);
}
