#include "station/station_url.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
  const char* pszText;
  StationBackend backend;
  const char* pszTarget;
  const char* pszDisplay;
};

TEST(StationUrlTest, ReadsEachFormAndHidesThePassword) {
  const UrlCase arCases[] = {
      {"sqlite:/var/lib/station.db", StationBackend::kSqlite, "/var/lib/station.db", "sqlite:/var/lib/station.db"},
      {"sqlite:relative.db", StationBackend::kSqlite, "relative.db", "sqlite:relative.db"},
      {"postgresql://line@db.local/factory", StationBackend::kPostgres, "postgresql://line@db.local/factory",
       "postgresql://line@db.local/factory"},
      {"postgresql://line:s3cret@db.local:5432/factory", StationBackend::kPostgres,
       "postgresql://line:s3cret@db.local:5432/factory", "postgresql://line:***@db.local:5432/factory"},
      // An unescaped "@" in the password: everything up to the last "@" is hidden.
      {"postgres://line:p@ss@db/factory", StationBackend::kPostgres, "postgres://line:p@ss@db/factory",
       "postgres://line:***@db/factory"},
      {"postgresql:///factory?host=/run/pg&password=s3cret&sslmode=disable", StationBackend::kPostgres,
       "postgresql:///factory?host=/run/pg&password=s3cret&sslmode=disable",
       "postgresql:///factory?host=/run/pg&password=***&sslmode=disable"},
      // The client decodes %-escapes in query names too.
      {"postgresql:///f?pass%77ord=s3cret", StationBackend::kPostgres, "postgresql:///f?pass%77ord=s3cret",
       "postgresql:///f?pass%77ord=***"},
      {"host=db.local dbname=factory password=s3cret user=line", StationBackend::kPostgres,
       "host=db.local dbname=factory password=s3cret user=line", "host=db.local dbname=factory password=*** user=line"},
      {"host = db  password = 'with \\' quote and blanks'", StationBackend::kPostgres,
       "host = db  password = 'with \\' quote and blanks'", "host=db  password=***"},
  };
  for (const UrlCase& c : arCases) {
    StationUrl url;
    ASSERT_EQ(ParseStationUrl(c.pszText, url), "") << c.pszText;
    EXPECT_EQ(url.backend, c.backend) << c.pszText;
    EXPECT_EQ(url.strTarget, c.pszTarget) << c.pszText;
    EXPECT_EQ(url.strDisplay, c.pszDisplay) << c.pszText;
  }
}

TEST(StationUrlTest, RefusesOtherTextsWithoutShowingAPassword) {
  struct BadCase {
    const char* pszText;
    const char* pszError;
  };
  const BadCase arCases[] = {
      {"sqlite:", "The station database address sqlite: names no file (use sqlite:PATH)"},
      {"",
       "Unknown station database address (empty) (use sqlite:PATH, postgresql://... or a key=value connection string)"},
      {"station.db",
       "Unknown station database address station.db (use sqlite:PATH, postgresql://... or a key=value connection "
       "string)"},
      {"mysql://u:s3cret@h/db",
       "Unknown station database address mysql://u:***@h/db (use sqlite:PATH, postgresql://... or a key=value "
       "connection string)"},
      {"host=db password='s3cret",
       "The station database connection string cannot be read: a quoted value without its closing quote"},
  };
  for (const BadCase& c : arCases) {
    StationUrl url;
    const std::string strError = ParseStationUrl(c.pszText, url);
    EXPECT_EQ(strError, c.pszError) << c.pszText;
    EXPECT_EQ(strError.find("s3cret"), std::string::npos);
    EXPECT_EQ(url.strDisplay.find("s3cret"), std::string::npos);
  }
}

TEST(StationUrlTest, HideSecretsCoversTheWrittenAndTheDecodedPassword) {
  StationUrl url;
  ASSERT_EQ(ParseStationUrl("postgresql://u:s%40cret@h/db", url), "");
  const std::string strCommand = "ferrowind -STATIONDB postgresql://u:s%40cret@h/db; said s@cret";
  EXPECT_EQ(HideSecrets(strCommand, url.arSecrets), "ferrowind -STATIONDB postgresql://u:***@h/db; said ***");
  EXPECT_EQ(HideSecrets("nothing here", {""}), "nothing here");
}

}  // namespace
