// The serial port on Win32: a COM device opened for overlapped I/O, with its read and write
// requests kept in flight by serial_overlapped_io.h, so that no call blocks except the waits.
#include "platform/serial_port.h"

#include <algorithm>

#include "platform/win32/serial_line_watch.h"
#include "platform/win32/serial_overlapped_io.h"
#include "platform/win32/windows_api.h"

namespace {

const std::string kDevicePrefix = "\\\\.\\";
// A read request ends this long after the last byte that came; it has no overall limit, so one
// stays in flight until bytes come.
constexpr DWORD kReadIntervalMs = 1;
// Longest stretch of a wait without a look at the line; the look clears any line error.
constexpr DWORD kLineSnapshotIntervalMs = 500;
constexpr BYTE kByteSizeMin = 5;
constexpr BYTE kByteSizeMax = 8;
constexpr uint32_t kParityCodeMax = SPACEPARITY;  // the codes are Win32's own
constexpr uint32_t kStopBitsCodeMax = TWOSTOPBITS;

// A device without modem lines (a pseudo-terminal behind a COM name) refuses the request itself.
bool IsNoModemLinesError(DWORD nError) {
  return nError == ERROR_NOT_SUPPORTED || nError == ERROR_INVALID_FUNCTION || nError == ERROR_CALL_NOT_IMPLEMENTED ||
         nError == ERROR_INVALID_PARAMETER;
}

}  // namespace

struct CSerialPort::Impl {
  HANDLE hPort = INVALID_HANDLE_VALUE;
  HANDLE hStop = nullptr;  // manual-reset: stays set until ClearStop
  COMMTIMEOUTS originalTimeouts{};
  bool bHaveOriginalTimeouts = false;
  CSerialReadAhead reads;
  CSerialWriteQueue writes;
  CSerialLineWatch line;
  std::string strPath;
  std::string strCause;  // why the last Open or ReadLineSettings failed
};

namespace {

std::string OpenFailureCause(const std::string& strPath, DWORD nError) {
  const std::string strHead = "Cannot open " + strPath + ": ";
  switch (nError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return strHead + "no such port; `ferrowind -LISTPORTS` or `rolkan list_ports` lists the ports there are";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return strHead + "the port is in use by another program, or access is denied";
    default:
      return strHead + SystemErrorText(nError);
  }
}

}  // namespace

std::string SerialPortPath(const std::string& strPortName) {
  if (strPortName.empty()) {
    return "";
  }
  return strPortName[0] == '\\' ? strPortName : kDevicePrefix + strPortName;
}

void TryRaiseCurrentThreadPriority() {
  // Without the privilege for the real-time class Windows gives the high class; either helps.
  (void)SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
  (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

CSerialPort::CSerialPort() : m_pImpl(std::make_unique<Impl>()) {}

CSerialPort::~CSerialPort() { Close(); }

bool CSerialPort::IsOpen() const { return m_pImpl->hPort != INVALID_HANDLE_VALUE; }

bool CSerialPort::Open(const std::string& strPortName) {
  Close();
  const std::string strPath = SerialPortPath(strPortName);
  Impl& impl = *m_pImpl;
  impl.strPath = strPath;
  impl.strCause.clear();
  if (strPath.empty() || !impl.reads.IsUsable()) {
    impl.strCause = strPath.empty() ? "No port was named" : "Cannot open " + strPath + ": out of resources";
    return false;
  }
  // No sharing: a port held by anyone else fails to open.
  const HANDLE hPort = CreateFileA(strPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (hPort == INVALID_HANDLE_VALUE) {
    impl.strCause = OpenFailureCause(strPath, GetLastError());
    return false;
  }
  impl.hPort = hPort;
  impl.hStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (impl.hStop == nullptr) {
    Close();
    return false;
  }
  return true;
}

void CSerialPort::Close() {
  Impl& impl = *m_pImpl;
  if (impl.hPort != INVALID_HANDLE_VALUE) {
    // The driver must be done with our buffers before they go: cancel what is still in flight.
    impl.line.Stop(impl.hPort);
    impl.reads.Cancel(impl.hPort);
    impl.reads.Discard();
    (void)impl.writes.Finish(impl.hPort, true);
    if (impl.bHaveOriginalTimeouts) {
      (void)SetCommTimeouts(impl.hPort, &impl.originalTimeouts);
      impl.bHaveOriginalTimeouts = false;
    }
    CloseHandle(impl.hPort);
    impl.hPort = INVALID_HANDLE_VALUE;
  }
  if (impl.hStop != nullptr) {
    CloseHandle(impl.hStop);
    impl.hStop = nullptr;
  }
}

bool CSerialPort::KeepOriginalTimeouts() {
  Impl& impl = *m_pImpl;
  impl.bHaveOriginalTimeouts = IsOpen() && GetCommTimeouts(impl.hPort, &impl.originalTimeouts) != FALSE;
  return impl.bHaveOriginalTimeouts;
}

bool CSerialPort::ReadLineSettings() {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!IsOpen()) {
    return false;
  }
  if (!GetCommState(m_pImpl->hPort, &dcb)) {
    m_pImpl->strCause = m_pImpl->strPath + " is not a serial port (" + SystemErrorText(GetLastError()) + ")";
    return false;
  }
  m_pImpl->strCause.clear();
  return true;
}

std::string CSerialPort::FailureCause() const { return m_pImpl->strCause; }

bool CSerialPort::ApplyLineSettings(const SerialLineSettings& settings) {
  if (!IsOpen() || settings.nBaudRate == 0 || settings.nByteSize < kByteSizeMin || settings.nByteSize > kByteSizeMax ||
      settings.nParity > kParityCodeMax || settings.nStopBits > kStopBitsCodeMax) {
    return false;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(m_pImpl->hPort, &dcb)) {
    return false;
  }
  dcb.BaudRate = settings.nBaudRate;
  dcb.ByteSize = static_cast<BYTE>(settings.nByteSize);
  dcb.Parity = static_cast<BYTE>(settings.nParity);
  dcb.StopBits = static_cast<BYTE>(settings.nStopBits);
  dcb.fBinary = TRUE;
  dcb.fParity = settings.nParity != NOPARITY;
  dcb.EvtChar = 0;
  dcb.fDtrControl = settings.nDtrControl;
  dcb.fRtsControl = settings.nRtsControl;
  dcb.fOutxCtsFlow = settings.bCtsFlow;
  dcb.fOutxDsrFlow = settings.bDsrFlow;
  dcb.fDsrSensitivity = settings.bDsrSensitivity;
  dcb.fOutX = settings.bXonXoffOutput;
  dcb.fInX = settings.bXonXoffInput;
  dcb.fTXContinueOnXoff = settings.bTxContinueOnXoff;
  dcb.XonChar = static_cast<char>(settings.nXonChar);
  dcb.XoffChar = static_cast<char>(settings.nXoffChar);
  dcb.XonLim = settings.nXonLimit;
  dcb.XoffLim = settings.nXoffLimit;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  // A line error must not halt all further I/O until someone clears it.
  dcb.fAbortOnError = FALSE;
  return SetCommState(m_pImpl->hPort, &dcb) != FALSE;
}

bool CSerialPort::ApplyTimeouts(const SerialLineSettings& settings) {
  if (!IsOpen()) {
    return false;
  }
  // A read ends once bytes came and the line fell quiet; writes have no time limit.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = kReadIntervalMs;
  if (!SetCommTimeouts(m_pImpl->hPort, &timeouts)) {
    return false;
  }
  (void)SetupComm(m_pImpl->hPort, settings.nInputQueueSize, settings.nOutputQueueSize);
  return true;
}

bool CSerialPort::ChangeModemLines(ModemLineChange dtr, ModemLineChange rts) {
  if (!IsOpen()) {
    return false;
  }
  const auto escape = [this](ModemLineChange change, DWORD nRaise, DWORD nLower) {
    if (change == ModemLineChange::kLeave) return true;
    return EscapeCommFunction(m_pImpl->hPort, change == ModemLineChange::kRaise ? nRaise : nLower) != FALSE ||
           IsNoModemLinesError(GetLastError());
  };
  if (dtr == ModemLineChange::kLeave || rts == ModemLineChange::kLeave) {
    return escape(dtr, SETDTR, CLRDTR) && escape(rts, SETRTS, CLRRTS);
  }
  // Both change: one SetCommState moves them at the same instant.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(m_pImpl->hPort, &dcb)) {
    return false;
  }
  dcb.fDtrControl = dtr == ModemLineChange::kRaise ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  dcb.fRtsControl = rts == ModemLineChange::kRaise ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  return SetCommState(m_pImpl->hPort, &dcb) != FALSE || IsNoModemLinesError(GetLastError());
}

void CSerialPort::RequestLowLatency() {
  // Nothing to ask: a Win32 serial driver completes a read as soon as bytes are there.
}

void CSerialPort::PurgeInput() {
  (void)PurgeComm(m_pImpl->hPort, PURGE_RXABORT | PURGE_RXCLEAR);
  m_pImpl->reads.Discard();
}

void CSerialPort::PurgeOutput() { (void)PurgeComm(m_pImpl->hPort, PURGE_TXABORT | PURGE_TXCLEAR); }

SerialIoResult CSerialPort::Drain() {
  // A write request ends once the driver has sent its bytes; a purge aborts them all.
  return IsOpen() ? m_pImpl->writes.Finish(m_pImpl->hPort, false) : SerialIoResult::kFailed;
}

bool CSerialPort::IsGone() {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!IsOpen()) {
    return true;
  }
  if (GetCommState(m_pImpl->hPort, &dcb)) {
    return false;
  }
  const DWORD nError = GetLastError();
  return nError == ERROR_INVALID_HANDLE || nError == ERROR_ACCESS_DENIED;
}

SerialIoResult CSerialPort::Read(uint8_t* pDest, size_t nMax, size_t& nCount) {
  nCount = 0;
  if (!IsOpen()) {
    return SerialIoResult::kFailed;
  }
  return m_pImpl->reads.Take(m_pImpl->hPort, pDest, nMax, nCount);
}

SerialIoResult CSerialPort::Write(const uint8_t* pBytes, size_t nCount, size_t& nWritten) {
  nWritten = 0;
  if (!IsOpen()) {
    return SerialIoResult::kFailed;
  }
  return m_pImpl->writes.Write(m_pImpl->hPort, pBytes, nCount, nWritten);
}

SerialIoResult CSerialPort::WaitReady(bool bForWrite, int nTimeoutMs) {
  if (!IsOpen()) {
    return SerialIoResult::kFailed;
  }
  Impl& impl = *m_pImpl;
  const DWORD nStart = GetTickCount();
  for (;;) {
    if (WaitForSingleObject(impl.hStop, 0) == WAIT_OBJECT_0) {
      return SerialIoResult::kStopped;
    }
    HANDLE hWake = nullptr;
    std::shared_ptr<CSerialWriteQueue::PendingWrite> pOldestWrite;  // keeps its event alive
    const SerialIoResult ready =
        bForWrite ? impl.writes.Poll(impl.hPort, pOldestWrite, hWake) : impl.reads.Poll(impl.hPort, hWake);
    if (ready != SerialIoResult::kWouldBlock) {
      return ready;
    }
    DWORD nWaitMs = kLineSnapshotIntervalMs;
    if (nTimeoutMs >= 0) {
      const DWORD nElapsed = GetTickCount() - nStart;
      if (nElapsed >= static_cast<DWORD>(nTimeoutMs)) {
        return SerialIoResult::kTimeout;
      }
      nWaitMs = std::min(nWaitMs, static_cast<DWORD>(nTimeoutMs) - nElapsed);
    }
    // Whoever waits for bytes also keeps the line watched; the read's event is looked at first.
    const HANDLE hLine = bForWrite ? nullptr : impl.line.Arm(impl.hPort);
    const HANDLE arWait[3] = {impl.hStop, hWake, hLine};
    const DWORD nResult = WaitForMultipleObjects(hLine != nullptr ? 3 : 2, arWait, FALSE, nWaitMs);
    if (nResult == WAIT_OBJECT_0) {
      return SerialIoResult::kStopped;
    }
    if (nResult == WAIT_OBJECT_0 + 2) {
      impl.line.Collect(impl.hPort);
    } else if (nResult == WAIT_TIMEOUT) {
      // A quiet stretch: the look at the line clears any line error that may hold it up.
      impl.line.Refresh(impl.hPort);
    }
    // Otherwise a request ended: the next pass looks at what it brought.
  }
}

void CSerialPort::SignalStop() {
  if (m_pImpl->hStop != nullptr) SetEvent(m_pImpl->hStop);
}

void CSerialPort::ClearStop() {
  if (m_pImpl->hStop != nullptr) ResetEvent(m_pImpl->hStop);
}
