#include "ferrowind/cli/log_file_name.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/new_file.h"

namespace {

constexpr char kTimeStampMarker[] = "TIMESTAMP";
constexpr size_t kTimeStampMarkerLength = sizeof(kTimeStampMarker) - 1;
// Room for the widest text the format can give from the 16- and 8-bit fields, with its NUL.
constexpr size_t kStampCapacity = 40;
constexpr char kPathSeparators[] = "/\\";

std::string CreateCause(const std::string& strPath, int nErrno) {
  return "Cannot create " + strPath + ": " + std::strerror(nErrno);
}

// Opens for appending, which keeps what the file holds, and closes again; 0 or the errno of the
// failed open.
int TouchFile(const std::string& strPath) {
  errno = 0;
  std::FILE* pFile = std::fopen(strPath.c_str(), "a");
  if (pFile == nullptr) {
    return errno != 0 ? errno : EIO;
  }
  std::fclose(pFile);
  return 0;
}

}  // namespace

std::string ExpandLogFileName(const std::string& strName, const TimeStamp& now) {
  const size_t nMarker = strName.find(kTimeStampMarker);
  if (nMarker == std::string::npos) {
    return strName;
  }
  char szStamp[kStampCapacity];
  std::snprintf(szStamp, sizeof(szStamp), "%4d-%02d-%02d_%02d%02d%02d", now.year, now.month, now.day, now.hour,
                now.minute, now.second);
  std::string strResult = strName;
  strResult.replace(nMarker, kTimeStampMarkerLength, szStamp);
  return strResult;
}

bool HasTimeStampMarker(const std::string& strName) { return strName.find(kTimeStampMarker) != std::string::npos; }

std::string NumberedLogFileName(const std::string& strName, unsigned nNumber) {
  const size_t nSeparator = strName.find_last_of(kPathSeparators);
  const size_t nBaseStart = nSeparator == std::string::npos ? 0 : nSeparator + 1;
  size_t nDot = strName.rfind('.');
  // A dot in a folder name, or one that opens a hidden file's name, is no extension.
  if (nDot == std::string::npos || nDot <= nBaseStart) {
    nDot = strName.size();
  }
  return strName.substr(0, nDot) + "-" + std::to_string(nNumber) + strName.substr(nDot);
}

std::string CreateLogFile(const std::string& strName, bool bOwnFile, std::string& strCreated) {
  if (!bOwnFile) {
    const int nErrno = TouchFile(strName);
    if (nErrno != 0) {
      return CreateCause(strName, nErrno);
    }
    strCreated = strName;
    return "";
  }
  // Made exclusively: a name taken, even by a run that made it a moment ago, moves on to the next.
  std::string strCause;
  for (unsigned nNumber = 1; nNumber <= kMaxNumberedLogFiles + 1; ++nNumber) {
    const std::string strCandidate = nNumber == 1 ? strName : NumberedLogFileName(strName, nNumber);
    switch (CreateNewFile(strCandidate, strCause)) {
      case NewFileResult::kCreated:
        strCreated = strCandidate;
        return "";
      case NewFileResult::kFailed:
        return strCause;
      case NewFileResult::kExists:
        break;
    }
  }
  return CreateCause(NumberedLogFileName(strName, kMaxNumberedLogFiles + 1), EEXIST);
}
