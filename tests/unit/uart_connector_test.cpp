/*
 * Drives a CUARTConnector against the slave end of a pseudo-terminal pair, with the test playing
 * the device on the master end. The test feeds bytes in with Send and reads what the connector
 * wrote with ReceiveBytes. Every test builds parameter text through the fixture's Connect, so a
 * parse error comes back before the port is touched. Received bytes are checked both through
 * Receive and through the callback log. The log is only compared after Disconnect or Reconnect has
 * ended the reader. Line settings are read back from the master with termios and the
 * arbitrary-rate helper.
 */
#include "transport/uart_connector.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "formats/error_text.h"
#include "platform/posix/serial_baud.h"
#include "pty_pair.h"
#include "receive_callback_log.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Long enough never to be reached by a working connector, short enough to end a broken test.
constexpr uint32_t kGenerousMs = 5000;
// What "promptly" means for waits that must not run to their deadline.
constexpr milliseconds kPrompt{1000};

// Each byte is i*7 plus one for every 251 positions, kept to the low eight bits: 0, 7, 14, and so
// on. At i=256 this gives 1793, stored as 1 rather than repeating the 0 at i=0, so a stream
// shifted by a whole 256 bytes does not still compare equal.
Bytes Pattern(size_t nCount) {
  Bytes bytes(nCount);
  for (size_t i = 0; i < nCount; ++i) {
    bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  }
  return bytes;
}

class UartConnectorTest : public ::testing::Test {
 protected:
  // Every test needs the pty pair, so a failed open stops the test before it touches a connector.
  void SetUp() override { ASSERT_TRUE(m_pty.Ok()); }

  // The slave path comes first on its own line. Callers append further lines, each starting with a
  // space and ending in a newline like this one.
  std::string Text(const std::string& strExtraLines = "") const {
    return " PORT=" + m_pty.SlavePath() + "\n" + strExtraLines;
  }
  // Returns the parser's error if the text does not parse, otherwise the connector's Connect
  // result. The callback is registered only when a log is given, with the log itself as the
  // context pointer.
  std::string Connect(CUARTConnector& connector, const std::string& strExtraLines = "",
                      ReceiveCallbackLog* pLog = nullptr) {
    CCommunicationParameters parameters;
    const std::string strError = parameters.SetParameters(Text(strExtraLines));
    if (!strError.empty()) {
      return strError;
    }
    return connector.Connect(parameters, pLog ? &ReceiveCallbackLog::Record : nullptr, pLog);
  }
  // Reads until nCount bytes came through Receive, waiting between reads.
  static Bytes ReceiveAll(CSerialConnector& connector, size_t nCount) {
    Bytes bytes;
    uint8_t arBuffer[512];
    // The loop also stops on a false wait or a Receive error, so a lost byte shows up as a short
    // result in the comparison rather than a hung test.
    while (bytes.size() < nCount && connector.WaitForReceivedBytes(kGenerousMs)) {
      uint32_t nGot = 0;
      if (!connector.Receive(arBuffer, sizeof arBuffer, nGot, false).empty()) {
        break;
      }
      // nGot counts only what this Receive stored, at most 512 bytes per round.
      bytes.insert(bytes.end(), arBuffer, arBuffer + nGot);
    }
    return bytes;
  }
  // Uses EXPECT rather than ASSERT because ASSERT needs a void function. On failure the zeroed
  // termios is returned, so later checks see every flag clear.
  termios MasterSettings() const {
    termios t{};
    EXPECT_EQ(tcgetattr(m_pty.Master(), &t), 0);  // a pty master reports its slave's settings
    return t;
  }
  // Reads the rate through GetArbitraryBaudRate, so rates with no Bnnn constant, such as 123456,
  // also read back. nRate starts at 0, which no accepted rate equals.
  uint32_t MasterBaudRate() const {
    uint32_t nRate = 0;
    EXPECT_TRUE(GetArbitraryBaudRate(m_pty.Master(), nRate));
    return nRate;
  }

  PtyPair m_pty;
};

TEST_F(UartConnectorTest, BytesFlowBothWaysAndReachTheCallback) {
  CUARTConnector connector;
  ReceiveCallbackLog log;
  ASSERT_EQ(Connect(connector, " BAUDRATE=115200\n", &log), "");

  const Bytes toHost = Pattern(300);
  ASSERT_TRUE(m_pty.Send(toHost));
  EXPECT_EQ(ReceiveAll(connector, toHost.size()), toHost);

  // Four bytes go out and are checked on the master only after the writer reports completion.
  const Bytes toDevice = {0x01, 0x03, 0x0C, 0x00};
  ASSERT_EQ(connector.Transmit(toDevice.data(), 4), "");
  EXPECT_TRUE(connector.WaitForTransmitComplete(kGenerousMs));
  EXPECT_EQ(m_pty.ReceiveBytes(4), toDevice);

  // The callback runs just after each store: only once the reader has ended is the log complete.
  ASSERT_EQ(connector.Disconnect(), "");
  EXPECT_EQ(log.Snapshot(), toHost);
  EXPECT_EQ(log.LargestPiece(), 1u);  // RX_THREAD_SIZE defaults to one byte per piece
}

TEST_F(UartConnectorTest, TransmitLargerThanOneWriterChunkArrivesWhole) {
  CUARTConnector connector;
  ASSERT_EQ(Connect(connector), "");
  const Bytes big = Pattern(50000);
  // All 50000 bytes go in with one Transmit. The master is read before the completion wait because
  // completion needs the device to take the bytes, as the next test shows.
  ASSERT_EQ(connector.Transmit(big.data(), static_cast<uint32_t>(big.size())), "");
  // The pty's buffer is smaller than this: the writer must wait for room, not drop bytes.
  EXPECT_EQ(m_pty.ReceiveBytes(big.size()), big);
  EXPECT_TRUE(connector.WaitForTransmitComplete(kGenerousMs));
}

TEST_F(UartConnectorTest, TransmitCompleteWaitsForBytesTheDeviceDoesNotTake) {
  CUARTConnector connector;
  ASSERT_EQ(Connect(connector), "");
  // More than the pty holds while nobody reads the master: the writer cannot finish.
  const Bytes big = Pattern(60000);
  ASSERT_EQ(connector.Transmit(big.data(), static_cast<uint32_t>(big.size())), "");
  // After 200 ms with the master unread, completion must not be reported yet. It may be reported
  // only after the master has drained all 60000 bytes.
  EXPECT_FALSE(connector.WaitForTransmitComplete(200));
  EXPECT_EQ(m_pty.ReceiveBytes(big.size()).size(), big.size());
  EXPECT_TRUE(connector.WaitForTransmitComplete(kGenerousMs));
}

TEST_F(UartConnectorTest, TransmitBeyondTheRingIsReportedAndLatches) {
  CUARTConnector connector;
  ASSERT_EQ(Connect(connector), "");
  // One byte past the ring's capacity. The expected text shows 0+65537-0, so the capacity is 65536
  // and the refusal comes with nothing written or sent yet.
  const Bytes tooBig(CUARTTransportData::kTransmitCapacity + 1, 0x5A);
  EXPECT_EQ(connector.Transmit(tooBig.data(), static_cast<uint32_t>(tooBig.size())),
            "Transmit error CTransportData::StoreBytesForTransmission "
            "TransportStatusTransmitOverflow: m_nNumBytesWritten + nNumBytes - "
            "m_nNumBytesSentToUART=0+65537-0=65537 > m_nMaxTxQueueSize");
  // A byte from the device wakes the waiter. The latched overflow then surfaces on the next
  // Receive as "RxUnknownError" instead of data.
  ASSERT_TRUE(m_pty.Send({0x04}));
  EXPECT_TRUE(connector.WaitForReceivedBytes(kGenerousMs));  // the latch is news for the caller
  uint8_t nByte = 0;
  // Starts at 7 so the check below proves Receive writes 0 on the error rather than leaving the
  // count alone.
  uint32_t nCount = 7;
  EXPECT_EQ(connector.Receive(&nByte, 1, nCount, false), "RxUnknownError");
  EXPECT_EQ(nCount, 0u);
  EXPECT_TRUE(m_pty.ReceiveBytes(1, 100).empty());  // nothing of the refused transmit went out
}

TEST_F(UartConnectorTest, ReadPieceSizeBoundsCallbackChunks) {
  struct Case {
    const char* pszSetting;
    uint32_t nLargestAllowed;
  };
  // Both 0 and 2000 end in one-byte pieces, as the default does, while 4 and 1024 are taken as the
  // piece size. Each case gets its own connector and log, so nothing carries over.
  for (const Case& c : {Case{" RX_THREAD_SIZE=0\n", 1}, Case{" RX_THREAD_SIZE=2000\n", 1},
                        Case{" RX_THREAD_SIZE=4\n", 4}, Case{" RX_THREAD_SIZE=1024\n", 1024}}) {
    SCOPED_TRACE(c.pszSetting);
    CUARTConnector connector;
    ReceiveCallbackLog log;
    ASSERT_EQ(Connect(connector, c.pszSetting, &log), "");
    const Bytes bytes = Pattern(2000);
    ASSERT_TRUE(m_pty.Send(bytes));
    EXPECT_EQ(ReceiveAll(connector, bytes.size()), bytes);
    EXPECT_EQ(connector.Disconnect(), "");  // the callback has run for every stored chunk
    EXPECT_EQ(log.Snapshot(), bytes);
    EXPECT_LE(log.LargestPiece(), c.nLargestAllowed);
  }
}

// One TXPREFIXBYTES line with its expected result. bConnects false means Connect must fail with
// the parse message. bNoPrefix true means GetTransmitPrefix must return null. Otherwise prefix is
// the exact expected data.
struct PrefixCase {
  const char* pszLine;  // TXPREFIXBYTES line, "" for none
  bool bConnects;
  Bytes prefix;
  bool bNoPrefix;
};

class TransmitPrefixTest : public UartConnectorTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(TransmitPrefixTest, ParsedOrRefused) {
  CUARTConnector connector;
  const std::string strError = Connect(connector, GetParam().pszLine);
  if (!GetParam().bConnects) {
    // rfind from position 0 returns 0 only when the error starts with the fixed text, so the value
    // that follows it does not matter here.
    EXPECT_EQ(strError.rfind("Failed to parse TXPREFIXBYTES space-separated hex sequence ", 0), 0u) << strError;
    EXPECT_FALSE(connector.IsConnected());
    return;
  }
  ASSERT_EQ(strError, "");
  // NONE, in either case, leaves no prefix at all, unlike an absent line, which keeps the {0x01}
  // default.
  if (GetParam().bNoPrefix) {
    EXPECT_EQ(connector.GetTransmitPrefix(), nullptr);
  } else {
    ASSERT_NE(connector.GetTransmitPrefix(), nullptr);
    EXPECT_EQ(connector.GetTransmitPrefix()->data, GetParam().prefix);
  }
}

// Builds a line of nCount "A5" tokens, each followed by a space, so the value also ends in a
// space.
std::string Tokens(size_t nCount) {
  std::string strText = " TXPREFIXBYTES=";
  for (size_t i = 0; i < nCount; ++i) {
    strText += "A5 ";
  }
  return strText + "\n";
}

// These are kept as namespace-scope strings because PrefixCase holds only the c_str pointer, which
// must stay valid while the cases run. 128 tokens connect and 129 are refused.
const std::string k128Tokens = Tokens(128);
const std::string k129Tokens = Tokens(129);

// Per token, 0x, a bare x and leading zeros are all accepted. A value above one byte (1FF), a
// doubled prefix or a non-hex token fails the whole line.
INSTANTIATE_TEST_SUITE_P(Cases, TransmitPrefixTest,
                         ::testing::Values(PrefixCase{"", true, {0x01}, false},
                                           PrefixCase{" TXPREFIXBYTES=NONE\n", true, {}, true},
                                           PrefixCase{" TXPREFIXBYTES=none\n", true, {}, true},
                                           PrefixCase{" TXPREFIXBYTES=0x02 0xAA\n", true, {0x02, 0xAA}, false},
                                           PrefixCase{" TXPREFIXBYTES=x7 0ff\n", true, {0x07, 0xFF}, false},
                                           PrefixCase{k128Tokens.c_str(), true, Bytes(128, 0xA5), false},
                                           PrefixCase{k129Tokens.c_str(), false, {}, false},
                                           PrefixCase{" TXPREFIXBYTES=1FF\n", false, {}, false},
                                           PrefixCase{" TXPREFIXBYTES=0x0x\n", false, {}, false},
                                           PrefixCase{" TXPREFIXBYTES=01 zz\n", false, {}, false}));

// The failing value follows the fixed message after one space, and it is the whole line "01 1FF",
// not just the bad token.
TEST_F(UartConnectorTest, PrefixParseMessageCarriesTheValue) {
  CUARTConnector connector;
  EXPECT_EQ(Connect(connector, " TXPREFIXBYTES=01 1FF\n"),
            "Failed to parse TXPREFIXBYTES space-separated hex sequence 01 1FF");
}

// ---- line settings, read back on the master ----

struct LineCase {
  // cflagSet and iflagSet list bits that must all be on, and cflagClear and iflagClear list bits
  // that must all be off. A 0 in any of them checks nothing.
  const char* pszLines;
  uint32_t nBaudRate;
  tcflag_t cflagSet;
  tcflag_t cflagClear;
  tcflag_t iflagSet;
  tcflag_t iflagClear;
};

class LineSettingsTest : public UartConnectorTest, public ::testing::WithParamInterface<LineCase> {};

// A pty drops PARENB and forces CS8 whatever is asked; what it keeps is checked here, the rest
// in serial_port_test.
TEST_P(LineSettingsTest, AppliedToTheDevice) {
  CUARTConnector connector;
  ASSERT_EQ(Connect(connector, GetParam().pszLines), "");
  const termios t = MasterSettings();
  EXPECT_EQ(MasterBaudRate(), GetParam().nBaudRate);
  // The masks restrict each check to the listed bits, so a row that lists nothing passes these
  // four checks whatever else is set.
  EXPECT_EQ(t.c_cflag & GetParam().cflagSet, GetParam().cflagSet);
  EXPECT_EQ(t.c_cflag & GetParam().cflagClear, 0u);
  EXPECT_EQ(t.c_iflag & GetParam().iflagSet, GetParam().iflagSet);
  EXPECT_EQ(t.c_iflag & GetParam().iflagClear, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);  // raw
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineSettingsTest,
    ::testing::Values(
        LineCase{"", 115200, CRTSCTS | CLOCAL | CREAD, CSTOPB | PARODD | CMSPAR, 0, IXON | IXOFF},
        LineCase{" BAUDRATE=921600\n", 921600, 0, 0, 0, 0}, LineCase{" BAUDRATE=3000000\n", 3000000, 0, 0, 0, 0},
        LineCase{" BAUDRATE=4000000\n", 4000000, 0, 0, 0, 0},
        LineCase{" BAUDRATE=123456\n", 123456, 0, 0, 0, 0},  // no Bnnn constant: termios2
        LineCase{" PARITY=1\n", 115200, PARODD, CMSPAR, 0, 0},
        LineCase{" PARITY=2\n", 115200, 0, PARODD | CMSPAR, 0, 0},
        LineCase{" PARITY=3\n", 115200, PARODD | CMSPAR, 0, 0, 0},
        LineCase{" PARITY=4\n", 115200, CMSPAR, PARODD, 0, 0}, LineCase{" STOPBITS=1\n", 115200, CSTOPB, 0, 0, 0},
        LineCase{" STOPBITS=2\n", 115200, CSTOPB, 0, 0, 0}, LineCase{" CTS=0\n", 115200, 0, CRTSCTS, 0, 0},
        LineCase{" CTS=0\n RTS=2\n", 115200, CRTSCTS, 0, 0, 0},
        LineCase{" FLOWOUTX=1\n FLOWINX=1\n", 115200, 0, 0, IXON | IXOFF, 0}));

TEST_F(UartConnectorTest, XonXoffCharactersApplied) {
  CUARTConnector connector;
  // XONCHAR is given in hex and XOFFCHAR in decimal, and both must reach the control characters
  // unchanged.
  ASSERT_EQ(Connect(connector, " FLOWOUTX=1\n XONCHAR=0x21\n XOFFCHAR=34\n"), "");
  const termios t = MasterSettings();
  EXPECT_EQ(t.c_cc[VSTART], 0x21);
  EXPECT_EQ(t.c_cc[VSTOP], 34);
}

TEST_F(UartConnectorTest, InvalidLineSettingsAreRefused) {
  // Byte sizes 9 and 4, parity 5, three stop bits, and rates 0 and -5 all fail when the settings
  // are applied, with one shared message. The connector is left unconnected.
  for (const char* pszLine :
       {" BYTESIZE=9\n", " BYTESIZE=4\n", " PARITY=5\n", " STOPBITS=3\n", " BAUDRATE=0\n", " BAUDRATE=-5\n"}) {
    SCOPED_TRACE(pszLine);
    CUARTConnector connector;
    EXPECT_EQ(Connect(connector, pszLine), "Failed to set new comm settings!");
    EXPECT_FALSE(connector.IsConnected());
  }
}

TEST_F(UartConnectorTest, MissingBaudRateIsWrittenIntoOwnParameters) {
  // An absent or unparsable rate is replaced by 115200 in the connector's own copy of the
  // parameters, both as the value and as a line in its text.
  for (const char* pszLine : {"", " BAUDRATE=abc\n"}) {
    CUARTConnector connector;
    ASSERT_EQ(Connect(connector, pszLine), "");
    ASSERT_NE(connector.GetParameters(), nullptr);
    EXPECT_EQ(connector.GetParameters()->GetStringParameter("BAUDRATE", ""), "115200");
    EXPECT_NE(connector.GetParameters()->GetText().find("BAUDRATE=115200\n"), std::string::npos);
  }
  CUARTConnector connector;
  // 0x1C200 is 115200 in hex and parses, so the text is kept exactly as given, with no line added.
  ASSERT_EQ(Connect(connector, " BAUDRATE=0x1C200\n"), "");
  EXPECT_EQ(connector.GetParameters()->GetText(), Text(" BAUDRATE=0x1C200\n"));
}

// ---- life cycle ----

TEST_F(UartConnectorTest, SecondOpenOfTheSamePortFails) {
  CUARTConnector first;
  ASSERT_EQ(Connect(first), "");
  CUARTConnector second;
  const std::string strRefused = Connect(second);
  // The refusal carries a fixed text plus detail lines, and the detail names the port as busy
  // while the first connector holds it.
  EXPECT_EQ(FixedTextOf(strRefused), "Failed to open the specified port!");
  EXPECT_NE(DetailLinesOf(strRefused).find("busy"), std::string::npos) << strRefused;
  // A connected connector refuses before looking at the parameters, so empty ones are enough here.
  EXPECT_EQ(first.Connect(CCommunicationParameters(), nullptr, nullptr), "Already connected!");
  ASSERT_EQ(first.Disconnect(), "");
  EXPECT_EQ(Connect(second), "");  // released at disconnect
}

TEST_F(UartConnectorTest, DisconnectTwiceAndReconnectWhenNotConnected) {
  CUARTConnector connector;
  // Reconnect needs a live connection, and after Disconnect it is refused again.
  EXPECT_EQ(connector.Reconnect(nullptr), "Not connected!");
  ASSERT_EQ(Connect(connector), "");
  EXPECT_EQ(connector.Disconnect(), "");
  EXPECT_EQ(connector.Disconnect(), "Not connected!");
  EXPECT_EQ(connector.Reconnect(nullptr), "Not connected!");
  const uint8_t nByte = 1;
  EXPECT_EQ(connector.Transmit(&nByte, 1), "Not connected!");
  // A zero-length transmit succeeds even when unconnected, so the byte count is checked before the
  // connection.
  EXPECT_EQ(connector.Transmit(&nByte, 0), "");
  EXPECT_FALSE(connector.WaitForReceivedBytes(kGenerousMs));  // returns at once: nothing can come
}

TEST_F(UartConnectorTest, ReceivedBytesStayReadableAfterDisconnect) {
  CUARTConnector connector;
  ASSERT_EQ(Connect(connector), "");
  ASSERT_TRUE(m_pty.Send({1, 2, 3}));
  ASSERT_TRUE(connector.WaitForReceivedBytes(kGenerousMs));
  // Let all three arrive before stopping the reader.
  uint8_t arBuffer[8];
  uint32_t nCount = 0;
  const auto deadline = Clock::now() + milliseconds(kGenerousMs);
  // Loops until three bytes are seen, an error occurs or the deadline passes. The test relies on
  // the true call leaving the bytes in place, since the Receive after Disconnect must still return
  // all three.
  while (connector.Receive(arBuffer, sizeof arBuffer, nCount, true).empty() && nCount < 3 && Clock::now() < deadline) {
    connector.WaitForReceivedBytes(10);
  }
  ASSERT_EQ(connector.Disconnect(), "");
  // Disconnect stops the reader but keeps the ring, so the bytes stay readable.
  EXPECT_EQ(connector.Receive(arBuffer, sizeof arBuffer, nCount, false), "");
  EXPECT_EQ(Bytes(arBuffer, arBuffer + nCount), (Bytes{1, 2, 3}));
}

TEST_F(UartConnectorTest, ReconnectAtAnotherRateKeepsTheCallback) {
  CUARTConnector connector;
  ReceiveCallbackLog log;
  ASSERT_EQ(Connect(connector, " BAUDRATE=115200\n", &log), "");
  // New text changes the rate on the same connector, and the callback registered at Connect keeps
  // receiving.
  ASSERT_EQ(connector.Reconnect(Text(" BAUDRATE=3000000\n").c_str()), "");
  EXPECT_EQ(MasterBaudRate(), 3000000u);
  ASSERT_TRUE(m_pty.Send({0x04, 0x0E}));
  EXPECT_EQ(ReceiveAll(connector, 2), (Bytes{0x04, 0x0E}));

  // nullptr reuses the stored parameters, which now hold 3000000. It also ends the old reader, so
  // the log is complete.
  ASSERT_EQ(connector.Reconnect(nullptr), "");  // same parameters again; the old reader has ended
  EXPECT_EQ(log.Snapshot(), (Bytes{0x04, 0x0E}));
  EXPECT_EQ(MasterBaudRate(), 3000000u);
  EXPECT_EQ(connector.GetParameters()->GetIntParameter("BAUDRATE", 0), 3000000);
  // An empty string is refused and leaves the connection as it was.
  EXPECT_EQ(connector.Reconnect(""), "Empty string!");
  EXPECT_TRUE(connector.IsConnected());
}

TEST_F(UartConnectorTest, DeletedPrefixStaysDeletedAcrossReconnects) {
  CUARTConnector connector;
  ASSERT_EQ(Connect(connector, " BAUDRATE=115200\n TXPREFIXBYTES=0x02\n"), "");
  ASSERT_NE(connector.GetTransmitPrefix(), nullptr);
  // The deletion outlives Reconnect even when the new text names a prefix again.
  connector.DeleteTransmitPrefix();
  ASSERT_EQ(connector.Reconnect(Text(" BAUDRATE=921600\n TXPREFIXBYTES=0x02\n").c_str()), "");
  EXPECT_EQ(connector.GetTransmitPrefix(), nullptr);
}

TEST_F(UartConnectorTest, UnplugEndsReaderAndLetsEverythingReturnPromptly) {
  CUARTConnector connector;
  ASSERT_EQ(Connect(connector), "");
  // Closing the master makes the device look unplugged from the slave side.
  m_pty.CloseMaster();

  auto start = Clock::now();
  EXPECT_FALSE(connector.WaitForReceivedBytes(kGenerousMs));
  EXPECT_LT(Clock::now() - start, kPrompt);

  const uint8_t arCommand[] = {0x01, 0x03, 0x0C, 0x00};
  // Transmit still queues the bytes and returns no error. Only the completion wait reports that
  // they cannot go out.
  EXPECT_EQ(connector.Transmit(arCommand, sizeof arCommand), "");
  start = Clock::now();
  EXPECT_FALSE(connector.WaitForTransmitComplete(kGenerousMs));
  EXPECT_LT(Clock::now() - start, kPrompt);

  start = Clock::now();
  EXPECT_EQ(connector.Disconnect(), "");
  EXPECT_LT(Clock::now() - start, kPrompt);
}

TEST_F(UartConnectorTest, DeviceCountsAsGoneOnlyWhenTheLineClosedUnderIt) {
  CUARTConnector connector;
  EXPECT_FALSE(connector.IsDeviceGone());
  ASSERT_EQ(Connect(connector), "");
  // 50 ms without bytes ends the wait with false but does not mark the device gone.
  EXPECT_FALSE(connector.WaitForReceivedBytes(50));  // quiet is not gone
  EXPECT_FALSE(connector.IsDeviceGone());
  // A disconnect ends the reader too, but the device did not go.
  ASSERT_EQ(connector.Disconnect(), "");
  EXPECT_FALSE(connector.IsDeviceGone());

  ASSERT_EQ(Connect(connector), "");
  m_pty.CloseMaster();
  EXPECT_FALSE(connector.WaitForReceivedBytes(kGenerousMs));
  EXPECT_TRUE(connector.IsDeviceGone());
  // Reopening would give a fresh connection; closing leaves nothing to lose.
  ASSERT_EQ(connector.Disconnect(), "");
  EXPECT_FALSE(connector.IsDeviceGone());
}

TEST_F(UartConnectorTest, DestroyingAConnectedConnectorReleasesThePort) {
  {
    // The connector leaves scope without Disconnect. The destructor must close the port, or the
    // connector below would be refused as busy.
    CUARTConnector connector;
    ASSERT_EQ(Connect(connector), "");
  }
  CUARTConnector again;
  EXPECT_EQ(Connect(again), "");
}

TEST_F(UartConnectorTest, ModemLinesOnADeviceWithoutThemAreNoError) {
  CUARTConnector connector;
  // Refused while unconnected. Once connected, lowering and raising the lines on a pty that lacks
  // them is still reported as success.
  EXPECT_EQ(connector.EscapeModemLines(ModemLineChange::kLower, ModemLineChange::kRaise), "Not connected!");
  ASSERT_EQ(Connect(connector, " DTR=0\n RTS=0\n"), "");
  EXPECT_EQ(connector.EscapeModemLines(ModemLineChange::kLower, ModemLineChange::kRaise), "");
}

}  // namespace
