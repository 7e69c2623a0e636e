// The line of a Win32 serial port, watched as far as its driver allows: a comm-event wait kept
// in flight beside the read (CTS, DSR, carrier, break, line error, ring) and a snapshot of the
// modem lines and line errors, refreshed on every quiet stretch. The refresh (ClearCommError)
// also clears a line error that has stopped the port's I/O. A driver that cannot watch the line
// (a pseudo-terminal under a compatibility layer answers "not supported") is still read and
// written: only the watching stops.
#pragma once

#include <mutex>

#include "platform/win32/windows_api.h"

class CSerialLineWatch {
 public:
  static constexpr DWORD kEventMask = EV_CTS | EV_DSR | EV_RLSD | EV_BREAK | EV_ERR | EV_RING;

  CSerialLineWatch();
  ~CSerialLineWatch();
  CSerialLineWatch(const CSerialLineWatch&) = delete;
  CSerialLineWatch& operator=(const CSerialLineWatch&) = delete;

  // The event to wait on beside the read: set when the comm-event wait in flight ends (one is
  // issued when none is). Null while the line is not watched. The first call sets the event
  // mask and takes the first snapshot.
  HANDLE Arm(HANDLE hPort);
  // After the event was set: keeps the comm event that came.
  void Collect(HANDLE hPort);
  // A quiet stretch: reads the modem lines and clears and keeps the line errors.
  void Refresh(HANDLE hPort);
  // Cancels the wait in flight, waits until the driver is done with it, and starts over for
  // the next port.
  void Stop(HANDLE hPort);

 private:
  // With m_mutex held.
  void RefreshLocked(HANDLE hPort);

  std::mutex m_mutex;
  OVERLAPPED m_overlapped{};
  bool m_bMaskSet = false;
  bool m_bWatching = true;
  bool m_bPending = false;
  DWORD m_nEvent = 0;  // written by the driver while a wait is in flight
  // The snapshot, for a debugger: nothing in the tools acts on the line's state.
  DWORD m_nLastEvent = 0;
  DWORD m_nModemStatus = 0;
  DWORD m_nLineErrors = 0;
  COMSTAT m_status{};
};
