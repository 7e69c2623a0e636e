// Real databases for the station tests: a SQLite file in a temporary folder, and a private
// PostgreSQL server that the test process starts itself (initdb and pg_ctl on a temporary
// folder, Unix socket only, no TCP), stopped and removed when the process ends. The server
// programs refuse to run as root, so as root they run as the "postgres" account.
#pragma once

#include <glob.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "station/postgres_connection.h"
#include "station/sqlite_connection.h"
#include "station/station_store_factory.h"

// A temporary folder removed with everything in it.
class StationTempDir {
 public:
  StationTempDir() {
    std::string strTemplate = (std::filesystem::temp_directory_path() / "station_test_XXXXXX").string();
    if (mkdtemp(strTemplate.data()) != nullptr) m_strDir = strTemplate;
  }
  ~StationTempDir() {
    std::error_code ignored;
    if (!m_strDir.empty()) std::filesystem::remove_all(m_strDir, ignored);
  }
  StationTempDir(const StationTempDir&) = delete;
  StationTempDir& operator=(const StationTempDir&) = delete;
  const std::string& Path() const { return m_strDir; }
  std::string File(const std::string& strName) const { return m_strDir + "/" + strName; }

 private:
  std::string m_strDir;
};

// The process's private PostgreSQL server, started on first use.
class PrivatePostgres {
 public:
  static PrivatePostgres& Instance() {
    static PrivatePostgres server;
    return server;
  }
  // "" when the server runs, else the one line that says why the tests are skipped.
  const std::string& SkipReason() const { return m_strSkipReason; }
  const std::string& SocketDir() const { return m_strDir; }

  // A new, empty database on the server, as a key=value connection string.
  std::string NewDatabase() {
    static std::atomic<int> nNext{0};
    const std::string strName = "station_" + std::to_string(getpid()) + "_" + std::to_string(nNext++);
    std::string strError;
    auto pAdmin = OpenPostgresConnection(Connection("postgres"), {}, strError);
    if (!pAdmin) return "";
    std::vector<SqlRow> arRows;
    long long nChanged = 0;
    if (!pAdmin->Execute("CREATE DATABASE " + strName, {}, arRows, nChanged).empty()) return "";
    return Connection(strName);
  }
  std::string Connection(const std::string& strDatabase) const {
    return "host=" + m_strDir + " user=postgres dbname=" + strDatabase;
  }

 private:
  PrivatePostgres() {
    if (!PostgresBackendBuilt()) {
      m_strSkipReason = "PostgreSQL tests skipped: this build has no libpq";
      return;
    }
    m_strBin = FindServerPrograms();
    if (m_strBin.empty()) {
      m_strSkipReason = "PostgreSQL tests skipped: initdb and pg_ctl not installed (Debian: postgresql)";
      return;
    }
    std::string strTemplate = (std::filesystem::temp_directory_path() / "fwpg_XXXXXX").string();
    if (mkdtemp(strTemplate.data()) == nullptr) {
      m_strSkipReason = "PostgreSQL tests skipped: no temporary folder";
      return;
    }
    m_strDir = strTemplate;
    if (getuid() == 0) {
      const passwd* pAccount = getpwnam("postgres");
      if (pAccount == nullptr || chown(m_strDir.c_str(), pAccount->pw_uid, pAccount->pw_gid) != 0) {
        m_strSkipReason = "PostgreSQL tests skipped: running as root without a postgres account to run the server";
        return;
      }
      m_strAs = "runuser -u postgres -- ";
    }
    const std::string strInit = m_strAs + m_strBin + "/initdb -D " + m_strDir + "/data -A trust -U postgres" +
                                " --no-sync -E UTF8 >" + m_strDir + "/initdb.log 2>&1";
    const std::string strStart = m_strAs + m_strBin + "/pg_ctl -D " + m_strDir + "/data -l " + m_strDir +
                                 "/server.log -w -o \"-c listen_addresses='' -c unix_socket_directories=" + m_strDir +
                                 " -c fsync=off -c max_connections=60\" start >/dev/null 2>&1";
    if (std::system(strInit.c_str()) != 0 || std::system(strStart.c_str()) != 0) {
      m_strSkipReason = "PostgreSQL tests skipped: the private server did not start (see " + m_strDir + ")";
      m_strDir.clear();  // keep the logs for a look
      return;
    }
    m_bRunning = true;
  }
  ~PrivatePostgres() {
    if (m_bRunning) {
      const std::string strStop =
          m_strAs + m_strBin + "/pg_ctl -D " + m_strDir + "/data -m immediate -w stop >/dev/null 2>&1";
      (void)std::system(strStop.c_str());
    }
    std::error_code ignored;
    if (!m_strDir.empty()) std::filesystem::remove_all(m_strDir, ignored);
  }

  static std::string FindServerPrograms() {
    glob_t found{};
    std::string strBin;
    if (glob("/usr/lib/postgresql/*/bin/pg_ctl", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
      strBin = std::filesystem::path(found.gl_pathv[found.gl_pathc - 1]).parent_path().string();
    }
    globfree(&found);
    return strBin;
  }

  std::string m_strSkipReason;
  std::string m_strBin;
  std::string m_strDir;
  std::string m_strAs;
  bool m_bRunning = false;
};

// A fresh, empty database of each back end, as the address a program would be given.
struct SqliteDatabase {
  static constexpr const char* kName = "SQLite";
  static std::string SkipReason() {
    return SqliteBackendBuilt() ? "" : "SQLite tests skipped: this build has no SQLite";
  }
  std::string NewUrl() { return "sqlite:" + m_dir.File("station" + std::to_string(m_nNext++) + ".db"); }
  StationTempDir m_dir;
  int m_nNext = 0;
};

struct PostgresDatabase {
  static constexpr const char* kName = "PostgreSQL";
  static std::string SkipReason() { return PrivatePostgres::Instance().SkipReason(); }
  std::string NewUrl() { return PrivatePostgres::Instance().NewDatabase(); }
};
