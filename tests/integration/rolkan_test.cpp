// The real rolkan against the real chipsim: every command's exact output and exit status on
// success and on failure, the usage and help texts, the HCD download's joining, test_uart's
// passes, and both sides of the LE throughput test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "chipsim_process.h"

namespace {

using chipsim_test::CChipsimProcess;
using Bytes = std::vector<uint8_t>;
using Args = std::vector<std::string>;

// A whole run, le_tx_test's fixed pauses (3.5 s) included, stays well within this.
constexpr int kRunTimeoutMs = 20000;

struct RunResult {
  // -1 remains when no exit status was recorded.
  int nExit = -1;
  std::string strOutput;           // rolkan's standard output
  std::vector<std::string> arLog;  // packets chipsim received, one hex line each
};

// Returns an empty string when the file cannot be opened, so a missing log reads as no packets.
std::string ReadFile(const std::string& strPath) {
  std::ifstream file(strPath);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Splits on '\n' with the newline dropped; a final line without a newline is still kept.
std::vector<std::string> Lines(const std::string& strText) {
  std::vector<std::string> arLines;
  std::istringstream stream(strText);
  for (std::string strLine; std::getline(stream, strLine);) {
    arLines.push_back(strLine);
  }
  return arLines;
}

bool EndsWith(const std::string& strText, const std::string& strEnd) {
  return strText.size() >= strEnd.size() && strText.compare(strText.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
}

// The dump lines of bytes that are all zero from nFrom to nCount, as rolkan prints them.
std::string ZeroDumpLines(size_t nFrom, size_t nCount) {
  std::string strText;
  char szOffset[24];
  for (size_t nLine = nFrom; nLine < nCount; nLine += 16) {
    std::snprintf(szOffset, sizeof szOffset, "%04zX", nLine);
    strText += std::string(szOffset) + " <";
    for (size_t i = nLine; i < std::min(nLine + 16, nCount); ++i) {
      strText += " 00";
    }
    strText += " >\n";
  }
  return strText;
}

Bytes HcdRecord(uint8_t nOpcode, uint32_t nAddress, size_t nData, uint8_t nSeed = 0) {
  // The record layout is opcode, 0xFC, a length byte covering the 4 address bytes plus the data,
  // the address low byte first, and then the data bytes nSeed, nSeed+1, and so on, wrapping at
  // 256. WriteRecord(0x1000, 200, 1) comes to 207 bytes: 4C FC CC 00 10 00 00 01 02 and onward.
  Bytes arRecord = {nOpcode, 0xFC, static_cast<uint8_t>(nData + 4)};
  for (int i = 0; i < 4; ++i) {
    arRecord.push_back(static_cast<uint8_t>(nAddress >> (8 * i)));
  }
  for (size_t i = 0; i < nData; ++i) {
    arRecord.push_back(static_cast<uint8_t>(nSeed + i));
  }
  return arRecord;
}

Bytes WriteRecord(uint32_t nAddress, size_t nData, uint8_t nSeed = 0) {
  return HcdRecord(0x4C, nAddress, nData, nSeed);
}
// A launch carries only the address, so its length byte is 4.
Bytes LaunchRecord(uint32_t nAddress) { return HcdRecord(0x4E, nAddress, 0); }

class RolkanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the buffer has to be writable.
    char szTemplate[] = "/tmp/rolkan_test_XXXXXX";
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    m_strDir = szTemplate;
  }
  void TearDown() override {
    // Only files registered through TempFile are removed, and rmdir follows them, so the folder
    // has to be empty of anything else.
    for (const std::string& strFile : m_arFiles) {
      std::remove(strFile.c_str());
    }
    rmdir(m_strDir.c_str());
  }

  // Registers the path for removal in TearDown before anything creates the file.
  std::string TempFile(const std::string& strName) {
    m_arFiles.push_back(m_strDir + "/" + strName);
    return m_arFiles.back();
  }

  std::string WriteHcd(const std::string& strName, const std::vector<Bytes>& arRecords) {
    const std::string strPath = TempFile(strName);
    std::ofstream file(strPath, std::ios::binary);
    for (const Bytes& arRecord : arRecords) {
      file.write(reinterpret_cast<const char*>(arRecord.data()), static_cast<std::streamsize>(arRecord.size()));
    }
    return strPath;
  }

  // chipsim with the options runs rolkan with the arguments ({port} for its pty).
  RunResult Run(const Args& arChipsimOptions, const Args& arRolkanArgs) {
    // The current file count becomes part of the name, and each TempFile call raises that count,
    // so every Run within one test writes its own log.
    const std::string strLog = TempFile("log" + std::to_string(m_arFiles.size()) + ".txt");
    Args arArgs = arChipsimOptions;
    // chipsim's own options come first; after "--" comes the rolkan command line whose packets
    // chipsim logs to strLog.
    arArgs.insert(arArgs.end(), {"--log", strLog, "--", FW_ROLKAN_PATH});
    arArgs.insert(arArgs.end(), arRolkanArgs.begin(), arRolkanArgs.end());
    CChipsimProcess process;
    RunResult result;
    EXPECT_TRUE(process.Start(FW_CHIPSIM_PATH, arArgs));
    // chipsim has to announce its pty before rolkan's exit is awaited; an empty port means it
    // never got that far.
    EXPECT_NE(process.ReadPort(), "");
    result.nExit = process.Wait(kRunTimeoutMs);
    result.strOutput = process.RestOfOutput();
    result.arLog = Lines(ReadFile(strLog));
    return result;
  }

  // rolkan alone, for runs that open no chip.
  static RunResult RunAlone(const Args& arArgs) {
    CChipsimProcess process;
    RunResult result;
    EXPECT_TRUE(process.Start(FW_ROLKAN_PATH, arArgs));
    result.nExit = process.Wait(kRunTimeoutMs);
    result.strOutput = process.RestOfOutput();
    return result;
  }

  std::string m_strDir;
  std::vector<std::string> m_arFiles;
};

// ---- device commands ----

TEST_F(RolkanTest, ResetSucceedsWith1AndFailsWith0WithoutAMessage) {
  const std::string strSent = "Sending HCI Command :\n0000 < 01 03 0C 00 >\n";
  // The command name is given in upper case here and in lower case below, and both are accepted.
  RunResult run = Run({}, {"RESET", "{port}"});
  EXPECT_EQ(run.nExit, 1);
  EXPECT_EQ(run.strOutput, strSent + "Received HCI Event:\n0000 < 04 0E 04 01 03 0C 00 >\nSuccess\n");

  // chipsim's --status here makes the reply to 0x0C03 carry 0x0C, and rolkan names that status as
  // it refuses.
  run = Run({"--status", "0x0C03:0x0C"}, {"reset", "{port}", "115200"});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_EQ(run.strOutput, strSent +
                               "Received HCI Event:\n0000 < 04 0E 04 01 03 0C 0C >\n"
                               "The chip refused command 0x0C03 with status 0x0C (Command Disallowed)\n");

  // With the reply dropped, only the sent command is printed and the run still ends with 0.
  run = Run({"--drop", "0x0C03"}, {"reset", "{port}"});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_EQ(run.strOutput, strSent);
}

TEST_F(RolkanTest, APortThatDoesNotOpenIsReportedWith0) {
  for (const char* szCommand : {"reset", "read_name", "le_test_end", "le_rx_test"}) {
    const RunResult run = RunAlone({szCommand, "/nonexistent/tty0"});
    EXPECT_EQ(run.nExit, 0) << szCommand;
    EXPECT_EQ(run.strOutput, "Open /nonexistent/tty0 port Failed\n") << szCommand;
  }
  // Only the message is checked for download_mode; its exit status is not.
  const RunResult run = RunAlone({"download_mode", "COMX", "115200"});
  EXPECT_EQ(run.strOutput, "Open COMX port Failed\n");
}

TEST_F(RolkanTest, ReadNameAndReadBdAddrPrintTheReplyAndAlwaysGive0) {
  // The event's length byte is 0xFC, so the dump covers 3 + 252 = 255 bytes: the first line holds
  // 16 and ZeroDumpLines(16, 255) holds the rest.
  RunResult run = Run({}, {"read_name", "{port}"});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_EQ(run.strOutput,
            "Sending read name Command :\nReceived HCI Event:\n"
            "0000 < 04 0E FC 01 14 0C 00 63 68 69 70 73 69 6D 00 00 >\n" +
                ZeroDumpLines(16, 255) + "Local name: \"chipsim\"\n");

  run = Run({}, {"read_bdaddr", "{port}", "115200"});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_EQ(run.strOutput,
            "Sending read bdaddr Command :\n0000 < 01 09 10 00 >\n"
            "Received HCI Event:\n0000 < 04 0E 0A 01 09 10 00 66 55 44 33 22 11 >\n"
            "BD_ADDR: 11:22:33:44:55:66\n");

  run = Run({"--drop", "0x1009"}, {"read_bdaddr", "{port}"});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_EQ(run.strOutput, "Sending read bdaddr Command :\n0000 < 01 09 10 00 >\n");
}

TEST_F(RolkanTest, WriteBdAddrSendsThePairsInTheOrderWritten) {
  // The address bytes go out in the order they were typed, 11 first, as the log line shows.
  RunResult run = Run({}, {"write_bdaddr", "{port}", "112233445566"});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_EQ(run.strOutput,
            "Sending HCI Command:\n0000 < 01 01 FC 06 11 22 33 44 55 66 >\n"
            "Received HCI Event: 7\n0000 < 04 0E 04 01 01 FC 00 >\nSuccess\n");
  EXPECT_EQ(run.arLog, (std::vector<std::string>{"01 01 FC 06 11 22 33 44 55 66"}));

  run = Run({"--status", "0xFC01:0x12"}, {"write_bdaddr", "{port}", "112233445566"});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_EQ(run.strOutput,
            "Sending HCI Command:\n0000 < 01 01 FC 06 11 22 33 44 55 66 >\n"
            "Received HCI Event: 7\n0000 < 04 0E 04 01 01 FC 12 >\n"
            "The chip refused command 0xFC01 with status 0x12 (Invalid HCI Command Parameters)\n"
            "Write BDA Command failed \n");

  // Eleven hex digits are one short, so rolkan prints the usage and sends nothing.
  run = Run({}, {"write_bdaddr", "{port}", "11223344556"});
  EXPECT_EQ(run.strOutput, "Usage: Rolkan write_bdaddr COMx 112233332211 \n");
  EXPECT_TRUE(run.arLog.empty());
}

TEST_F(RolkanTest, UpdateBaudRateTellsTheChipTheNewRateAtTheCurrentOne) {
  // 3000000 is 0x2DC6C0, sent low byte first as C0 C6 2D 00.
  RunResult run = Run({"--follow-baud"}, {"update_baudrate", "{port}", "115200", "3000000"});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_EQ(run.strOutput,
            "Sending update baudrate Command :\n0000 < 01 18 FC 06 00 00 C0 C6 2D 00 >\n"
            "HCI Event\n0000 < 04 0E 04 01 18 FC 00 >\n");

  // The dump follows also when nothing came.
  run = Run({"--drop", "0xFC18"}, {"update_baudrate", "{port}", "115200", "3000000"});
  EXPECT_EQ(run.strOutput,
            "Sending update baudrate Command :\n0000 < 01 18 FC 06 00 00 C0 C6 2D 00 >\n"
            "HCI Event\n >\n");

  run = Run({}, {"update_baudrate", "{port}", "115200"});
  EXPECT_EQ(run.strOutput.rfind("Usage: rolk help\n", 0), 0u);
}

TEST_F(RolkanTest, DownloadModeGives1OnceSentAndShowsTheEventTwice) {
  // The event's length byte is 0x1A, so the dump is 3 + 26 = 29 bytes: 16 on the first line and 13
  // on the ZeroDumpLines line.
  const std::string strEvent = "0000 < 04 0E 1A 01 ED FF 00 00 00 00 00 00 00 00 00 00 >\n" + ZeroDumpLines(16, 29);
  RunResult run = Run({}, {"download_mode", "{port}", "115200"});
  EXPECT_EQ(run.nExit, 1);
  EXPECT_EQ(run.strOutput,
            " Enter Download Mode baudrate 115200 \nReceived HCI Event:\n" + strEvent + "HCI Event\n" + strEvent);
  ASSERT_EQ(run.arLog.size(), 1u);
  EXPECT_EQ(run.arLog[0], "01 ED FF 14 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF ED FF 01 00");

  run = Run({"--drop", "0xFFED"}, {"download_mode", "{port}", "115200"});
  EXPECT_EQ(run.nExit, 1);
  EXPECT_EQ(run.strOutput, " Enter Download Mode baudrate 115200 \n");
}

TEST_F(RolkanTest, TestUartRunsPassesAcrossTheCounterWrapUntilTheNameComesBackChanged) {
  // Pass 205 reads a changed name: passes 1 to 200 carry counters 0 to 199, then 1 to 5.
  const RunResult run = Run({"--corrupt", "0x0C14:205"}, {"test_uart", "{port}", "115200"});
  EXPECT_EQ(run.nExit, 1);
  std::string strExpected = "[execute_test_uart] baudrate 115200 \n";
  for (int nCount = 0; nCount < 200; nCount += 10) {
    strExpected += "Test Count = " + std::to_string(nCount) + "\n";
  }
  strExpected +=
      "Written Data : \n"
      "0000 < 01 13 0C F8 05 35 36 37 38 39 30 31 32 33 34 35 >\n";
  ASSERT_EQ(run.strOutput.substr(0, strExpected.size()), strExpected);
  const std::string strTail = run.strOutput.substr(strExpected.size());
  EXPECT_NE(strTail.find(" >\nRead Data : dwRead 255 \n"
                         "0000 < 04 0E FC 01 14 0C 00 05 35 36 37 38 39 30 31 32 >\n"),
            std::string::npos);
  // The last name byte came back with bit 0 flipped: "1" became "0".
  EXPECT_TRUE(EndsWith(strTail, " 36 37 38 39 30 30 >\n")) << strTail;
  EXPECT_EQ(run.arLog.size(), 410u);
  EXPECT_EQ(run.arLog[400].substr(0, 15), "01 13 0C F8 01 ");  // pass 201: the counter wrapped
}

TEST_F(RolkanTest, TestUartStopsAtOnceWhenTheNameDoesNotComeBack) {
  // With no reply to the read, the first pass prints dwRead 0 and the test ends there with exit 1.
  const RunResult run = Run({"--drop", "0x0C14"}, {"test_uart", "{port}", "115200"});
  EXPECT_EQ(run.nExit, 1);
  EXPECT_NE(run.strOutput.find("Written Data : \n0000 < 01 13 0C F8 00 35 "), std::string::npos);
  EXPECT_TRUE(EndsWith(run.strOutput, " >\nRead Data : dwRead 0 \n >\n")) << run.strOutput;
}

// ---- LE test modes and carrier ----

TEST_F(RolkanTest, LeTestModesAndTheCarrierSendTheirBytesAndGive1OnSuccess) {
  struct Case {
    Args arArgs;
    std::string strSent;
    std::string strReply;
    std::string strAfter;
  };
  // The case's decimal arguments appear in the packet as single bytes: 19 as 0x13, 37 as 0x25, 40
  // as 0x28 and -10 as 0xF6.
  const std::vector<Case> kCases = {
      {{"le_receiver_test", "{port}", "19"},
       "01 1D 20 01 13",
       "04 0E 04 01 1D 20 00",
       "Success\nLE Receiver Test running, to stop execute le_test_end\n"},
      {{"le_transmitter_test", "{port}", "0", "37", "0"},
       "01 1E 20 03 00 25 00",
       "04 0E 04 01 1E 20 00",
       "Success\nLE Transmitter Test running, to stop execute le_test_end\n"},
      {{"set_tx_frequency_arm", "{port}", "1", "40", "0", "-10"},
       "01 14 FC 07 00 28 00 03 08 F6 00",
       "04 0E 04 01 14 FC 00",
       "Success\n"},
      {{"set_tx_frequency_arm", "{port}", "0"},
       "01 14 FC 07 01 02 00 00 00 00 00",
       "04 0E 04 01 14 FC 00",
       "Success\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arArgs[0] + " " + c.arArgs[2]);
    const RunResult run = Run({}, c.arArgs);
    EXPECT_EQ(run.nExit, 1);
    EXPECT_EQ(run.strOutput, "Sending HCI Command:\n0000 < " + c.strSent + " >\nReceived HCI Event:\n0000 < " +
                                 c.strReply + " >\n" + c.strAfter);
    // Exactly one packet reaches the chip in each case.
    EXPECT_EQ(run.arLog, std::vector<std::string>{c.strSent});
  }
}

TEST_F(RolkanTest, LeTestModesGive0WithoutAMessageWhenTheChipRefuses) {
  RunResult run = Run({"--status", "0x201D:0x0C"}, {"le_receiver_test", "{port}", "19"});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_EQ(run.strOutput,
            "Sending HCI Command:\n0000 < 01 1D 20 01 13 >\n"
            "Received HCI Event:\n0000 < 04 0E 04 01 1D 20 0C >\n"
            "The chip refused command 0x201D with status 0x0C (Command Disallowed)\n");
  // A dropped reply gives 0 without a refusal line, because no event came for rolkan to show.
  run = Run({"--drop", "0xFC14"}, {"set_tx_frequency_arm", "{port}", "0"});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_EQ(run.strOutput, "Sending HCI Command:\n0000 < 01 14 FC 07 01 02 00 00 00 00 00 >\n");
  // No test running: the chip refuses to end one.
  run = Run({}, {"le_test_end", "{port}"});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_EQ(run.strOutput,
            "Sending HCI Command:\n0000 < 01 1F 20 00 >\n"
            "Received HCI Event:\n0000 < 04 0E 04 01 1F 20 0C >\n"
            "The chip refused command 0x201F with status 0x0C (Command Disallowed)\n");
}

TEST_F(RolkanTest, TestEndInALaterRunReportsTheReceiverTestsPackets) {
  CChipsimProcess chipsim;
  // This chipsim keeps running across two separate rolkan runs, so whatever state the receiver
  // test leaves in it can still be seen by le_test_end.
  ASSERT_TRUE(chipsim.Start(FW_CHIPSIM_PATH, {"--le-test-packets", "4660"}));
  const std::string strPort = chipsim.ReadPort();
  ASSERT_NE(strPort, "");
  EXPECT_EQ(RunAlone({"le_receiver_test", strPort, "39"}).nExit, 1);
  const RunResult run = RunAlone({"le_test_end", strPort});
  // 4660 is 0x1234; the event carries it low byte first as 34 12.
  EXPECT_EQ(run.nExit, 1);
  EXPECT_EQ(run.strOutput,
            "Sending HCI Command:\n0000 < 01 1F 20 00 >\n"
            "Received HCI Event:\n0000 < 04 0E 06 01 1F 20 00 34 12 >\n"
            "LE test packets received: 4660\n"
            "Success num_packets_received 4660\n");
  // chipsim has to be ended explicitly because it does not end when a rolkan run ends.
  chipsim.Signal(SIGTERM);
  EXPECT_EQ(chipsim.Wait(), 0);
}

// ---- HCD download ----

TEST_F(RolkanTest, DownloadJoinsContiguousRecordsInto240ByteWritesBeforeTheLaunch) {
  const std::string strHcd =
      WriteHcd("two.hcd", {WriteRecord(0x1000, 200, 1), WriteRecord(0x10C8, 200, 2), LaunchRecord(0x1000)});
  const RunResult run = Run({}, {"download", "{port}", strHcd, "baudrate", "115200"});
  EXPECT_EQ(run.nExit, 1);
  const std::string& strOut = run.strOutput;
  EXPECT_EQ(strOut.rfind("baud rate is 115200\nSending reset Command:\nReceived HCI Event:\n"
                         "0000 < 04 0E 04 01 03 0C 00 >\nSuccess\n"
                         "sending record at:0x1000, 240 bytes\nSending HCI Command:\n"
                         "0000 < 01 4C FC F4 00 10 00 00 01 02 03 04 05 06 07 08 >\n",
                         0),
            0u);
  EXPECT_NE(strOut.find(" >\nReceived HCI Event: 7\n0000 < 04 0E 04 01 4C FC 00 >\nSuccess\n"
                        "LaunchRam\nsending record at:0x10f0, 160 bytes\n"),
            std::string::npos);
  const std::string strEnd =
      "Sending HCI Command:\n0000 < 01 4E FC 04 00 10 00 00 >\n"
      "Received HCI Event: 7\n0000 < 04 0E 04 01 4E FC 00 >\nSuccess\n"
      "Download .hcd file success\n";
  EXPECT_TRUE(EndsWith(strOut, strEnd)) << strOut;
  // The four packets are the reset, two writes and the launch.
  ASSERT_EQ(run.arLog.size(), 4u);
  EXPECT_EQ(run.arLog[1].substr(0, 26), "01 4C FC F4 00 10 00 00 01");
  // A full chunk comes to 4 header bytes, 4 address bytes and 240 data bytes, 248 bytes in all,
  // logged as two hex digits per byte plus a space between bytes.
  EXPECT_EQ(run.arLog[1].size(), 248u * 3 - 1);
  // The second chunk starts with the second record's byte 40 (seed 2 + 40 = 0x2A).
  EXPECT_EQ(run.arLog[2].substr(0, 26), "01 4C FC A4 F0 10 00 00 2A");
  EXPECT_EQ(run.arLog[3], "01 4E FC 04 00 10 00 00");
}

TEST_F(RolkanTest, DownloadSendsAnAddressJumpAtOnceAndDataLeftAtTheEnd) {
  // 0x2000 + 100 does not reach 0x3000, so the first record is flushed as soon as the gap is
  // found; 0x68 is 100 + 4.
  const std::string strHcd = WriteHcd("jump.hcd", {WriteRecord(0x2000, 100), WriteRecord(0x3000, 100)});
  const RunResult run = Run({}, {"download", "{port}", strHcd});
  EXPECT_EQ(run.nExit, 1);
  ASSERT_EQ(run.arLog.size(), 3u);
  EXPECT_EQ(run.arLog[1].substr(0, 23), "01 4C FC 68 00 20 00 00");
  // No launch follows: the last chunk is still sent, not lost.
  EXPECT_EQ(run.arLog[2].substr(0, 23), "01 4C FC 68 00 30 00 00");
  EXPECT_NE(run.strOutput.find("sending record at:0x3000, 100 bytes\n"), std::string::npos);
}

TEST_F(RolkanTest, DownloadOfAFileStartingWithALaunchSendsAnEmptyWriteFirst) {
  const std::string strHcd = WriteHcd("launch.hcd", {LaunchRecord(0x5000)});
  const RunResult run = Run({}, {"download", "{port}", strHcd});
  EXPECT_EQ(run.nExit, 1);
  // The pending write is empty, so its length byte is the 4 address bytes alone, sent just before
  // the launch.
  EXPECT_EQ(run.arLog, (std::vector<std::string>{"01 03 0C 00", "01 4C FC 04 00 50 00 00", "01 4E FC 04 00 50 00 00"}));
  EXPECT_NE(run.strOutput.find("LaunchRam\nsending record at:0x5000, 0 bytes\n"), std::string::npos);
}

TEST_F(RolkanTest, DownloadOfAPending239AndA251ByteRecordSendsTwoFullChunksThenTen) {
  // 239 + 251 = 490 bytes are joined into chunks of 240 at 0, 240 at 0xF0 and 10 at 0x1E0; the
  // last chunk's length byte is 0x0E (10 + 4).
  const std::string strHcd = WriteHcd("split.hcd", {WriteRecord(0, 239), WriteRecord(239, 251, 0x80), LaunchRecord(0)});
  const RunResult run = Run({}, {"download", "{port}", strHcd});
  EXPECT_EQ(run.nExit, 1);
  ASSERT_EQ(run.arLog.size(), 5u);
  EXPECT_EQ(run.arLog[1].substr(0, 23), "01 4C FC F4 00 00 00 00");
  // Byte 238 of the first record is 0xEE; after it comes the second record's first byte, its seed
  // 0x80.
  EXPECT_EQ(run.arLog[1].substr(run.arLog[1].size() - 5), "EE 80");  // 239 bytes, then one more
  EXPECT_EQ(run.arLog[2].substr(0, 26), "01 4C FC F4 F0 00 00 00 81");
  // Bytes 241 to 250 of the second record are 0x80 + 241 and onward, wrapped to 0x71 through 0x7A.
  EXPECT_EQ(run.arLog[3], "01 4C FC 0E E0 01 00 00 71 72 73 74 75 76 77 78 79 7A");
  EXPECT_EQ(run.arLog[4], "01 4E FC 04 00 00 00 00");
}

TEST_F(RolkanTest, DownloadFailuresEndWith0AndTheirMessages) {
  // A file that stops inside a record is not reported as sent, and nothing of it reaches the
  // chip, not even the reset.
  Bytes arTruncated = WriteRecord(0x1000, 50);
  // The record's first 30 of 57 bytes: 7 header bytes and 23 of its 50 data bytes.
  arTruncated.resize(30);
  // The first record takes 7 + 10 = 17 bytes, so the cut record starts at offset 0x11.
  const std::string strBroken = WriteHcd("broken.hcd", {WriteRecord(0x1000, 10), arTruncated});
  RunResult run = Run({}, {"download", "{port}", strBroken});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_TRUE(EndsWith(run.strOutput, "HCD file " + strBroken +
                                          " is cut short inside record 2 (at offset 0x11)\n"
                                          "Not enough HCD data bytes in record\nFailed to send *.hcd file\n"))
      << run.strOutput;
  EXPECT_TRUE(run.arLog.empty());

  run = Run({}, {"download", "{port}", m_strDir + "/missing.hcd"});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_NE(run.strOutput.find("Failed to open HCD file " + m_strDir + "/missing.hcd\nFailed to send *.hcd file\n"),
            std::string::npos);
  run = Run({}, {"download", "{port}", m_strDir});  // a directory is no file
  EXPECT_NE(run.strOutput.find("Failed to open HCD file"), std::string::npos);

  const std::string strHcd = WriteHcd("ok.hcd", {WriteRecord(0x1000, 240), WriteRecord(0x10F0, 240), LaunchRecord(0)});
  // Going by the expected output, the failing status comes on the second write's reply, so the
  // failure is reported for portion 10f0 and no launch follows.
  run = Run({"--status", "0xFC4C:0x07:2"}, {"download", "{port}", strHcd});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_TRUE(EndsWith(run.strOutput,
                       "0000 < 04 0E 04 01 4C FC 07 >\n"
                       "The chip refused command 0xFC4C with status 0x07 (Memory Capacity Exceeded)\n"
                       "Failed SendHcdRecord\n"
                       "Failed to send hcd portion at 10f0\n"
                       "Failed to send *.hcd file\n"))
      << run.strOutput;

  // Here the writes succeed and only the launch is refused; the message gives the launch address
  // in hex, 0.
  run = Run({"--status", "0xFC4E:0x12"}, {"download", "{port}", strHcd});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_TRUE(EndsWith(run.strOutput,
                       "0000 < 04 0E 04 01 4E FC 12 >\n"
                       "The chip refused command 0xFC4E with status 0x12 (Invalid HCI Command Parameters)\n"
                       "Failed SendLaunchRam\n"
                       "Failed to send launch ram cmd for 0\n"
                       "Failed to send *.hcd file\n"))
      << run.strOutput;
}

TEST_F(RolkanTest, DownloadGoesOnAfterAFailedResetAndWaitsForTheOperatorWhenAsked) {
  const std::string strHcd = WriteHcd("one.hcd", {WriteRecord(0x1000, 4), LaunchRecord(0x1000)});
  // The operator's key press comes from standard input, which the child inherits.
  int arKey[2];
  // A pipe holding one byte, with its write end closed, lets the child's single key read return
  // immediately.
  ASSERT_EQ(pipe(arKey), 0);
  ASSERT_EQ(write(arKey[1], "k", 1), 1);
  close(arKey[1]);
  // The test's own standard input is saved and restored around Run, so tests after this one read
  // from the original one again.
  const int nSavedStdin = dup(STDIN_FILENO);
  dup2(arKey[0], STDIN_FILENO);
  close(arKey[0]);
  const RunResult run = Run({"--status", "0x0C03:0x01"}, {"download", "{port}", strHcd, "WAIT", "baudrate", "115200"});
  dup2(nSavedStdin, STDIN_FILENO);
  close(nSavedStdin);
  // The reset is refused with status 0x01, and the download still goes on to end with 1.
  EXPECT_EQ(run.nExit, 1);
  EXPECT_EQ(run.strOutput.rfind("baud rate is 115200\n"
                                "Reset the chip to autobaud state and press any key! \n"
                                "Sending reset Command:\nReceived HCI Event:\n"
                                "0000 < 04 0E 04 01 03 0C 01 >\n"
                                "The chip refused command 0x0C03 with status 0x01 (Unknown HCI Command)\n"
                                "reset Failed\n",
                                0),
            0u);
  EXPECT_NE(run.strOutput.find("Download .hcd file success\n"), std::string::npos);
}

// ---- LE throughput ----

TEST_F(RolkanTest, LeRxTestCountsOnlyTheConnectionsDataAndPrintsTheRate) {
  // The chip goes away after its stream, so the test ends without its ten quiet seconds.
  const RunResult run = Run({"--acl-stream", "20:200:10", "--unplug-after", "1"}, {"le_rx_test", "{port}"});
  EXPECT_EQ(run.nExit, 0);
  const std::string strHead =
      "Sending HCI Command:\n0000 < 01 0A 20 01 01 >\n"
      "Received HCI Event: 7\n0000 < 04 0E 04 01 0A 20 00 >\nSuccess\n"
      "Received HCI Event:\n0000 < 04 FF 05 55 00 00 40 00 >\n"
      "Connection handle 0x40 \n"
      "Received HCI Event:\n0000 < 04 3E 0B 07 40 00 FB 00 48 08 FB 00 48 08 >\n";
  // The rest of the output has a varying rate and time, so it is matched by regex instead of
  // compared literally.
  ASSERT_EQ(run.strOutput.substr(0, strHead.size()), strHead);
  // Every 200-byte packet of handle 0x40 counts; those of 0x140 in between do not.
  EXPECT_TRUE(std::regex_match(run.strOutput.substr(strHead.size()),
                               std::regex("\\.+\n [0-9]+\\.[0-9]{6} kbps time [1-9][0-9]* "
                                          "data 4000 \n")))
      << run.strOutput.substr(strHead.size());
}

TEST_F(RolkanTest, LeRxTestEndsWith0WhenAdvertisingFailsOrNobodyConnects) {
  RunResult run = Run({"--status", "0x200A:0x0C"}, {"le_rx_test", "{port}", "115200"});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_EQ(run.strOutput,
            "Sending HCI Command:\n0000 < 01 0A 20 01 01 >\n"
            "Received HCI Event: 7\n0000 < 04 0E 04 01 0A 20 0C >\n"
            "The chip refused command 0x200A with status 0x0C (Command Disallowed)\n"
            "Start Adv command failed \n");

  // With no peer connecting, only the advertising command and its success are printed before
  // chipsim goes away.
  run = Run({"--no-peer", "--unplug-after", "1"}, {"le_rx_test", "{port}"});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_EQ(run.strOutput,
            "Sending HCI Command:\n0000 < 01 0A 20 01 01 >\n"
            "Received HCI Event: 7\n0000 < 04 0E 04 01 0A 20 00 >\nSuccess\n");
}

const char* const kCreateConnectionSent =
    "Sending HCI Command:\n"
    "0000 < 01 0D 20 19 10 00 10 00 00 00 11 22 33 44 55 66 >\n"
    "0010 < 00 10 00 10 00 00 00 0A 00 00 00 00 00 >\n";

// The packet length of 500 is over the chip's 251-byte LE ACL length, so each packet carries 251
// payload bytes.
TEST_F(RolkanTest, LeTxTestSendsPacketsCutToTheChipsLengthAndPrintsTheRate) {
  const RunResult run = Run({}, {"le_tx_test", "{port}", "112233445566", "500", "20"});
  EXPECT_EQ(run.nExit, 0);
  const std::string strHead = std::string(kCreateConnectionSent) +
                              "Received HCI Event: 7\n0000 < 04 0F 04 00 01 0D 20 >\nSuccess\n"
                              "Received HCI Event:\n0000 < 04 3E 13 01 00 40 00 00 00 11 22 33 44 55 66 10 >\n"
                              "0010 < 00 00 00 0A 00 00 >\n"
                              "Received HCI Event:\n0000 < 04 3E 0B 07 40 00 FB 00 48 08 FB 00 48 08 >\n"
                              "Sending HCI Command:\n0000 < 01 22 20 06 40 00 FB 00 90 42 >\n"
                              "Received HCI Event: 9\n0000 < 04 0E 06 01 22 20 00 40 00 >\nSuccess\n"
                              "LE Set data len success \n"
                              "Sending set LE PHY command :\n0000 < 32 20 07 40 00 00 02 02 00 00 >\n"
                              "Sending HCI Command:\n0000 < 01 32 20 07 40 00 00 02 02 00 00 >\n"
                              "Received HCI Event: 7\n0000 < 04 0F 04 00 01 32 20 >\nSuccess\nSet Phy Success \n"
                              "Received HCI Event:\n0000 < 04 3E 06 0C 00 40 00 02 02 >\n"
                              "Connection Handle 0x40 \n"
                              "Sending read LE BUffer size Command :\n0000 < 01 02 20 00 >\n"
                              "Received HCI Event:\n0000 < 04 0E 07 01 02 20 00 FB 00 08 >\n"
                              "ACL Packet size 251 Total Max Packet 8 \n";
  ASSERT_EQ(run.strOutput.substr(0, strHead.size()), strHead);
  EXPECT_TRUE(std::regex_match(run.strOutput.substr(strHead.size()),
                               std::regex("\\.{20}\n [0-9]+\\.[0-9]{6} kbps time [0-9]+")))
      << run.strOutput.substr(strHead.size());
  // A packet length of 500 against an LE ACL length of 251: packets of 251 payload bytes. The
  // credits prove that at least 13 arrived (8 at the start, then one per completed packet);
  // the rest may still be in the pty when the closing port purges it.
  int nAclPackets = 0;
  for (const std::string& strLine : run.arLog) {
    if (strLine.rfind("02 ", 0) == 0) {
      ++nAclPackets;
      EXPECT_EQ(strLine.substr(0, 23), "02 40 00 FB 00 41 42 43");
      // An ACL packet is the 02 indicator, 2 handle bytes, 2 length bytes and 251 payload bytes,
      // 256 bytes in all.
      EXPECT_EQ(strLine.size(), 256u * 3 - 1);
    }
  }
  EXPECT_GE(nAclPackets, 13);
  EXPECT_LE(nAclPackets, 20);
}

TEST_F(RolkanTest, LeTxTestStopsWhenTheChipGivesNoMoreCredits) {
  // Two starting credits plus three completed packets allow 2 + 3 = 5 packets, after which the
  // credits run out.
  const RunResult run =
      Run({"--le-acl", "27:2", "--completed-limit", "3"}, {"le_tx_test", "{port}", "112233445566", "246", "10"});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_NE(run.strOutput.find("ACL Packet size 27 Total Max Packet 2 \n.....\n"
                               "No credits from the chip within 2000 ms, stopped after 5 packets \n"
                               "\n "),
            std::string::npos)
      << run.strOutput;
  size_t nAclPackets = 0;
  for (const std::string& strLine : run.arLog) {
    // 0x1B is the 27-byte ACL length from --le-acl.
    nAclPackets += strLine.rfind("02 40 00 1B 00 ", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(nAclPackets, 5u);
}

TEST_F(RolkanTest, LeTxTestReportsAFailedConnection) {
  // The status byte of the Command Status event, 0x0C, is the fourth byte, after 04 0F 04.
  RunResult run = Run({"--status", "0x200D:0x0C"}, {"le_tx_test", "{port}", "112233445566", "246", "10"});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_EQ(run.strOutput, std::string(kCreateConnectionSent) +
                               "Received HCI Event: 7\n0000 < 04 0F 04 0C 01 0D 20 >\n"
                               "The chip refused command 0x200D with status 0x0C (Command Disallowed)\n"
                               "Create LE Connection command failed \nConnection Failed \n");

  // Accepted but nobody answers: data length and PHY are still tried, for handle 0.
  run = Run({"--no-peer"}, {"le_tx_test", "{port}", "112233445566", "246", "10"});
  EXPECT_EQ(run.nExit, 0);
  // No connection event came, so the PHY command is built with handle 00 00.
  EXPECT_NE(run.strOutput.find("Sending set LE PHY command :\n"
                               "0000 < 32 20 07 00 00 00 02 02 00 00 >\n"),
            std::string::npos);
  EXPECT_TRUE(EndsWith(run.strOutput,
                       "Received HCI Event: 7\n0000 < 04 0F 04 02 01 32 20 >\n"
                       "The chip refused command 0x2032 with status 0x02 (Unknown Connection Identifier)\n"
                       "Connection Failed \n"))
      << run.strOutput;
}

// ---- usage, help and the README ----

TEST_F(RolkanTest, UsageAndHelpComeFromTheRealProgramWithExitStatus0) {
  RunResult run = RunAlone({});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_EQ(run.strOutput.rfind("Usage: rolk help\nUsage: rolk reset COMx [optional baudrate] \n", 0), 0u);
  EXPECT_TRUE(EndsWith(run.strOutput, "for details of LE Transmitter and Receiver tests"));
  // An unknown command prints the same full help text as running with no arguments.
  EXPECT_EQ(RunAlone({"frobnicate", "COM3"}).strOutput, run.strOutput);

  // A valid command given one argument too many prints only that command's usage line.
  run = RunAlone({"reset", "COM3", "115200", "extra"});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_EQ(run.strOutput, "Usage: rolk reset COMx [optional baudrate] \n");

  run = RunAlone({"le_tx_test", "COM3", "11223344556", "246", "1000"});
  EXPECT_EQ(run.strOutput,
            "Invalid Bluetooth address"
            "Usage: Rolkan le_tx_test COMx bd_addr pkt_length repeat_count [optional Baudrate] \n"
            "example: ./Rolkan le_tx_test /dev/ttyS0 112233332211 246 1000 3000000 \n");
}

TEST_F(RolkanTest, TheReadmeExampleRuns) {
  // README: build/tools/chipsim/chipsim -- build/src/rolkan/rolkan reset {port}
  // This file lives in tests/integration of the source tree.
  std::string strSourceDir = __FILE__;
  // The source root is found by cutting __FILE__ at its tests/integration folder.
  strSourceDir = strSourceDir.substr(0, strSourceDir.rfind("/tests/integration/"));
  const std::string strReadme = ReadFile(strSourceDir + "/README.md");
  EXPECT_NE(strReadme.find("build/tools/chipsim/chipsim -- build/src/rolkan/rolkan reset {port}"), std::string::npos);
  const RunResult run = Run({}, {"reset", "{port}"});
  EXPECT_EQ(run.nExit, 1);
  // Only the final line is checked, since the full reset output is compared in the first test.
  EXPECT_TRUE(EndsWith(run.strOutput, "Success\n"));
}

}  // namespace
