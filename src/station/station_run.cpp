/*
 * Carries one run's dealings with the station database, from connecting through reserving an
 * address to storing the record. Open parses the URL, makes the spool and connects; ReserveAddress
 * takes a pool address; FinishAddress ends that reservation; Record or FinishAndRecord stores the
 * run's record. Members carry state between calls: the reserved address and run id fill in later
 * records, and m_strUntoldOutcome holds an outcome the database could not be told so that the next
 * record can carry it. Open must come first, since Record refuses without a spool.
 */
#include "station/station_run.h"

#include "station/bd_address.h"
#include "station/station_store_factory.h"

std::string CStationRun::Open(const std::string& strUrl, const std::string& strSpoolPath) {
  // The spool is made before the URL is parsed, so a bad URL still leaves somewhere for Record to
  // put the record.
  m_pSpool = std::make_unique<CRecordSpool>(strSpoolPath);
  m_strOpenError = ParseStationUrl(strUrl, m_url);
  // Only a parsed URL is ever reconnected by Record; a URL that failed to parse stays failed for
  // the whole run.
  m_bUrlRead = m_strOpenError.empty();
  if (m_bUrlRead) m_strOpenError = Connect();
  return m_strOpenError;
}

std::string CStationRun::Connect() {
  // The old store is dropped before the new one is opened, so no earlier connection survives a
  // failed attempt.
  m_pStore.reset();
  return OpenStationStore(m_url, m_pStore);
}

std::string CStationRun::ReserveAddress(const std::string& strStation, const std::string& strPort,
                                        const std::string& strRunId, std::string& strAddress) {
  if (!m_pStore) {
    return m_strOpenError.empty() ? "The station database is not open" : m_strOpenError;
  }
  // A run holds at most one address; a second call is refused rather than overwrite m_nAddress and
  // lose the first reservation.
  if (m_bHasAddress) return "This run has reserved address " + BdAddressText(m_nAddress) + " already";
  uint64_t nAddress = 0;
  // strRunId is what the store matches when the reservation is ended, so the record must carry the
  // same id.
  const std::string strError = m_pStore->TakeFreeAddress({strRunId, strStation, strPort}, nAddress);
  if (!strError.empty()) return strError;
  m_nAddress = nAddress;
  m_bHasAddress = true;
  m_strRunId = strRunId;
  strAddress = BdAddressText(nAddress);
  return "";
}

std::string CStationRun::FinishAddress(AddressState outcome) {
  // With no reservation there is nothing to end, and this returns "" without touching the
  // database.
  if (!m_bHasAddress) return "";
  bool bRefused = false;
  const std::string strError = m_pStore ? m_pStore->FinishAddress(m_nAddress, m_strRunId, outcome, bRefused)
                                        : "The station database is not open";
  // Told or refused by the database: either way nothing is left to carry. Only a database
  // that could not be reached leaves the outcome to travel with the record.
  m_strUntoldOutcome = strError.empty() || bRefused ? "" : AddressStateName(outcome);
  return strError;
}

std::string CStationRun::Record(RunRecord record) {
  m_bWentToSpool = false;
  if (m_bHasAddress) {
    if (record.strAddress.empty()) record.strAddress = BdAddressText(m_nAddress);
    if (record.strRunId.empty()) record.strRunId = m_strRunId;
  }
  // An outcome the caller put in the record wins; otherwise the one the database was not told is
  // carried.
  if (record.strAddressOutcome.empty()) record.strAddressOutcome = m_strUntoldOutcome;
  record.strCommand = HidePassword(record.strCommand);
  record.strErrorText = HidePassword(record.strErrorText);
  if (!m_pSpool) return "The station database is not open";

  // The database may have come back since the start of a long run.
  if (!m_pStore && m_bUrlRead) Connect();
  std::string strDatabaseError = m_pStore ? "" : m_strOpenError;
  if (m_pStore) {
    size_t nSent = 0;
    size_t nUnreadable = 0;
    // Waiting records go first so the database gets them in order; if sending them fails, this
    // record is not inserted and joins them in the spool.
    strDatabaseError = m_pSpool->Send(*m_pStore, nSent, nUnreadable);
    if (strDatabaseError.empty()) strDatabaseError = m_pStore->InsertRecords({record});
  }
  if (strDatabaseError.empty()) return "";
  const std::string strSpoolError = m_pSpool->Append(record);
  // Both reasons are returned, the database's first.
  if (!strSpoolError.empty()) return strDatabaseError + "\n" + strSpoolError;
  m_bWentToSpool = true;
  return "";
}

std::string CStationRun::FinishAndRecord(AddressState outcome, RunRecord record) {
  // The outcome is not sent on its own: InsertRecord applies it in the same transaction that
  // stores the record. It overrides any outcome the record already has.
  if (m_bHasAddress) record.strAddressOutcome = AddressStateName(outcome);
  return Record(std::move(record));
}
