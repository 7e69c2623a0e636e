/*
 * Turns a failed open of a serial port into a message that says what to do next. For a busy port
 * it names the holding processes, found two ways: by scanning each process's fd folder under the
 * proc root for a descriptor on the same device, and by the pid in a UUCP lock file, kept only
 * while that process still exists. Both searches fill one set, so a process found twice is listed
 * once, in pid order. PortHolderRoots supplies the proc root and the lock folder, so other trees
 * can be searched.
 */
#include "platform/posix/serial_open_cause.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <system_error>

namespace {

// UUCP lock files: LCK.. and the device's base name, holding the process id as text (or, from
// old programs, as a binary int).
const std::string kLockFilePrefix = "LCK..";
// At most one byte less than this is read.
constexpr size_t kMaxLockFileBytes = 64;
// A process id has at most this many digits; longer names under /proc are no process.
constexpr size_t kMaxPidDigits = 10;

const char* const kListHint = "`ferrowind -LISTPORTS` or `rolkan list_ports` lists the serial ports there are";
const char* const kPermissionHint =
    "add the user to the dialout group (uucp on some systems) and log in again, or install a udev rule like "
    "docs/udev/60-ferrowind.rules";

std::string ErrnoText(int nError) { return std::error_code(nError, std::generic_category()).message(); }

bool IsPid(const std::string& strName) {
  // Only all-digit names of 1 to 10 characters pass, so ".", ".." and "self" are skipped.
  if (strName.empty() || strName.size() > kMaxPidDigits) return false;
  for (char c : strName) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  // A device node may have several names (by-id links, a second node): the device number decides.
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string ProcessName(const std::string& strProc, const std::string& strPid) {
  std::ifstream comm(strProc + "/" + strPid + "/comm");
  std::string strName;
  // A process that is gone or unreadable leaves strName empty.
  std::getline(comm, strName);
  return strName.empty() ? "name unknown" : strName;
}

bool HoldsFile(const std::string& strFdDir, const struct stat& target) {
  DIR* pDir = opendir(strFdDir.c_str());
  if (pDir == nullptr) return false;  // gone, or another user's
  bool bHolds = false;
  while (const dirent* pEntry = readdir(pDir)) {
    struct stat link {};
    // stat follows each fd link to the open file itself, so the link's own name does not matter.
    if (IsPid(pEntry->d_name) && stat((strFdDir + "/" + pEntry->d_name).c_str(), &link) == 0 &&
        SameFile(link, target)) {
      bHolds = true;
      break;
    }
  }
  closedir(pDir);
  return bHolds;
}

void AddHoldersFromProc(const std::string& strPath, const PortHolderRoots& roots, std::set<long>& pids) {
  struct stat target {};
  // A path that cannot be stat'ed gives nothing to compare against, so no holders are added.
  if (stat(strPath.c_str(), &target) != 0) return;
  DIR* pDir = opendir(roots.strProc.c_str());
  if (pDir == nullptr) return;
  while (const dirent* pEntry = readdir(pDir)) {
    const std::string strPid = pEntry->d_name;
    // Processes whose fd folder cannot be opened count as not holding the port.
    if (IsPid(strPid) && HoldsFile(roots.strProc + "/" + strPid + "/fd", target)) {
      pids.insert(std::stol(strPid));
    }
  }
  closedir(pDir);
}

// The pid a lock file names, or 0. Text form: blanks, digits, a line feed.
long LockFilePid(const std::string& strLockFile) {
  std::ifstream file(strLockFile, std::ios::binary);
  char arBytes[kMaxLockFileBytes] = {};
  file.read(arBytes, sizeof arBytes - 1);
  const size_t nRead = static_cast<size_t>(file.gcount());
  std::string strText(arBytes, nRead);
  // Example: "   4321\n" skips the blanks, takes "4321" up to the line feed and returns 4321.
  const size_t nFirst = strText.find_first_not_of(" \t");
  if (nFirst != std::string::npos) {
    const size_t nEnd = strText.find_first_not_of("0123456789", nFirst);
    const std::string strDigits = strText.substr(nFirst, nEnd == std::string::npos ? std::string::npos : nEnd - nFirst);
    // With no digit after the blanks strDigits is empty and IsPid refuses it.
    if (IsPid(strDigits)) return std::stol(strDigits);
  }
  // Only a file of exactly sizeof(int) bytes is read as a binary pid, in host byte order; zero or
  // negative gives 0.
  if (nRead == sizeof(int)) {
    int nBinary = 0;
    std::memcpy(&nBinary, arBytes, sizeof nBinary);
    return nBinary > 0 ? nBinary : 0;
  }
  return 0;
}

void AddHolderFromLockFile(const std::string& strPath, const PortHolderRoots& roots, std::set<long>& pids) {
  const size_t nSlash = strPath.rfind('/');
  // The lock name uses only the base name: /dev/ttyUSB0 looks for LCK..ttyUSB0 in strLockDir.
  const std::string strBase = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
  const long nPid = LockFilePid(roots.strLockDir + "/" + kLockFilePrefix + strBase);
  struct stat process {};
  // A stale lock file names a process that is gone: it holds nothing.
  if (nPid > 0 && stat((roots.strProc + "/" + std::to_string(nPid)).c_str(), &process) == 0) {
    pids.insert(nPid);
  }
}

}  // namespace

std::string PortHolders(const std::string& strPath, const PortHolderRoots& roots) {
  std::set<long> pids;
  AddHoldersFromProc(strPath, roots, pids);
  AddHolderFromLockFile(strPath, roots, pids);
  std::string strHolders;
  // The set yields pids in ascending order without repeats.
  for (long nPid : pids) {
    const std::string strPid = std::to_string(nPid);
    if (!strHolders.empty()) strHolders += ", ";
    strHolders += "process " + strPid + " (" + ProcessName(roots.strProc, strPid) + ")";
  }
  return strHolders;
}

std::string OpenFailureCause(const std::string& strPath, int nError, const PortHolderRoots& roots) {
  const std::string strHead = "Cannot open " + strPath + ": ";
  switch (nError) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      // The name or the hardware behind it is absent, so the hint points to listing the ports.
      return strHead + "no such device; " + kListHint;
    case EACCES:
    case EPERM:
      return strHead + "permission denied; " + kPermissionHint;
    case EBUSY:
    // Only these busy errors start the holder search, which reads every process under the proc
    // root.
    case EWOULDBLOCK: {
      const std::string strHolders = PortHolders(strPath, roots);
      return strHead + "the port is busy, held by another program" +
             (strHolders.empty() ? std::string(" (none found that this user may see)") : ": " + strHolders);
    }
    default:
      return strHead + ErrnoText(nError);
  }
}

std::string NotASerialPortCause(const std::string& strPath, int nError) {
  // ENOTTY or EINVAL when reading line settings means the file opened but is no terminal.
  if (nError == ENOTTY || nError == EINVAL) {
    return strPath + " is not a serial port (it has no terminal line settings)";
  }
  return "Cannot read the line settings of " + strPath + ": " + ErrnoText(nError);
}
