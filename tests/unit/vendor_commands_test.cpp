/*
 * Checks the vendor commands against a fake chip connector: the bytes each one sends, how a sender
 * matches the chip's reply, and what it reports on failure. A CRecordingDownloadContext wraps a
 * job and a connector and collects status, last error and log messages. The connector's responder
 * answers each transmitted packet with scripted bytes. By default every packet starts with the
 * UART prefix 01; SetPrefix({}) drops it, as on USB. Tunables are reset around each test because
 * Verify CRC takes its time limit from them.
 */
#include "ferrowind/protocol/vendor_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "fake_chip_connector.h"
#include "ferrowind/engine/downloader_tunables.h"
#include "ferrowind/protocol/vendor_command_table.h"
#include "recording_download_context.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kAddress = 0x00201000;  // 00 10 20 00 on the wire

Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Yields nFirst, nFirst+1 and so on, wrapping past 255, so payload bytes are easy to tell apart.
Bytes Counting(size_t nCount, uint8_t nFirst = 0) {
  Bytes bytes(nCount);
  for (size_t i = 0; i < nCount; ++i) bytes[i] = static_cast<uint8_t>(nFirst + i);
  return bytes;
}

class VendorCommandsTest : public ::testing::Test {
 protected:
  // Reset before and after, so a test that loads THREAD_SLEEP_INTERVAL_MS or DL_TIMEOUT_MULTIPLIER
  // cannot change the limits of another.
  void SetUp() override { ResetTunables(); }
  void TearDown() override { ResetTunables(); }

  // The chip answers every packet with these bytes.
  void AnswerWith(const Bytes& reply) {
    // The reply is copied into the responder, which replaces any earlier one.
    m_connector.SetResponder([reply](CFakeChipConnector& connector, const Bytes&) { connector.Deliver(reply); });
  }
  // The one packet transmitted, without the UART prefix 01.
  Bytes SentCommand() {
    const auto packets = m_connector.Transmitted();
    // Anything but exactly one packet starting with 01 gives an empty result, so the caller's
    // comparison fails.
    if (packets.size() != 1 || packets[0].empty() || packets[0][0] != 0x01) return {};
    return Bytes(packets[0].begin() + 1, packets[0].end());
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> messages;
    m_downloader.TakeNewMessages(messages);
    return messages;
  }
  bool HasMessage(const std::string& strText) {
    const auto messages = Messages();
    return std::find(messages.begin(), messages.end(), strText) != messages.end();
  }

  CFakeChipConnector m_connector;
  // Declared before m_downloader, which is built from both; members initialize in declaration
  // order.
  CDownloadJob m_job{CDownloadSourceSet{}};
  CRecordingDownloadContext m_downloader{m_job, &m_connector};
};

struct CommandCase {
  const char* pszName;
  std::function<bool(CRecordingDownloadContext&)> send;
  Bytes command;  // behind the prefix
  Bytes reply;    // what the chip answers (with the UART event indicator)
};

TEST_F(VendorCommandsTest, EveryCommandSendsItsBytesAndAcceptsItsReply) {
  const Bytes data = Counting(32, 0xA0);
  std::string strError;
  // Write RAM's length byte 0x24 is 36: four address bytes and 32 data bytes. Update Baud Rate
  // sends two zero bytes, then 3000000 (0x002DC6C0) low byte first. Enter Download Mode's length
  // 0x14 covers the 16 0xFF bytes and the four bytes after them.
  const std::vector<CommandCase> cases = {
      {"HCI Reset",
       [](CRecordingDownloadContext& d) { return HciReset(d, 100); },
       {0x03, 0x0C, 0x00},
       {0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}},
      {"Enter Download Mode", [](CRecordingDownloadContext& d) { return HciEnterDownloadMode(d); },
       Join(Join({0xED, 0xFF, 0x14}, Bytes(16, 0xFF)), {0xED, 0xFF, 0x01, 0x00}),
       // Any 22 bytes follow, 0xFF among them.
       Join({0x04, 0x0E, 0x1A, 0x01, 0xED, 0xFF, 0x00}, Join(Bytes(11, 0xFF), Counting(11)))},
      {"Download Minidriver",
       [](CRecordingDownloadContext& d) { return SendDownloadMinidriverCommand(d); },
       {0x2E, 0xFC, 0x00},
       {0x04, 0x0E, 0x04, 0x01, 0x2E, 0xFC, 0x00}},
      {"Write RAM of 32 bytes",
       [&](CRecordingDownloadContext& d) { return WriteRam(d, kAddress, data.data(), 32, strError); },
       Join({0x4C, 0xFC, 0x24, 0x00, 0x10, 0x20, 0x00}, data),
       {0x04, 0x0E, 0x04, 0x01, 0x4C, 0xFC, 0x00}},
      {"Launch RAM",
       [&](CRecordingDownloadContext& d) { return LaunchRam(d, kAddress, 500, strError); },
       {0x4E, 0xFC, 0x04, 0x00, 0x10, 0x20, 0x00},
       {0x04, 0x0E, 0x04, 0x01, 0x4E, 0xFC, 0x00}},
      {"Update Baud Rate",
       [&](CRecordingDownloadContext& d) { return UpdateBaudRate(d, 3000000, strError); },
       {0x18, 0xFC, 0x06, 0x00, 0x00, 0xC0, 0xC6, 0x2D, 0x00},
       {0x04, 0x0E, 0x04, 0x01, 0x18, 0xFC, 0x00}},
  };
  // Each case runs twice on fresh connectors: once answered with its reply, once with the reply's
  // status byte changed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    {
      CFakeChipConnector connector;
      CRecordingDownloadContext downloader(m_job, &connector);
      connector.SetResponder([&c](CFakeChipConnector& conn, const Bytes&) { conn.Deliver(c.reply); });
      EXPECT_TRUE(c.send(downloader));
      // The send puts out exactly one packet: the prefix 01 and then the command bytes.
      ASSERT_EQ(connector.Transmitted().size(), 1u);
      EXPECT_EQ(connector.Transmitted()[0], Join({0x01}, c.command));
    }
    // A Command Complete with a failure status is no reply at all.
    CFakeChipConnector connector;
    CRecordingDownloadContext downloader(m_job, &connector);
    Bytes failed = c.reply;
    // Index 6 is the status byte, behind 04 0E, the length, 01 and the two opcode bytes; 0x12
    // there replaces the 00 of success.
    failed[6] = 0x12;
    connector.SetResponder([failed](CFakeChipConnector& conn, const Bytes&) { conn.Deliver(failed); });
    // Receiving ends when the delivered bytes run out, so the failed reply is the only answer the
    // send can get.
    connector.SetEndWhenDrained(true);
    EXPECT_FALSE(c.send(downloader));
  }
  // 39 bytes: three header bytes, four address bytes and 32 data bytes, without the UART prefix.
  EXPECT_EQ(BuildWriteRam(kAddress, data.data(), 32).size(), 39u);
}

TEST_F(VendorCommandsTest, MinidriverFormFollowsTheRuleParameter) {
  struct Case {
    const char* pszValue;  // null: absent
    Bytes command;
    Bytes reply;
  };
  // The CustomDLMinidriverNCI value picks the form. Absent or 0 gives 2E FC, 1 gives the four-byte
  // 10 2F 0F form, and the values 2 and 0x7 give the three-byte 2F 0F form. Each form has its own
  // reply.
  const std::vector<Case> cases = {
      {nullptr, {0x2E, 0xFC, 0x00}, {0x0E, 0x04, 0x01, 0x2E, 0xFC, 0x00}},
      {"0", {0x2E, 0xFC, 0x00}, {0x0E, 0x04, 0x01, 0x2E, 0xFC, 0x00}},
      {"1", {0x10, 0x2F, 0x0F, 0x00}, {0x10, 0x4F, 0x0F, 0x01, 0x00}},
      {"2", {0x2F, 0x0F, 0x00}, {0x4F, 0x0F, 0x01, 0x00}},
      {"0x7", {0x2F, 0x0F, 0x00}, {0x4F, 0x0F, 0x01, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszValue ? c.pszValue : "absent");
    CDownloadJob job{CDownloadSourceSet{}};
    // The parameter set exists so the value can be set on it; the absent case leaves it empty.
    job.sources.parameterSets.emplace_back("preset");
    if (c.pszValue) {
      ASSERT_EQ(job.sources.parameterSets[0].SetParameter("CustomDLMinidriverNCI", c.pszValue, true), "");
    }
    CFakeChipConnector connector;
    CRecordingDownloadContext downloader(job, &connector);
    connector.SetResponder([&c](CFakeChipConnector& conn, const Bytes&) { conn.Deliver(c.reply); });
    EXPECT_TRUE(SendDownloadMinidriverCommand(downloader));
    EXPECT_EQ(connector.Transmitted().at(0), Join({0x01}, c.command));
  }
}

TEST_F(VendorCommandsTest, WriteRamRefusesChunksBeyondTheLengthByte) {
  const Bytes data = Counting(252);
  std::string strError;
  // 252 bytes would need a length byte of 256, so WriteRam refuses before transmitting anything
  // and names the limit.
  EXPECT_FALSE(WriteRam(m_downloader, kAddress, data.data(), 252, strError));
  EXPECT_EQ(strError, "Write RAM of 252 bytes does not fit one command (at most 251)");
  EXPECT_TRUE(m_connector.Transmitted().empty());
  AnswerWith({0x0E, 0x04, 0x01, 0x4C, 0xFC, 0x00});
  EXPECT_TRUE(WriteRam(m_downloader, kAddress, data.data(), 251, strError));
  EXPECT_EQ(SentCommand().at(2), 0xFF);  // 251 + 4
  // A request of 0 falls back to 32 bytes, and anything above 251 is cut to 251.
  for (auto [nRequested, nUsed] : {std::pair{0u, 32u}, {1u, 1u}, {251u, 251u}, {252u, 251u}, {100000u, 251u}}) {
    EXPECT_EQ(ClampWriteChunkSize(nRequested), nUsed) << nRequested;
  }
}

TEST_F(VendorCommandsTest, ReadRamHeaderCarriesTheEventIndicatorOnlyWithAPrefix) {
  const Bytes data = Counting(16, 0x40);
  struct Case {
    const char* pszName;
    bool bPrefix;
    Bytes reply;
    bool bRead;
  };
  // The length 0x14 is 20: the 01, two opcode bytes, the status and 16 data bytes.
  const Bytes header = {0x0E, 0x14, 0x01, 0x4D, 0xFC, 0x00};
  // With the prefix the reply must carry 04 before the header; without one it must not. A reply
  // one byte short of the 16 data bytes fails.
  const std::vector<Case> cases = {
      {"UART", true, Join(Join({0x04}, header), data), true},
      {"UART reply without the indicator", true, Join(header, data), false},
      {"USB", false, Join(header, data), true},
      {"reply one byte short", false, Join(header, Counting(15, 0x40)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CFakeChipConnector connector;
    if (!c.bPrefix) connector.SetPrefix({});
    connector.SetEndWhenDrained(true);
    CRecordingDownloadContext downloader(m_job, &connector);
    connector.SetResponder([&c](CFakeChipConnector& conn, const Bytes&) { conn.Deliver(c.reply); });
    Bytes read(16, 0x00);
    std::string strError;
    EXPECT_EQ(ReadRam(downloader, kAddress, 16, read.data(), strError), c.bRead);
    // A failed read leaves strError empty, so only the return value tells.
    EXPECT_EQ(strError, "");
    if (c.bRead) {
      EXPECT_EQ(read, data);
    }
    // Read RAM's length 5 covers the four address bytes and the count 0x10.
    const Bytes command = {0x4D, 0xFC, 0x05, 0x00, 0x10, 0x20, 0x00, 0x10};
    EXPECT_EQ(connector.Transmitted().at(0), c.bPrefix ? Join({0x01}, command) : command);
  }
  EXPECT_EQ(ReadRamReplyHeader(16, true), Join({0x04}, header));
}

TEST_F(VendorCommandsTest, ChipEraseCodeFollowsTheTargetMemory) {
  // Only the exact text EEPROM selects the first erase code, and every other text shown gets the
  // FLASH bytes.
  EXPECT_EQ(BuildChipErase("EEPROM"), (Bytes{0xCE, 0xFF, 0x04, 0x00, 0x00, 0x00, 0xFF}));
  EXPECT_EQ(BuildChipErase("FLASH"), (Bytes{0xCE, 0xFF, 0x04, 0xEF, 0xEE, 0xBE, 0xFC}));
  EXPECT_EQ(BuildChipErase("eeprom"), BuildChipErase("FLASH"));  // only the exact text counts
  EXPECT_EQ(ExpectedReply(VendorCommand::kChipErase), (Bytes{0x0E, 0x04, 0x01, 0xCE, 0xFF, 0x00}));
}

TEST_F(VendorCommandsTest, LaunchMinidriverLogsSuccessAndReportsFailure) {
  // A good reply makes LaunchMinidriver log the address in eight hex digits and leave the status
  // as it was.
  AnswerWith({0x04, 0x0E, 0x04, 0x01, 0x4E, 0xFC, 0x00});
  EXPECT_TRUE(LaunchMinidriver(m_downloader, kAddress));
  EXPECT_TRUE(HasMessage("Launch minidriver at 0x00201000 succeeded"));
  EXPECT_EQ(m_downloader.GetStatus(), kStateUninitialized);

  // An empty answer followed by the end of receiving makes the launch fail; the status becomes
  // terminated with error, and the last error names the address.
  AnswerWith({});
  m_connector.SetEndWhenDrained(true);
  EXPECT_FALSE(LaunchMinidriver(m_downloader, kAddress));
  EXPECT_EQ(m_downloader.GetStatus(), kStateTerminatedWithError);
  EXPECT_EQ(m_downloader.GetLastError(), "Launch minidriver at 0x00201000 failed");
}

TEST_F(VendorCommandsTest, LaunchWithoutReplyWaitsOnlyForTheTransmission) {
  std::string strError;
  // No responder is set and none is needed, since success rests only on the transmission
  // completing.
  EXPECT_TRUE(LaunchRamWithoutReply(m_downloader, kAddress, strError));
  EXPECT_EQ(SentCommand(), (Bytes{0x4E, 0xFC, 0x04, 0x00, 0x10, 0x20, 0x00}));
  // A failed transmit completion alone makes the call return false.
  m_connector.SetTransmitCompleteResult(false);
  EXPECT_FALSE(LaunchRamWithoutReply(m_downloader, kAddress, strError));
}

TEST_F(VendorCommandsTest, WriteProtectIsSentOnlyWithAValueAndNamesTheFailure) {
  EXPECT_EQ(SetWriteProtect(m_downloader), "");  // value -1: not given
  EXPECT_TRUE(m_connector.Transmitted().empty());

  struct Case {
    const char* pszName;
    bool bPrefix;
    Bytes reply;
    std::string strFailure;  // receive error to inject, if any
    std::string strResult;
  };
  const std::vector<Case> cases = {
      {"UART", true, {0x04, 0x0E, 0x04, 0x01, 0xED, 0xFC, 0x00}, "", ""},
      {"UART without the indicator", true, {0x0E, 0x04, 0x01, 0xED, 0xFC, 0x00}, "", "Failed to disable WP "},
      {"USB", false, {0x0E, 0x04, 0x01, 0xED, 0xFC, 0x00}, "", ""},
      {"receive error", true, {}, "RxOverflow", "Failed to disable WP RxOverflow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CDownloadJob job{CDownloadSourceSet{}};
    job.nWpValue = 0x102;  // the low byte goes out
    CFakeChipConnector connector;
    if (!c.bPrefix) connector.SetPrefix({});
    connector.SetEndWhenDrained(true);
    if (!c.strFailure.empty()) connector.FailReceive(c.strFailure);
    connector.SetResponder([&c](CFakeChipConnector& conn, const Bytes&) { conn.Deliver(c.reply); });
    CRecordingDownloadContext downloader(job, &connector);
    // The result is Failed to disable WP followed by the receive error text, which is empty when
    // the reply was merely wrong.
    EXPECT_EQ(SetWriteProtect(downloader), c.strResult);
    // Length 01 and then the single value byte.
    const Bytes command = {0xED, 0xFC, 0x01, 0x02};
    EXPECT_EQ(connector.Transmitted().at(0), c.bPrefix ? Join({0x01}, command) : command);
  }
}

// ---- Verify CRC ----

class VerifyCrcTest : public VendorCommandsTest {
 protected:
  static constexpr uint32_t kCrc = 0xCBF43926;
  // The header's length 08 covers 01, the two opcode bytes, the status and the four CRC bytes.
  const Bytes kHeader = {0x04, 0x0E, 0x08, 0x01, 0xCC, 0xFC, 0x00};
  // kCrc written low byte first, as the chip sends it.
  const Bytes kCrcBytes = {0x26, 0x39, 0xF4, 0xCB};
};

TEST_F(VerifyCrcTest, MatchingCrcPasses) {
  AnswerWith(Join(kHeader, kCrcBytes));
  EXPECT_TRUE(VerifyCRC(m_downloader, kAddress, 9, kCrc));
  // Length 08: the four address bytes and then the length 9 as four bytes, low byte first.
  EXPECT_EQ(SentCommand(), (Bytes{0xCC, 0xFC, 0x08, 0x00, 0x10, 0x20, 0x00, 0x09, 0x00, 0x00, 0x00}));
  EXPECT_EQ(m_downloader.GetLastError(), "");
}

TEST_F(VerifyCrcTest, MismatchIsReportedWithBothValues) {
  AnswerWith(Join(kHeader, {0x01, 0x00, 0x00, 0x00}));
  EXPECT_FALSE(VerifyCRC(m_downloader, kAddress, 9, kCrc));
  EXPECT_EQ(m_downloader.GetStatus(), kStateTerminatedWithError);
  // Both the host's value and the chip's are printed as eight hex digits.
  EXPECT_EQ(m_downloader.GetLastError(),
            "CRC mismatch while checking 9 bytes starting at address 0x00201000; host computed CBF43926, firmware "
            "computed 00000001");
}

TEST_F(VerifyCrcTest, CrcBytesArrivingLateAreWaitedFor) {
  // Header and half the CRC first: judging now would read a wrong CRC.
  m_connector.SetResponder([this](CFakeChipConnector& conn, const Bytes&) {
    conn.Deliver(Join(kHeader, {0x26, 0x39}));
    conn.Deliver({0xF4, 0xCB}, 60);
  });
  // Each receive takes one delivery, so the first sees only half the CRC and the rest comes 60 ms
  // later.
  m_connector.SetOnePiecePerReceive(true);
  EXPECT_TRUE(VerifyCRC(m_downloader, kAddress, 9, kCrc));
  EXPECT_EQ(m_downloader.GetLastError(), "");
}

TEST_F(VerifyCrcTest, MissingReplyIsATimeout) {
  ASSERT_EQ(LoadTunables(" THREAD_SLEEP_INTERVAL_MS=1\n"), "");  // a 1000 ms limit
  AnswerWith(kHeader);                                           // the CRC never comes
  EXPECT_FALSE(VerifyCRC(m_downloader, kAddress, 9, kCrc));
  EXPECT_EQ(m_downloader.GetLastError(), "CRC timeout while checking 9 bytes starting at address 0x00201000");
}

TEST_F(VerifyCrcTest, ReceiveErrorIsReportedAsATimeout) {
  m_connector.FailReceive("RxOverflow");
  EXPECT_FALSE(VerifyCRC(m_downloader, kAddress, 9, kCrc));
  EXPECT_EQ(m_downloader.GetLastError(), "CRC timeout while checking 9 bytes starting at address 0x00201000");
}

TEST_F(VerifyCrcTest, ReplyBehindMoreNoiseThanTheBufferHolds) {
  // 300 noise bytes come before the reply, and the check still finds it behind them.
  AnswerWith(Join(Bytes(300, 0x55), Join(kHeader, kCrcBytes)));
  EXPECT_TRUE(VerifyCRC(m_downloader, kAddress, 9, kCrc));
}

TEST_F(VerifyCrcTest, MultiplierStretchesOrShortensTheCrcLimit) {
  // THREAD_SLEEP_INTERVAL_MS 1 gives 1000 ms; the multiplier applies to it like to every limit.
  ASSERT_EQ(LoadTunables(" THREAD_SLEEP_INTERVAL_MS=1\n DL_TIMEOUT_MULTIPLIER=0.2\n"), "");
  AnswerWith(kHeader);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(VerifyCRC(m_downloader, kAddress, 9, kCrc));
  // 0.2 of 1000 ms is 200 ms, well under the 800 ms bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));

  ResetTunables();
  ASSERT_EQ(LoadTunables(" THREAD_SLEEP_INTERVAL_MS=1\n DL_TIMEOUT_MULTIPLIER=2\n"), "");
  // Twice 1000 ms is 2000 ms, so a reply 1300 ms late still comes in time; the plain 1000 ms limit
  // would miss it.
  m_connector.SetResponder(
      [this](CFakeChipConnector& conn, const Bytes&) { conn.Deliver(Join(kHeader, kCrcBytes), 1300); });
  EXPECT_TRUE(VerifyCRC(m_downloader, kAddress, 9, kCrc));
}

TEST_F(VerifyCrcTest, RefusalEndsTheCheckAtOnceAndGoesBeforeTheTimeoutLine) {
  // Status 0x12 in place of 00 is a refusal: the check stops without waiting out its limit, and
  // the refusal line comes before the timeout line.
  AnswerWith({0x04, 0x0E, 0x04, 0x01, 0xCC, 0xFC, 0x12});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(VerifyCRC(m_downloader, kAddress, 9, kCrc));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));  // the limit is 4 s
  EXPECT_EQ(m_downloader.GetLastError(),
            "The chip refused command 0xFCCC with status 0x12 (Invalid HCI Command Parameters)\n"
            "CRC timeout while checking 9 bytes starting at address 0x00201000");
}

}  // namespace
