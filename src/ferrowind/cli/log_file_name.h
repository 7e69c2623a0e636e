// The log file name the operator asks for with LOGTO or LOGTOX, and the making of that file.
#pragma once

#include <string>

#include "formats/time_stamp.h"

// The name with its first "TIMESTAMP" (case-sensitive) replaced by the time as
// "YYYY-MM-DD_hhmmss"; a name without the marker is returned unchanged.
std::string ExpandLogFileName(const std::string& strName, const TimeStamp& now);

// True when the name asks for the time stamp, so each run wants a file of its own.
bool HasTimeStampMarker(const std::string& strName);

// The name with "-<nNumber>" before the extension of its last path component ("run.log" gives
// "run-2.log"), or at its end when that component has no extension.
std::string NumberedLogFileName(const std::string& strName, unsigned nNumber);

// Numbered names tried after the name itself before giving up.
constexpr unsigned kMaxNumberedLogFiles = 999;

// Makes the log file before the run writes to it, so that a file that cannot be made is known
// with its cause. With bOwnFile the file must be new: it is created exclusively under the name,
// or under the first numbered name that does not exist yet, so runs in the same second never
// share (or empty) one log. Otherwise an existing file is opened and kept as it is (the log
// writer empties it later). Sets strCreated to the name made and returns "", or returns
// "Cannot create <path>: <system error>" with strCreated untouched.
std::string CreateLogFile(const std::string& strName, bool bOwnFile, std::string& strCreated);
