// Why a serial port would not open, in the user's words: the OS reason and what to do about it.
#pragma once

#include <string>

// Roots of the process table and of the lock-file folder; tests point them at fake trees.
struct PortHolderRoots {
  std::string strProc = "/proc";
  std::string strLockDir = "/var/lock";
};

// The cause line for an open of strPath that failed with nError (an errno value): no such device
// (with where the ports are listed), permission denied (with the dialout group and the udev
// rule), busy (with the holders found), or the OS text.
std::string OpenFailureCause(const std::string& strPath, int nError, const PortHolderRoots& roots = {});

// The programs that hold strPath open or locked: "process 1234 (minicom)", several joined by
// ", "; empty when none is found (another user's processes may be hidden from us).
std::string PortHolders(const std::string& strPath, const PortHolderRoots& roots = {});

// The cause line for a device whose terminal line settings cannot be read (nError from tcgetattr).
std::string NotASerialPortCause(const std::string& strPath, int nError);
