// An exclusive lock between processes, held on a lock file, for work on a shared file that
// must not interleave (appending to and emptying the record spool).
#pragma once

#include <cstdint>
#include <string>

class CFileLock {
 public:
  CFileLock() = default;
  ~CFileLock();
  CFileLock(const CFileLock&) = delete;
  CFileLock& operator=(const CFileLock&) = delete;

  // Creates the lock file when missing (owner and group only) and waits until this process
  // holds it alone; the wait blocks in the system, and every holder keeps it only for one short
  // piece of work. Returns "" or the cause ("Cannot lock <path>: <system error>").
  std::string Acquire(const std::string& strPath);
  // Gives the lock up; also done by the destructor.
  void Release();

 private:
  intptr_t m_nHandle = -1;
};
