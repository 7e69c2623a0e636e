// Baud-rate autodetection, the vendor rate change and the rule file's own switch, against the
// in-process chip model, which hears and answers only at its own line rate.
#include "ferrowind/baud/baud_rate.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "ferrowind/protocol/baud_rate_parameters.h"
#include "ferrowind/protocol/vendor_commands.h"
#include "sequence_test_support.h"

namespace {

using namespace seq_test;
using Rates = std::vector<uint32_t>;

constexpr char kPortError[] = "Failed to open the specified port!";
// Update Baud Rate to 3000000 without the command indicator (the transmit prefix adds it).
constexpr char kSwitchCommand[] = "18 FC 06 00 00 C0 C6 2D 00";
constexpr char kSwitchResponse[] = "0E 04 01 18 FC 00";

// Notes at every reconnect whether another thread could have taken the downloader's device lock.
class CLockWatchingConnector : public CChipModelConnector {
 public:
  using CChipModelConnector::CChipModelConnector;
  COSMutex* pDeviceLock = nullptr;
  std::vector<bool> arLockFreeAtReconnect;

  std::string Reconnect(const char* pszNewParameters) override {
    if (pDeviceLock != nullptr) {
      arLockFreeAtReconnect.push_back(std::async(std::launch::async, [this] {
                                        if (!pDeviceLock->Lock(0)) return false;
                                        pDeviceLock->Unlock();
                                        return true;
                                      }).get());
    }
    return CChipModelConnector::Reconnect(pszNewParameters);
  }
};

ChipModelOptions ChipAt(uint32_t nRate) {
  ChipModelOptions options;
  options.nLineRate = nRate;
  return options;
}

class BaudRateTest : public CSequenceFixture {
 protected:
  CChipDownloader& Start(CLockWatchingConnector& chip) {
    CChipDownloader& downloader = Initialized(chip);
    chip.pDeviceLock = &downloader.DeviceLock();
    return downloader;
  }
  // The messages of this part, without the packet dumps of the exchanges.
  std::vector<std::string> BaudMessages() {
    std::vector<std::string> selected;
    for (const std::string& strMessage : Messages()) {
      for (const char* pszLead : {"Trying", "Autodetect", "Reconnect", "Baudrate", "Cannot", "Custom"}) {
        if (strMessage.rfind(pszLead, 0) == 0) selected.push_back(strMessage);
      }
    }
    return selected;
  }
  static std::optional<uint32_t> HostRate(const CSerialConnector& chip) { return CurrentBaudRate(&chip); }
};

// ---- Autodetection ----

TEST_F(BaudRateTest, AutodetectionTriesTheCandidatesInOrder) {
  struct Case {
    const char* pszName;
    const char* pszFile;  // null: no baud-rate file
    uint32_t nChipRate;
    uint32_t nResetDelayMs;  // the chip's HCI Reset answer comes this late
    uint32_t nExpected;
    std::vector<std::string> messages;
  };
  const std::string kConn = "   Conn: PORT=CHIPMODEL    BAUDRATE=";
  const std::vector<Case> cases = {
      {"defaults: 115200 stays silent, 3000000 answers",
       nullptr,
       3000000,
       0,
       3000000,
       {"Trying baudrate 115200" + kConn + "115200", "Trying baudrate 3000000" + kConn + "3000000",
        "Autodetected baudrate 3000000"}},
      {"defaults wait 750 ms for a slow answer",
       nullptr,
       115200,
       400,
       115200,
       {"Trying baudrate 115200" + kConn + "115200", "Autodetected baudrate 115200"}},
      {"the file's rates and time limit",
       "60\n9600\n3000000\n",
       3000000,
       0,
       3000000,
       {"Autodetect test rates overrides (with HCI RESET timeout 60 ms):   9600  3000000",
        "Trying baudrate 9600" + kConn + "9600", "Trying baudrate 3000000" + kConn + "3000000",
        "Autodetected baudrate 3000000"}},
      {"the file's short limit misses a slow answer",
       "50\n115200\n",
       115200,
       400,
       0,
       {"Autodetect test rates overrides (with HCI RESET timeout 50 ms):   115200",
        "Trying baudrate 115200" + kConn + "115200"}},
      {"a file whose first line is 0 is ignored",
       "0\n3000000\n",
       3000000,
       0,
       3000000,
       {"Trying baudrate 115200" + kConn + "115200", "Trying baudrate 3000000" + kConn + "3000000",
        "Autodetected baudrate 3000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    ChipModelOptions options = ChipAt(c.nChipRate);
    options.faults.nDelayMs = c.nResetDelayMs;
    options.faults.nDelayKey = kOpHciReset;
    CLockWatchingConnector chip(options);
    chip.SetFollowBaud(true);
    CChipDownloader& downloader = Start(chip);
    const std::string strFile = c.pszFile != nullptr ? m_scratch.Write("rates.txt", c.pszFile) : "";
    EXPECT_EQ(AutodetectBaudRate(downloader, strFile), c.nExpected);
    EXPECT_EQ(BaudMessages(), c.messages);
    // The host stays at the rate that answered, or at the last one tried.
    EXPECT_EQ(HostRate(chip), c.nExpected != 0 ? c.nExpected : 115200u);
    for (const bool bFree : chip.arLockFreeAtReconnect) EXPECT_FALSE(bFree);
  }
}

TEST_F(BaudRateTest, AutodetectionLogsReconnectFailuresAndGoesOn) {
  CLockWatchingConnector chip;
  chip.SetReconnectError(kPortError);
  CChipDownloader& downloader = Start(chip);
  EXPECT_EQ(AutodetectBaudRate(downloader, ""), 0u);
  const std::string kFailed = "Reconnect failed with connection parameters PORT=CHIPMODEL    BAUDRATE=";
  EXPECT_EQ(BaudMessages(), (std::vector<std::string>{
                                "Trying baudrate 115200   Conn: PORT=CHIPMODEL    BAUDRATE=115200",
                                kFailed + "115200  ERROR: " + kPortError,
                                "Trying baudrate 3000000   Conn: PORT=CHIPMODEL    BAUDRATE=3000000",
                                kFailed + "3000000  ERROR: " + kPortError,
                            }));
  EXPECT_TRUE(chip.CommandsWithKey(kOpHciReset).empty());
}

// ---- The connection settings at another rate ----

TEST(BaudRateParametersTest, OtherSettingsSurviveTheRateChange) {
  CCommunicationParameters parameters;
  ASSERT_EQ(parameters.SetParameters(" PORT=/dev/ttyS0\n BaudRate=115200\n TXPREFIXBYTES=01 02\n PARITY=0\n"), "");
  EXPECT_EQ(ConnectionTextWithoutRate(parameters), "PARITY=0  PORT=/dev/ttyS0  TXPREFIXBYTES=01 02  ");

  CCommunicationParameters atRate;
  ASSERT_EQ(atRate.SetParameters(ConnectionTextAtRate(parameters, 921600)), "");
  EXPECT_EQ(atRate.GetStringParameter("BAUDRATE", ""), "921600");
  // A prefix list that lost its second byte would corrupt every packet after the change.
  EXPECT_EQ(atRate.GetStringParameter("TXPREFIXBYTES", ""), "01 02");
  EXPECT_EQ(atRate.GetPortName(), "/dev/ttyS0");
  EXPECT_EQ(atRate.GetStringParameter("PARITY", ""), "0");
}

// ---- ChangeBaudRate ----

TEST_F(BaudRateTest, ChangeBaudRateOutcomes) {
  struct Case {
    const char* pszName;
    const char* pszConnection;  // null: the connector's own
    uint32_t nChipRate;
    bool bDropUpdate;
    const char* pszReconnectError;  // null: reconnects
    uint32_t nExpected;
    std::optional<uint32_t> nHostRateAfter;
    size_t nUpdateCommands;
    const char* pszMessage;
  };
  const std::vector<Case> cases = {
      {"switches", nullptr, 115200, false, nullptr, 921600, 921600, 1, "Baudrate change to 921600 baud succeeded"},
      {"already there", " PORT=CHIPMODEL\n BAUDRATE=0xE1000\n", 921600, false, nullptr, 921600, 921600, 0,
       "Baudrate change not needed -- already at 921600 baud"},
      {"no reply leaves the old rate", nullptr, 115200, true, nullptr, 115200, 115200, 1,
       "Baudrate change to 921600 baud failed. Will try to leave old rate 115200 (no reconnection)"},
      {"reconnect fails after the chip switched", nullptr, 115200, false, kPortError, 0, 115200, 1,
       "Baudrate change to 921600 baud failed with error Failed to open the specified port!"},
      {"no BAUDRATE", " PORT=CHIPMODEL\n", 115200, false, nullptr, 0, std::nullopt, 0,
       "Cannot perform baudrate change to 921600 baud because the current BAUDRATE is not defined"},
      {"BAUDRATE not a number", " PORT=CHIPMODEL\n BAUDRATE=fast\n", 115200, false, nullptr, 0, std::nullopt, 0,
       "Cannot perform baudrate change to 921600 baud because the current BAUDRATE is not defined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    ChipModelOptions options = ChipAt(c.nChipRate);
    if (c.bDropUpdate) options.faults.arDrops.push_back({kOpUpdateBaudRate, 0});
    CLockWatchingConnector chip(options);
    chip.SetFollowBaud(true);
    if (c.pszConnection != nullptr) {
      CCommunicationParameters parameters;
      parameters.SetParameters(c.pszConnection);
      chip.Connect(parameters, nullptr, nullptr);
    }
    if (c.pszReconnectError != nullptr) chip.SetReconnectError(c.pszReconnectError);
    CChipDownloader& downloader = Start(chip);
    EXPECT_EQ(ChangeBaudRate(downloader, 921600), c.nExpected);
    EXPECT_EQ(BaudMessages(), std::vector<std::string>{c.pszMessage});
    EXPECT_EQ(HostRate(chip), c.nHostRateAfter);
    EXPECT_EQ(chip.CommandsWithKey(kOpUpdateBaudRate).size(), c.nUpdateCommands);
    EXPECT_EQ(chip.ReconnectCount(), c.nUpdateCommands == 1 && !c.bDropUpdate ? 1 : 0);
    for (const bool bFree : chip.arLockFreeAtReconnect) EXPECT_FALSE(bFree);
    // Where the host follows the chip, the line works at the new rate.
    if (c.nExpected == 921600) {
      EXPECT_TRUE(HciReset(downloader, 100));
    }
  }
}

// ---- The rule file's own switch ----

TEST_F(BaudRateTest, CustomSwitchOutcomes) {
  struct Case {
    const char* pszName;
    std::vector<std::pair<const char*, const char*>> rules;
    bool bDropUpdate;
    const char* pszReconnectError;
    std::string strError;
    uint32_t nHostRateAfter;
    size_t nPacketsSent;
  };
  using Rules = std::vector<std::pair<const char*, const char*>>;
  const Rules kFull = {{"CustomBaudrateValueToSet", "3000000"},
                       {"CustomCommandToSwitchBaudrate", kSwitchCommand},
                       {"CustomResponseOfSwitchBaudrate", kSwitchResponse}};
  const std::string kFailed = "Custom baudrate switch to 3000000 baud failed: ";
  const std::vector<Case> cases = {
      {"switches", kFull, false, nullptr, "", 3000000, 1},
      {"hexadecimal rate, no response awaited",
       {{"CustomBaudrateValueToSet", "0x2DC6C0"}, {"CustomCommandToSwitchBaudrate", kSwitchCommand}},
       false,
       nullptr,
       "",
       3000000,
       1},
      {"no rate: no switch", {{"CustomCommandToSwitchBaudrate", kSwitchCommand}}, false, nullptr, "", 115200, 0},
      {"rate 0: no switch",
       {{"CustomBaudrateValueToSet", "0"}, {"CustomCommandToSwitchBaudrate", kSwitchCommand}},
       false,
       nullptr,
       "",
       115200,
       0},
      {"rate not a number: no switch",
       {{"CustomBaudrateValueToSet", "fast"}, {"CustomCommandToSwitchBaudrate", kSwitchCommand}},
       false,
       nullptr,
       "",
       115200,
       0},
      {"no command",
       {{"CustomBaudrateValueToSet", "3000000"}},
       false,
       nullptr,
       "CustomBaudrateValueToSet is set but CustomCommandToSwitchBaudrate is missing",
       115200,
       0},
      {"bad command",
       {{"CustomBaudrateValueToSet", "3000000"}, {"CustomCommandToSwitchBaudrate", "18 FC 1G"}},
       false,
       nullptr,
       "Invalid CustomCommandToSwitchBaudrate: 18 FC 1G",
       115200,
       0},
      {"bad response",
       {{"CustomBaudrateValueToSet", "3000000"},
        {"CustomCommandToSwitchBaudrate", kSwitchCommand},
        {"CustomResponseOfSwitchBaudrate", "0E 04 100"}},
       false,
       nullptr,
       "Invalid CustomResponseOfSwitchBaudrate: 0E 04 100",
       115200,
       0},
      {"no response", kFull, true, nullptr, kFailed + "no response within 200 ms", 115200, 1},
      {"reconnect fails", kFull, false, kPortError, kFailed + "reconnect failed with error " + kPortError, 115200, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    ResetTunables();
    ASSERT_EQ(LoadTunables(" DL_TIMEOUT_MULTIPLIER=0.2\n"), "");  // the 1000 ms limit becomes 200
    m_job.sources.parameterSets.clear();
    m_job.sources.parameterSets.emplace_back("Test preset");
    for (const auto& [pszName, pszValue] : c.rules) SetRule(pszName, pszValue);
    ChipModelOptions options;
    if (c.bDropUpdate) options.faults.arDrops.push_back({kOpUpdateBaudRate, 0});
    CLockWatchingConnector chip(options);
    chip.SetFollowBaud(true);
    if (c.pszReconnectError != nullptr) chip.SetReconnectError(c.pszReconnectError);
    CChipDownloader& downloader = Start(chip);
    EXPECT_EQ(CustomBaudRateSwitch(downloader), c.strError);
    EXPECT_EQ(HostRate(chip), c.nHostRateAfter);
    EXPECT_EQ(chip.Transmitted().size(), c.nPacketsSent);
    if (c.nPacketsSent == 1) {
      EXPECT_EQ(chip.Transmitted().front(), (Bytes{0x01, 0x18, 0xFC, 0x06, 0x00, 0x00, 0xC0, 0xC6, 0x2D, 0x00}));
    }
    for (const bool bFree : chip.arLockFreeAtReconnect) EXPECT_FALSE(bFree);
    if (c.strError.empty() && c.nPacketsSent == 1) {
      EXPECT_EQ(BaudMessages(), std::vector<std::string>{"Custom baudrate switch to 3000000 baud succeeded"});
    }
    // Once the response has come, host and chip meet at the new rate. (Without one, the chip
    // may still be switching when the host starts talking.)
    if (c.strError.empty() && c.rules == kFull) {
      EXPECT_TRUE(HciReset(downloader, 100));
    }
  }
}

TEST_F(BaudRateTest, TheSequenceRunsTheCustomSwitchOnlyWithoutARebaudRate) {
  SetRule("CustomBaudrateValueToSet", "3000000");
  SetRule("CustomCommandToSwitchBaudrate", kSwitchCommand);
  SetRule("CustomResponseOfSwitchBaudrate", kSwitchResponse);
  for (const uint32_t nRebaudRate : {0u, 921600u}) {
    SCOPED_TRACE(nRebaudRate);
    m_job.nRebaudRate = nRebaudRate;
    CLockWatchingConnector chip;
    chip.SetFollowBaud(true);
    ASSERT_TRUE(Run(chip)) << LastError();
    EXPECT_EQ(HostRate(chip), nRebaudRate != 0 ? nRebaudRate : 3000000u);
    EXPECT_EQ(chip.CommandsWithKey(kOpUpdateBaudRate).size(), 1u);
    ExpectChipHoldsImages(chip);
  }
}

TEST_F(BaudRateTest, AFailedCustomSwitchFailsTheDownloadBeforeAnyWrite) {
  SetRule("CustomBaudrateValueToSet", "3000000");
  SetRule("CustomCommandToSwitchBaudrate", "18 FC 06 00 00 C0 C6 2D 100");
  CLockWatchingConnector chip;
  EXPECT_FALSE(Run(chip));
  EXPECT_EQ(State(), kStateTerminatedWithError);
  EXPECT_EQ(LastError(), "Invalid CustomCommandToSwitchBaudrate: 18 FC 06 00 00 C0 C6 2D 100");
  EXPECT_TRUE(chip.WriteRamChunks().empty());
}

}  // namespace
