// A serial port opened exclusively by name, its line settings and modem lines, non-blocking
// reads and writes, and a wait that a stop signal from another thread ends at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Control modes of the DTR and RTS lines, in the codes of the connection parameters.
enum SerialLineControl : uint32_t { kLineDisable = 0, kLineEnable = 1, kLineHandshake = 2 };

// Line settings in the codes of the connection parameters.
struct SerialLineSettings {
  uint32_t nBaudRate = 115200;  // any rate the driver takes
  uint32_t nByteSize = 8;       // 5 to 8 data bits
  uint32_t nParity = 0;         // 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint32_t nStopBits = 0;       // 0 one, 1 one and a half (driven as two), 2 two
  bool bXonXoffOutput = false;  // output paused by the XOFF character
  bool bXonXoffInput = false;   // XOFF sent when the input queue fills
  uint8_t nXonChar = 0x11;
  uint8_t nXoffChar = 0x13;
  // The settings as a Win32 driver takes them; a terminal has no counterpart for most and
  // follows UsesHardwareHandshake instead.
  uint32_t nDtrControl = kLineEnable;  // disable, enable or handshake
  uint32_t nRtsControl = kLineEnable;  // those, or 3: toggle
  bool bCtsFlow = true;                // output held while CTS is low
  bool bDsrFlow = false;               // output held while DSR is low
  bool bDsrSensitivity = false;        // input dropped while DSR is low
  bool bTxContinueOnXoff = false;      // sending goes on after an XOFF was sent
  uint16_t nXonLimit = 0;              // input queue bytes below which XON is sent
  uint16_t nXoffLimit = 0;             // free input queue bytes below which XOFF is sent
  uint32_t nInputQueueSize = 12288;    // driver queue sizes asked for, not checked
  uint32_t nOutputQueueSize = 4096;

  // A terminal has one RTS/CTS handshake for both directions: on when either side asks for it.
  bool UsesHardwareHandshake() const { return bCtsFlow || nRtsControl == kLineHandshake; }
};

enum class ModemLineChange { kLeave, kRaise, kLower };

enum class SerialIoResult {
  kOk,          // done, or ready for the operation waited for
  kWouldBlock,  // nothing to read / no room to write now
  kTimeout,     // the wait's deadline passed
  kStopped,     // SignalStop was called
  kGone,        // the device vanished or hung up (EIO, ENXIO, ENODEV, EBADF, end of file)
  kFailed,      // any other failure
};

// Maps a PORT value to a device path. POSIX: a name beginning with "/" is used as given; a
// leading "\\.\" is dropped; COMn (any case, n >= 1) becomes /dev/ttyS(n-1); any other name is
// taken under /dev/. Win32: a name beginning with a backslash is used as given; any other gets
// "\\.\" in front (COM12 becomes \\.\COM12). Empty for an empty name.
std::string SerialPortPath(const std::string& strPortName);

// Raises the calling thread to real-time scheduling where permitted; silently stays otherwise.
void TryRaiseCurrentThreadPriority();

// One open port. Read, Write, WaitReady and Drain may run on different threads at the same time;
// SignalStop from any thread; the rest belongs to the owner's thread while no other call runs.
class CSerialPort {
 public:
  CSerialPort();
  ~CSerialPort();  // closes
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // Opens read/write, without becoming the controlling terminal, non-blocking and exclusive (a
  // port held by anyone else fails). Closes a port still open first. False on any failure.
  bool Open(const std::string& strPortName);
  bool IsOpen() const;
  // Why the last Open or ReadLineSettings failed, as one line for the user (the OS reason and,
  // where it helps, what to do or who holds the port); empty after a success.
  std::string FailureCause() const;
  // Lowers nothing and flushes nothing: just gives the device back.
  void Close();

  // Keeps the port's own read and write time limits, to be given back at Close (Win32); a
  // terminal has none apart from its line settings. False when they cannot be read.
  bool KeepOriginalTimeouts();
  // True when the current line settings can be read, i.e. the device is a terminal.
  bool ReadLineSettings();
  // Raw mode with the given settings; false when the driver refuses them or a value is invalid.
  bool ApplyLineSettings(const SerialLineSettings& settings);
  // Sets the time limits under which a read ends as soon as bytes came and writes have no limit,
  // and asks for the settings' driver queue sizes. False when the time limits are refused.
  bool ApplyTimeouts(const SerialLineSettings& settings);
  // Changes DTR and RTS together (one request when both change). True also for a device without
  // modem lines (a pseudo-terminal); false only when a real line could not be set.
  bool ChangeModemLines(ModemLineChange dtr, ModemLineChange rts);
  // Asks the driver to hand received bytes on at once rather than after its latency timer.
  void RequestLowLatency();
  // Discards what the driver holds: received bytes not yet read, or output not yet sent.
  void PurgeInput();
  void PurgeOutput();
  // Blocks until the driver has sent everything written so far (PurgeOutput ends it early).
  SerialIoResult Drain();
  // True when the device vanished: the line settings cannot be read for one of the gone reasons.
  bool IsGone();

  // Non-blocking; kOk with nCount > 0, kWouldBlock, kGone or kFailed.
  SerialIoResult Read(uint8_t* pDest, size_t nMax, size_t& nCount);
  SerialIoResult Write(const uint8_t* pBytes, size_t nCount, size_t& nWritten);
  // Waits until the port is readable (or writable with bForWrite), SignalStop was called, the
  // device hung up, or nTimeoutMs passed (negative: no limit). Consumes no stop signal.
  SerialIoResult WaitReady(bool bForWrite, int nTimeoutMs);
  // The stop signal stays until ClearStop.
  void SignalStop();
  void ClearStop();

 private:
  struct Impl;  // the platform's handles
  std::unique_ptr<Impl> m_pImpl;
};
