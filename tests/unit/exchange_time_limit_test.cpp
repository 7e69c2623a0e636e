#include "ferrowind/protocol/exchange_time_limit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_chip_connector.h"
#include "ferrowind/engine/downloader_tunables.h"

namespace {

class ExchangeTimeLimitTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetTunables(); }
  void TearDown() override { ResetTunables(); }
};

TEST_F(ExchangeTimeLimitTest, LineTimeIsTenBitsAByteWithAQuarterMoreRoundedUp) {
  struct Case {
    uint32_t nBytes;
    uint32_t nRate;
    uint32_t nMs;
  };
  const std::vector<Case> cases = {
      {262, 9600, 342},           // a 251-byte read-back reply: 272.9 ms bare, 341.1 with the margin
      {259, 9600, 338},           // a 251-byte write: 269.8 ms bare
      {96, 9600, 125},            // exactly 100 ms bare, 125 with the margin
      {10, 115200, 2},            // a short command and reply: 1.09 ms
      {1, 3000000, 1},            // any byte takes a millisecond at least
      {0, 9600, 0},               // nothing on the line
      {100, 0, 0},                // no rate known
      {4000000, 1, 4294967295u},  // beyond 32 bits: saturates
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nBytes) + " bytes at " + std::to_string(c.nRate));
    EXPECT_EQ(LineTimeMs(c.nBytes, c.nRate), c.nMs);
  }
}

TEST_F(ExchangeTimeLimitTest, LimitIsTheScaledBasePlusTheLineTimeAtTheConnectorsRate) {
  CFakeChipConnector connector;
  connector.SetParametersText(" PORT=FAKE\n BAUDRATE=9600\n");
  EXPECT_EQ(ExchangeTimeLimitMs(100, &connector, 262), 100u + 342u);
  // The multiplier stretches the chip's time; the line time is what the bytes need regardless.
  ASSERT_EQ(LoadTunables(" DL_TIMEOUT_MULTIPLIER=2.5\n"), "");
  EXPECT_EQ(ExchangeTimeLimitMs(100, &connector, 262), 250u + 342u);
  ASSERT_EQ(LoadTunables(" DL_TIMEOUT_MULTIPLIER=0.5\n"), "");
  EXPECT_EQ(ExchangeTimeLimitMs(100, &connector, 262), 50u + 342u);
  // Without a rate (or a connector) only the scaled base is left.
  connector.SetParametersText(" PORT=FAKE\n");
  EXPECT_EQ(ExchangeTimeLimitMs(100, &connector, 262), 50u);
  EXPECT_EQ(ExchangeTimeLimitMs(100, nullptr, 262), 50u);
  // Saturates rather than wrapping.
  ASSERT_EQ(LoadTunables(" DL_TIMEOUT_MULTIPLIER=1e30\n"), "");
  connector.SetParametersText(" PORT=FAKE\n BAUDRATE=9600\n");
  EXPECT_EQ(ExchangeTimeLimitMs(100, &connector, 262), 4294967295u);
}

}  // namespace
