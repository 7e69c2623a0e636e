// Four stations share one PostgreSQL server, fifty pool downloads each, while one download is
// killed (SIGKILL) in the middle of writing its configuration: 200 distinct addresses, 200
// records of success, and the killed run's address stays reserved, never handed out again.
// Long (about a minute): labelled soak.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../unit/station_test_databases.h"
#include "ferrowind_run.h"
#include "station/station_store.h"
#include "station/station_url.h"

namespace {

using namespace ferrowind_test;
using Args = std::vector<std::string>;

// Soaks the station pool against one PostgreSQL database shared by four concurrent stations. A
// pool range is added first. Each thread then runs fifty ferrowind downloads under chipsim,
// passing its station name and spool path through the environment. Station 0 first runs one
// download whose chip drops a reply, so it outlives its time limit. After all threads join, the
// pool counts, the run records and the killed run's printed address must show 200 successes on
// distinct addresses and one reservation that stays held.
constexpr size_t kStations = 4;
constexpr size_t kRunsPerStation = 50;
constexpr uint64_t kPoolFirst = 0x0012AB000000ULL;
// 4 * 50 + 10 = 210 addresses: the 200 successful runs, the killed run's reservation and nine
// spare. The range passed to AddRange ends inclusively at kPoolFirst + 209.
constexpr uint64_t kPoolSize = kStations * kRunsPerStation + 10;
// Long enough to see the configuration chunk go out, far shorter than the dropped reply's wait.
constexpr int kKillAfterMs = 3000;

// Each call opens a separate store on the same URL. Each setup step returns an empty string on
// success.
std::unique_ptr<CStationStore> OpenStore(const std::string& strUrl) {
  StationUrl url;
  std::unique_ptr<CStationStore> pStore;
  EXPECT_EQ(ParseStationUrl(strUrl, url), "");
  EXPECT_EQ(OpenStationStore(url, pStore), "");
  return pStore;
}

TEST(StationWireSoakTest, FourStationsFiftyDownloadsEachAndOneKilledRunOnOneServer) {
  const std::string strSkip = PostgresDatabase::SkipReason();
  if (!strSkip.empty()) GTEST_SKIP() << strSkip;
  const std::string strUrl = PostgresDatabase().NewUrl();
  ASSERT_NE(strUrl, "");
  ASSERT_EQ(OpenStore(strUrl)->AddRange(kPoolFirst, kPoolFirst + kPoolSize - 1), "");

  CTempFolder folder;
  const std::string strNwp = folder.Write("unit.nwp", kWriteOnlyNwp);
  const std::string strFirmware = folder.Write("fw.hex", IntelHex({{0x00100000, Filler(480, 3)}}));
  const std::vector<uint8_t> arConfig = {0x01, 0x08, 0x00, 1,    2,    3,    4,    5,    6,   7,
                                         8,    0x40, 0x06, 0x00, 0,    0,    0,    0,    0,   0,
                                         0x41, 0x06, 0x00, 0x28, 0x1F, 0x00, 0xC2, 0x01, 0x00};
  const std::string strConfig = folder.Write("cfg.hex", IntelHex({{0, arConfig}}));
  // Every run of a station reuses that station's dump file and spool path. All runs share strUrl,
  // so they compete for one pool. A run still going at nLimitMs comes back with bTimedOut set.
  auto download = [&](size_t nStation, const Args& arChipOptions, int nLimitMs) {
    const Args arArgs{"-SONDRELMODE",
                      "-PORT",
                      "{port}",
                      "-BAUDRATE",
                      "115200",
                      "-NODLMINIDRIVER",
                      "-FIRMWARE",
                      strFirmware,
                      "-CONFIG",
                      strConfig,
                      "-NWP",
                      strNwp,
                      "-BDADDR",
                      "POOL",
                      "-QUIET",
                      "-DL_TIMEOUT_MULTIPLIER",
                      "20"};
    return RunProcess(ChipsimCommand(kChipsim, folder.File("chip" + std::to_string(nStation) + ".dump"), arChipOptions,
                                     kFerrowind, arArgs),
                      folder.Path().string(), "", nLimitMs,
                      {"FERROWIND_STATIONDB=" + strUrl, "FERROWIND_STATION=station-" + std::to_string(nStation),
                       "FERROWIND_STATION_SPOOL=" + folder.File("spool" + std::to_string(nStation))});
  };

  // Each thread appends only to its own arResults[s], and only thread 0 writes killed, so the
  // threads share no written state until the joins.
  std::vector<std::vector<ProcessResult>> arResults(kStations);
  ProcessResult killed;
  std::vector<std::thread> arStations;
  for (size_t s = 0; s < kStations; ++s) {
    arStations.emplace_back([&, s] {
      // The killed run comes before station 0's fifty, so its reservation is taken while the other
      // stations are already drawing from the pool.
      if (s == 0) {
        // The configuration chunk's reply never comes: the run waits, and is killed meanwhile.
        killed = download(s, {"--drop", "0xFC4C:3"}, kKillAfterMs);
      }
      for (size_t i = 0; i < kRunsPerStation; ++i) arResults[s].push_back(download(s, {}, 30000));
    });
  }
  for (std::thread& station : arStations) station.join();

  // Timing out is the expected end here: the dropped reply keeps the run waiting past
  // kKillAfterMs.
  ASSERT_TRUE(killed.bTimedOut) << killed.strOut << killed.strErr;
  const std::string strLine = "BD_ADDR from the pool: ";
  const size_t nLine = killed.strOut.find(strLine);
  ASSERT_NE(nLine, std::string::npos) << killed.strOut;
  // The reserved address is the 12 characters printed after the pool line.
  const std::string strKilledAddress = killed.strOut.substr(nLine + strLine.size(), 12);
  for (size_t s = 0; s < kStations; ++s) {
    for (size_t i = 0; i < arResults[s].size(); ++i) {
      ASSERT_EQ(arResults[s][i].nExitCode, 0) << "station " << s << " run " << i << "\n" << arResults[s][i].strErr;
    }
  }
  PoolCounts counts;
  ASSERT_EQ(OpenStore(strUrl)->CountPool(counts), "");
  // 4 stations × 50 runs = 200 used; the single reserved entry is the killed run's, and a spoiled
  // count above zero fails.
  EXPECT_EQ(counts.nUsed, kStations * kRunsPerStation);
  EXPECT_EQ(counts.nReserved, 1u);  // the killed run's
  EXPECT_EQ(counts.nSpoiled, 0u);

  std::vector<RunRecord> arRecords;
  ASSERT_EQ(OpenStore(strUrl)->ReadRecords("", arRecords), "");
  // Only completed runs leave records, so the count stays at 200 despite the killed run.
  ASSERT_EQ(arRecords.size(), kStations * kRunsPerStation);  // the killed run left none
  std::set<std::string> setAddresses;
  for (const RunRecord& record : arRecords) {
    EXPECT_EQ(record.strOutcome, "success");
    setAddresses.insert(record.strAddress);
  }
  // 200 distinct addresses means no address was handed out twice across stations, and the killed
  // run's address must not appear among them.
  EXPECT_EQ(setAddresses.size(), kStations * kRunsPerStation);
  EXPECT_EQ(setAddresses.count(strKilledAddress), 0u) << strKilledAddress;
}

}  // namespace
