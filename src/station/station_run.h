// What a program run asks of the station database: one address from the pool, its end state,
// and the run's record. Made for ferrowind and rolkan; one object per run, used from one
// thread.
#pragma once

#include <memory>
#include <string>

#include "station/record_spool.h"
#include "station/run_record.h"
#include "station/station_store.h"
#include "station/station_url.h"

class CStationRun {
 public:
  // Reads the database address and connects. "" or the error (never with a password). A run
  // that only records may go on after an error: its record then goes to the spool. A run that
  // needs a pool address must not start (ReserveAddress will refuse).
  std::string Open(const std::string& strUrl, const std::string& strSpoolPath);
  bool IsConnected() const { return m_pStore != nullptr; }

  // Takes the next free address for this run and marks it reserved; "" with strAddress as
  // 12 upper-case hexadecimal digits (what -BDADDR takes), or the reason there is none.
  std::string ReserveAddress(const std::string& strStation, const std::string& strPort, const std::string& strRunId,
                             std::string& strAddress);

  // Ends the reservation: used (the run succeeded), free (nothing was sent to the chip) or
  // spoiled (configuration bytes may be in the chip). When the database cannot be told, the
  // outcome travels with the run's record and is applied when the record arrives; the
  // address stays reserved (never reissued) until then. "" or the reason it was not told now.
  std::string FinishAddress(AddressState outcome);

  // Stores the run's record, after any records waiting in the spool; when the database cannot
  // take it, it goes to the spool for a later run. The reserved address and an outcome not yet
  // told are filled in, and the database password is hidden in every text. "" when the record
  // is kept in either place; WentToSpool tells which.
  std::string Record(RunRecord record);
  // The end of a run that reserved an address: the outcome and the record in one transaction
  // (one commit instead of two). When the database cannot take them, the record goes to the
  // spool carrying the outcome, and the address stays reserved until it arrives. "" when the
  // record is kept in either place.
  std::string FinishAndRecord(AddressState outcome, RunRecord record);
  bool WentToSpool() const { return m_bWentToSpool; }

  // The database address with any password replaced by "***".
  const std::string& DisplayUrl() const { return m_url.strDisplay; }
  // The text with the database password hidden (for logs and result files of the run).
  std::string HidePassword(const std::string& strText) const { return HideSecrets(strText, m_url.arSecrets); }

 private:
  std::string Connect();

  StationUrl m_url;
  bool m_bUrlRead = false;
  std::unique_ptr<CStationStore> m_pStore;
  std::unique_ptr<CRecordSpool> m_pSpool;
  std::string m_strOpenError;
  uint64_t m_nAddress = 0;
  bool m_bHasAddress = false;
  std::string m_strRunId;
  std::string m_strUntoldOutcome;
  bool m_bWentToSpool = false;
};
