// The baud-rate file: which files replace the default candidates, and how lines are taken.
#include "ferrowind/baud/baud_rate_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intel_hex_test_support.h"

namespace {

using Rates = std::vector<uint32_t>;

// The rates 1000, 2000, ... as lines.
std::string RateLines(size_t nCount) {
  std::string strText;
  for (size_t i = 1; i <= nCount; ++i) strText += std::to_string(1000 * i) + "\n";
  return strText;
}

Rates RateValues(size_t nCount) {
  Rates rates;
  for (size_t i = 1; i <= nCount; ++i) rates.push_back(static_cast<uint32_t>(1000 * i));
  return rates;
}

TEST(BaudRateFileTest, DefaultsAreTheResetRateThenThreeMegabaud) {
  const AutobaudCandidates candidates = DefaultAutobaudCandidates();
  EXPECT_EQ(candidates.nHciResetTimeLimitMs, 750u);
  EXPECT_EQ(candidates.arRates, (Rates{115200, 3000000}));
}

TEST(BaudRateFileTest, UsableFilesGiveTheirLimitAndRates) {
  struct Case {
    const char* pszName;
    std::string strContent;
    uint32_t nLimit;
    Rates rates;
  };
  const std::vector<Case> cases = {
      {"plain", "250\n9600\n3000000\n", 250, {9600, 3000000}},
      {"order kept, duplicates too", "40\n921600\n9600\n921600\n", 40, {921600, 9600, 921600}},
      {"CRLF, blanks, sign, trailing text", "  100 ms\r\n\t+19200\r\n57600 baud\r\n", 100, {19200, 57600}},
      {"last line without line feed", "100\n9600", 100, {9600}},
      {"lines that give no rate above 0 are skipped",
       "100\n\n0\n-9600\nfast\n0x1C200\n99999999999\n#115200\n  \n230400\n",
       100,
       {230400}},
      {"binary garbage between rates", std::string("100\n\x01\xFF\x00\x80", 7) + "\n" + "460800\n", 100, {460800}},
      {"40 rates: the first 30", "100\n" + RateLines(40), 100, RateValues(30)},
      {"a line of 512 characters is read whole", "100\n" + std::string(506, ' ') + "115200\n", 100, {115200}},
      // The rest of a longer line must not turn into a line of its own with a rate of its own.
      {"the rest of a longer line is skipped",
       "100\n19200" + std::string(600, ' ') + "57600\n38400\n",
       100,
       {19200, 38400}},
      {"an over-long first line", "300" + std::string(2000, 'x') + "\n9600\n", 300, {9600}},
  };
  hex_test::CScratchDir dir;
  ASSERT_TRUE(dir.Valid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    AutobaudCandidates candidates;
    ASSERT_EQ(ReadBaudRateFile(dir.Write("rates.txt", c.strContent), candidates), "");
    EXPECT_EQ(candidates.nHciResetTimeLimitMs, c.nLimit);
    EXPECT_EQ(candidates.arRates, c.rates);
  }
}

TEST(BaudRateFileTest, UnusableFilesLeaveTheCandidatesAlone) {
  struct Case {
    const char* pszName;
    std::string strContent;
    const char* pszReason;
  };
  const char* const kNoLimit = "its first line holds no HCI Reset time limit above 0";
  const char* const kNoRate = "it lists no rate above 0";
  const std::vector<Case> cases = {
      {"first line 0, rates after it", "0\n9600\n115200\n", kNoLimit},
      {"negative first line", "-100\n9600\n", kNoLimit},
      {"text first line", "timeout\n9600\n", kNoLimit},
      {"empty first line", "\n9600\n", kNoLimit},
      {"zero-byte file", "", kNoLimit},
      {"limit only", "100\n", kNoRate},
      {"no rate above 0", "100\n0\n-115200\nabc\n", kNoRate},
  };
  hex_test::CScratchDir dir;
  ASSERT_TRUE(dir.Valid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    AutobaudCandidates candidates = DefaultAutobaudCandidates();
    EXPECT_EQ(ReadBaudRateFile(dir.Write("rates.txt", c.strContent), candidates), c.pszReason);
    EXPECT_EQ(candidates.nHciResetTimeLimitMs, 750u);
    EXPECT_EQ(candidates.arRates, (Rates{115200, 3000000}));
  }
  for (const std::string& strPath : {dir.Dir(), dir.Path("missing.txt"), std::string()}) {
    SCOPED_TRACE(strPath);
    AutobaudCandidates candidates = DefaultAutobaudCandidates();
    EXPECT_EQ(ReadBaudRateFile(strPath, candidates), "cannot be opened for reading");
    EXPECT_EQ(candidates.arRates, (Rates{115200, 3000000}));
  }
}

}  // namespace
