// A pseudo-terminal for the virtual chip: the master is ours, the slave path is the host's port.
#pragma once

#include <cstdint>
#include <string>

class CPseudoTerminal {
 public:
  CPseudoTerminal() = default;
  CPseudoTerminal(const CPseudoTerminal&) = delete;
  CPseudoTerminal& operator=(const CPseudoTerminal&) = delete;
  ~CPseudoTerminal() { Close(); }

  // Opens a new pty in raw mode at nRate. Returns an error text (empty on success).
  std::string Open(uint32_t nRate);
  // Closes both ends: a host holding the slave sees a hangup, as when a device is unplugged.
  void Close();

  // Bytes written to the master that the host has not read yet (0 when unknown).
  size_t UnreadByHost() const;

  bool IsOpen() const { return m_nMasterFd >= 0; }
  int MasterFd() const { return m_nMasterFd; }  // non-blocking
  const std::string& SlavePath() const { return m_strSlavePath; }

 private:
  int m_nMasterFd = -1;
  int m_nSlaveFd = -1;
  std::string m_strSlavePath;
};
