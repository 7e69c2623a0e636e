/*
 * Drives the station admin command through RunStationAdmin, with captured output and error
 * streams. It works against a SQLite database and a spool file in a temporary directory. Each test
 * runs commands as a person would type them and checks the exact text and exit code: 0 when done,
 * 1 when an operation is refused, and 2 for a usage error. CStationRun and CRecordSpool play the
 * part of a run, so that pool status, release and record listing have data to show.
 */
#include "station_admin/station_admin.h"

#include <gtest/gtest.h>

#include <sstream>

#include "station/station_run.h"
#include "station_test_databases.h"

namespace {

class StationAdminTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the SQLite back end there is no store to test, so the whole fixture is skipped.
    if (!SqliteBackendBuilt()) GTEST_SKIP() << "SQLite tests skipped: this build has no SQLite";
    m_defaults = {"sqlite:" + m_dir.File("station.db"), m_dir.File("spool")};
  }
  int Run(const std::vector<std::string>& arArgs) {
    // Clearing both streams makes each check see only the output of the latest command.
    m_out.str("");
    m_err.str("");
    return RunStationAdmin(arArgs, m_defaults, m_out, m_err);
  }

  StationTempDir m_dir;
  StationAdminDefaults m_defaults;
  std::ostringstream m_out;
  std::ostringstream m_err;
};

TEST_F(StationAdminTest, PoolCommandsWorkAsAPersonUsesThem) {
  // 0x50 through 0x5F counts 16 addresses. Input may use colons and lower case, while output is
  // printed without separators in upper case.
  EXPECT_EQ(Run({"pool", "add", "00:11:22:33:44:50", "00112233445f"}), 0);
  EXPECT_EQ(m_out.str(), "Added 16 free address(es) 001122334450-00112233445F\n");
  // 0x58 through 0x60 shares 0x58 through 0x5F with the pool, which is 8 addresses, so the whole
  // range is refused.
  EXPECT_EQ(Run({"pool", "add", "001122334458", "001122334460"}), 1);
  EXPECT_EQ(m_err.str(),
            "ferrowind-station: The range 001122334458-001122334460 overlaps 8 address(es) already in the pool; "
            "nothing was added\n");

  CStationRun run;
  ASSERT_EQ(run.Open(m_defaults.strUrl, m_defaults.strSpoolPath), "");
  std::string strAddress;
  // The run reserves the lowest free address, 001122334450, which the release below returns to the
  // pool.
  ASSERT_EQ(run.ReserveAddress("s", "p", "run-1", strAddress), "");
  EXPECT_EQ(Run({"pool", "status"}), 0);
  EXPECT_EQ(m_out.str(), "free 15\nreserved 1\nused 0\nspoiled 0\n");
  EXPECT_EQ(Run({"pool", "release", strAddress}), 0);
  EXPECT_EQ(m_out.str(), "Address 001122334450 is free again\n");
  // A second release of the same address is refused with exit code 1, not 2, since the command
  // itself was well formed.
  EXPECT_EQ(Run({"pool", "release", strAddress}), 1);
  EXPECT_EQ(m_err.str(), "ferrowind-station: Address 001122334450 is free already\n");
}

TEST_F(StationAdminTest, UsageErrorsGiveOneLineAndExitTwo) {
  struct Case {
    std::vector<std::string> arArgs;
    const char* pszError;
  };
  const Case arCases[] = {
      {{}, "No command given (see --help)"},
      {{"pool"}, "Unknown command: pool (see --help)"},
      {{"pool", "add", "001122334450"}, "Usage: ferrowind-station pool add FIRST LAST"},
      {{"pool", "release", "0011223344"}, "Not a BD_ADDR: 0011223344 (12 hexadecimal digits, e.g. 0123456789AB)"},
      {{"records", "--since", "last week"}, "Not a time: last week (UTC, e.g. 2025-03-14 or 2025-03-14T09:30:00)"},
      {{"records", "--xml"}, "Unknown records option --xml (--since TIME, --csv or --json)"},
      {{"init", "--db"}, "--db needs a value"},
      {{"init", "--db", "station.db"},
       "Unknown station database address station.db (use sqlite:PATH, postgresql://... or a key=value connection "
       "string)"},
  };
  for (const Case& c : arCases) {
    EXPECT_EQ(Run(c.arArgs), 2) << c.pszError;
    EXPECT_EQ(m_err.str(), std::string("ferrowind-station: ") + c.pszError + "\n");
  }
  // With no database URL in the defaults and none on the command line, init cannot go on.
  m_defaults.strUrl.clear();
  EXPECT_EQ(Run({"init"}), 2);
  EXPECT_EQ(m_err.str(), "ferrowind-station: No station database given: use --db URL or set FERROWIND_STATIONDB\n");
  // --help after a subcommand still prints the full usage and succeeds.
  EXPECT_EQ(Run({"pool", "status", "--help"}), 0);
  EXPECT_NE(m_out.str().find("pool release ADDRESS"), std::string::npos);
}

TEST_F(StationAdminTest, RecordsListInEachFormatAndSpoolSendMovesThem) {
  RunRecord record;
  record.strRunId = "run-1";
  record.strTime = "2025-03-14T09:26:53.000000Z";
  record.strStation = "line-1";
  record.strCommand = "ferrowind -CONFIG \"a, b.hex\"";
  record.arInputs = {{"a, b.hex", std::string(64, 'e')}};
  {
    CRecordSpool spool(m_defaults.strSpoolPath);
    ASSERT_EQ(spool.Append(record), "");
  }
  EXPECT_EQ(Run({"spool", "send"}), 0);
  EXPECT_EQ(m_out.str(), "Sent 1 record(s) from " + m_defaults.strSpoolPath + "\n");

  EXPECT_EQ(Run({"records", "--csv"}), 0);
  EXPECT_NE(m_out.str().find("run-1,2025-03-14T09:26:53.000000Z,line-1,"), std::string::npos) << m_out.str();
  // The command contains a comma and quotes, so the CSV field is quoted and each inner quote is
  // doubled.
  EXPECT_NE(m_out.str().find(",\"ferrowind -CONFIG \"\"a, b.hex\"\"\","), std::string::npos) << m_out.str();
  EXPECT_EQ(Run({"records", "--json"}), 0);
  EXPECT_EQ(m_out.str().substr(0, 2), "[\n");
  EXPECT_NE(m_out.str().find("\"sha256\":\"" + std::string(64, 'e') + "\""), std::string::npos);
  // A since time a few seconds after the record's time leaves it out, while the date on its own
  // includes it.
  EXPECT_EQ(Run({"records", "--since", "2025-03-14T09:27"}), 0);
  EXPECT_EQ(m_out.str(), "");
  EXPECT_EQ(Run({"records", "--since", "2025-03-14"}), 0);
  EXPECT_NE(m_out.str().find("run run-1"), std::string::npos);
}

}  // namespace
