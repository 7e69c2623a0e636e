// The spool: run records that could not reach the station database wait in a local file, one
// JSON line each, until a later run (or `ferrowind-station spool send`) moves them in. The
// file and its lock file are readable by the station's user and group only.
#pragma once

#include <cstddef>
#include <string>

#include "station/run_record.h"
#include "station/station_store.h"

class CRecordSpool {
 public:
  explicit CRecordSpool(std::string strPath);

  const std::string& Path() const { return m_strPath; }

  // Adds the record at the end. "" or the cause.
  std::string Append(const RunRecord& record);

  // Moves every spooled record into the store in one transaction, then empties the spool; on
  // any failure the spool stays as it was. A record the store has already is not stored twice,
  // so a send cut short between the two steps does no harm. Lines that cannot be read as a
  // record are not dropped: they move to "<spool>.unreadable" and nUnreadable counts them.
  // Appends and sends of other processes wait meanwhile.
  std::string Send(CStationStore& store, size_t& nSent, size_t& nUnreadable);

  // Records waiting (lines in the file); 0 when there is none.
  size_t CountWaiting() const;

 private:
  std::string m_strPath;
};
