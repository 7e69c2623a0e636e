#include "station/postgres_connection.h"

#include <libpq-fe.h>

#include <cstdlib>

#include "station/station_url.h"

namespace {

// Seconds to wait for an unreachable server before the run is told it cannot start; the
// connection string's own connect_timeout wins.
constexpr const char* kConnectTimeoutSeconds = "10";
// Key of the advisory lock that serializes schema creation and range adds between stations.
constexpr const char* kAdministrationLockKey = "7243917";

// Notices ("relation already exists, skipping") are no news to the operator.
void IgnoreNotice(void*, const char*) {}

// The first line of a libpq message, without "ERROR:  " and the trailing line break.
std::string FirstLine(const char* pszMessage) {
  std::string strText = pszMessage ? pszMessage : "";
  const size_t nEnd = strText.find('\n');
  if (nEnd != std::string::npos) strText.resize(nEnd);
  for (const char* pszPrefix : {"ERROR:  ", "FATAL:  "}) {
    if (strText.rfind(pszPrefix, 0) == 0) strText.erase(0, std::char_traits<char>::length(pszPrefix));
  }
  return strText.empty() ? "unknown error" : strText;
}

// Every password that may show up: the ones the address named, the one the connection used
// (PGPASSWORD or ~/.pgpass may supply it) and PGPASSWORD itself.
std::vector<std::string> SecretsOf(PGconn* pConn, std::vector<std::string> arSecrets) {
  const char* pszUsed = PQpass(pConn);
  if (pszUsed && *pszUsed) arSecrets.emplace_back(pszUsed);
  const char* pszEnvironment = std::getenv("PGPASSWORD");
  if (pszEnvironment && *pszEnvironment) arSecrets.emplace_back(pszEnvironment);
  return arSecrets;
}

class CPostgresConnection : public CSqlConnection {
 public:
  CPostgresConnection(PGconn* pConn, std::vector<std::string> arSecrets)
      : m_pConn(pConn), m_arSecrets(SecretsOf(pConn, std::move(arSecrets))) {
    PQsetNoticeProcessor(pConn, IgnoreNotice, nullptr);
  }
  ~CPostgresConnection() override { PQfinish(m_pConn); }
  CPostgresConnection(const CPostgresConnection&) = delete;
  CPostgresConnection& operator=(const CPostgresConnection&) = delete;

  std::string Execute(const std::string& strSql, const std::vector<std::string>& arParams, std::vector<SqlRow>& arRows,
                      long long& nChanged) override {
    arRows.clear();
    nChanged = 0;
    // Outside a transaction a dropped connection (a server restart during a long download)
    // is opened again; inside one, the transaction is lost and the caller must hear of it.
    if (PQstatus(m_pConn) == CONNECTION_BAD && PQtransactionStatus(m_pConn) != PQTRANS_INTRANS) PQreset(m_pConn);
    std::vector<const char*> arValues;
    for (const std::string& strParam : arParams) arValues.push_back(strParam.c_str());
    PGresult* pResult = PQexecParams(m_pConn, strSql.c_str(), static_cast<int>(arValues.size()), nullptr,
                                     arValues.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(pResult);
    std::string strError;
    if (status == PGRES_TUPLES_OK) {
      for (int r = 0; r < PQntuples(pResult); ++r) {
        SqlRow row;
        for (int c = 0; c < PQnfields(pResult); ++c) {
          row.emplace_back(PQgetvalue(pResult, r, c), static_cast<size_t>(PQgetlength(pResult, r, c)));
        }
        arRows.push_back(std::move(row));
      }
    } else if (status == PGRES_COMMAND_OK) {
      nChanged = std::atoll(PQcmdTuples(pResult));
    } else {
      strError = Hidden(FirstLine(pResult ? PQresultErrorMessage(pResult) : PQerrorMessage(m_pConn)));
    }
    PQclear(pResult);
    return strError;
  }

  std::string BeginWrite() override { return Simple("BEGIN"); }
  std::string Commit() override { return Simple("COMMIT"); }
  void Rollback() override { Simple("ROLLBACK"); }
  std::string SerializeAdministration() override {
    return Simple(std::string("SELECT pg_advisory_xact_lock(") + kAdministrationLockKey + ")");
  }
  const char* SkipLockedClause() const override { return " FOR UPDATE SKIP LOCKED"; }

 private:
  std::string Simple(const std::string& strSql) {
    std::vector<SqlRow> arRows;
    long long nChanged = 0;
    return Execute(strSql, {}, arRows, nChanged);
  }
  std::string Hidden(const std::string& strText) const { return HideSecrets(strText, m_arSecrets); }

  PGconn* m_pConn;
  std::vector<std::string> m_arSecrets;
};

}  // namespace

bool PostgresBackendBuilt() { return true; }

std::unique_ptr<CSqlConnection> OpenPostgresConnection(const std::string& strConnection,
                                                       const std::vector<std::string>& arSecrets,
                                                       std::string& strError) {
  // The string goes in as dbname with expansion, so its own settings override the time limit.
  const char* const arKeywords[] = {"connect_timeout", "dbname", nullptr};
  const char* const arValues[] = {kConnectTimeoutSeconds, strConnection.c_str(), nullptr};
  PGconn* pConn = PQconnectdbParams(arKeywords, arValues, 1);
  if (pConn == nullptr) {
    strError = "out of memory";
    return nullptr;
  }
  if (PQstatus(pConn) != CONNECTION_OK) {
    strError = HideSecrets(FirstLine(PQerrorMessage(pConn)), SecretsOf(pConn, arSecrets));
    PQfinish(pConn);
    return nullptr;
  }
  return std::make_unique<CPostgresConnection>(pConn, arSecrets);
}
