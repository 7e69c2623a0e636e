/*
 * Keeps run records in a local file, one JSON line each. Append and Send both take the
 * "<spool>.lock" file before touching the spool, so appends and sends of different processes run
 * one after another. Send reads every line, hands the readable records to the store in one call,
 * moves the unreadable lines to "<spool>.unreadable", and only then removes the spool.
 * CountWaiting reads without the lock.
 */
#include "station/record_spool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/file_append.h"
#include "platform/file_lock.h"
#include "platform/private_file.h"
#include "station/run_record_json.h"

namespace {

// Reads the whole spool; a missing file is an empty spool.
std::string ReadSpool(const std::string& strPath, std::vector<std::string>& arLines) {
  arLines.clear();
  std::ifstream file(strPath, std::ios::binary);
  if (!file) {
    // A file that is not there is an empty spool, not an error.
    if (errno == ENOENT) return "";
    return "Cannot read " + strPath + ": " + std::strerror(errno);
  }
  std::string strLine;
  while (std::getline(file, strLine)) {
    // Carriage returns of CRLF lines are dropped and blank lines skipped, so neither counts as a
    // record or as an unreadable line.
    if (!strLine.empty() && strLine.back() == '\r') strLine.pop_back();
    if (!strLine.empty()) arLines.push_back(strLine);
  }
  if (file.bad()) return "Cannot read " + strPath;
  return "";
}

std::string AppendPrivately(const std::string& strPath, const std::string& strText) {
  // The file is created through CreatePrivateFileIfMissing before the first append, so the append
  // finds it already in place.
  std::string strError = CreatePrivateFileIfMissing(strPath);
  if (strError.empty()) strError = AppendToFileInOnePiece(strPath, strText);
  return strError;
}

}  // namespace

CRecordSpool::CRecordSpool(std::string strPath) : m_strPath(std::move(strPath)) {}

std::string CRecordSpool::Append(const RunRecord& record) {
  CFileLock lock;
  std::string strError = lock.Acquire(m_strPath + ".lock");
  if (strError.empty()) strError = AppendPrivately(m_strPath, RunRecordToJson(record) + "\n");
  return strError.empty() ? "" : "Cannot keep the run record in the spool: " + strError;
}

std::string CRecordSpool::Send(CStationStore& store, size_t& nSent, size_t& nUnreadable) {
  nSent = 0;
  nUnreadable = 0;
  // Held from reading to emptying: a record appended meanwhile would be emptied unsent.
  CFileLock lock;
  std::string strError = lock.Acquire(m_strPath + ".lock");
  std::vector<std::string> arLines;
  if (strError.empty()) strError = ReadSpool(m_strPath, arLines);
  if (!strError.empty()) return "Cannot send the spooled records: " + strError;
  if (arLines.empty()) return "";

  std::vector<RunRecord> arRecords;
  std::string strUnreadable;
  for (const std::string& strLine : arLines) {
    RunRecord record;
    if (RunRecordFromJson(strLine, record).empty()) {
      arRecords.push_back(std::move(record));
    } else {
      strUnreadable += strLine + "\n";
      ++nUnreadable;
    }
  }
  // Store first, then the unreadable lines, then the removal: a failure at any step leaves the
  // spool file in place, and the next send takes the whole lot again.
  strError = store.InsertRecords(arRecords);
  if (strError.empty() && !strUnreadable.empty()) strError = AppendPrivately(m_strPath + ".unreadable", strUnreadable);
  if (strError.empty() && std::remove(m_strPath.c_str()) != 0) {
    strError = "Cannot empty " + m_strPath + ": " + std::strerror(errno);
  }
  if (!strError.empty()) {
    // A failed send reports nothing moved: nSent is still 0 and the unreadable count goes back to
    // 0.
    nUnreadable = 0;
    return "Cannot send the spooled records: " + strError;
  }
  nSent = arRecords.size();
  return "";
}

size_t CRecordSpool::CountWaiting() const {
  std::vector<std::string> arLines;
  // Read errors are ignored here, so an unreadable spool counts as 0; the count is of non-blank
  // lines.
  ReadSpool(m_strPath, arLines);
  return arLines.size();
}
