/*
 * Tests the byte-dump formatting helpers, the process-wide log file and CDownloadMessages. The log
 * is shared state: OpenProcessLog opens it and sets the verbose flag, WriteTimedLogLine and
 * LogBytesToFile append timestamped lines, and CloseProcessLog ends both. The fixture closes the
 * log before reading the file and again in TearDown, so no test leaves it open for the next.
 * CDownloadMessages drops an appended text that equals the one just before it, and keeps warnings
 * in a separate list.
 */
#include "ferrowind/engine/download_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ferrowind/engine/download_messages.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i holds i mod 256, so any range of the dump can be predicted.
Bytes Counting(size_t nCount) {
  Bytes bytes(nCount);
  for (size_t i = 0; i < nCount; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

// The dump of bytes nFirst .. nLast of Counting().
std::string CountingDump(size_t nFirst, size_t nLast) {
  std::string strDump;
  char arByte[8];
  for (size_t i = nFirst; i <= nLast; ++i) {
    std::snprintf(arByte, sizeof(arByte), " %02X", static_cast<unsigned>(i & 0xFF));
    strDump += arByte;
  }
  return strDump;
}

TEST(FormatBytesForLog, ShowsAllBytesUpToTheLimitThenBothEnds) {
  const Bytes bytes = Counting(100);
  EXPECT_EQ(FormatBytesForLog("Sending to HW ", bytes.data(), 3, 64), "Sending to HW  (3 bytes): 00 01 02");
  EXPECT_EQ(FormatBytesForLog("X", bytes.data(), 64, 64), "X (64 bytes):" + CountingDump(0, 63));
  // With a limit of 64 and 100 bytes, the first 32 and the last 32 bytes (68..99) are shown around
  // " ... ".
  EXPECT_EQ(FormatBytesForLog("X", bytes.data(), 100, 64),
            "X (100 bytes):" + CountingDump(0, 31) + " ... " + CountingDump(68, 99));
  // An odd limit shows limit/2 bytes at each end.
  EXPECT_EQ(FormatBytesForLog("X", bytes.data(), 10, 5), "X (10 bytes): 00 01 ...  08 09");
  EXPECT_EQ(FormatBytesForLog("X", bytes.data(), 0, 64), "X (0 bytes):");
  EXPECT_EQ(HexDumpText(Bytes{0xAB, 0x0F}.data(), 2), " AB 0F");
}

class LogFileTest : public ::testing::Test {
 protected:
  // A file per test: ctest runs the tests of this file in parallel processes.
  void SetUp() override {
    // The test name in the file name keeps parallel test processes from sharing a file.
    m_strPath = ::testing::TempDir() + "download_log_test_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
  }
  void TearDown() override {
    CloseProcessLog();
    std::remove(m_strPath.c_str());
  }
  std::string Contents() {
    CloseProcessLog();
    std::ifstream file(m_strPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  std::string m_strPath;
};

// "2024-09-16@10:15:30.007" and the rest of the line.
const char kStamp[] = R"(\d{4}-\d{2}-\d{2}@\d{2}:\d{2}:\d{2}\.\d{3})";

TEST_F(LogFileTest, WithoutAnOpenFileNothingIsWritten) {
  EXPECT_FALSE(IsProcessLogOpen());
  // With no open log, the writes fail and no file is created.
  EXPECT_FALSE(WriteTimedLogLine(" ", "lost"));
  LogBytesToFile("lost", Counting(4).data(), 4);
  EXPECT_FALSE(std::ifstream(m_strPath).good());
}

TEST_F(LogFileTest, OpenTruncatesAndLinesCarryTheLocalTime) {
  {
    std::ofstream old(m_strPath);
    old << "an earlier run\n";
  }
  ASSERT_TRUE(OpenProcessLog(m_strPath, false));
  EXPECT_TRUE(WriteTimedLogLine(" ERROR: ", "Failed to execute HCI Reset"));
  // regex_match covers the whole file, so any text left from the earlier run would fail the match.
  EXPECT_TRUE(std::regex_match(Contents(), std::regex(std::string(kStamp) + " ERROR: Failed to execute HCI Reset\n")));
}

TEST_F(LogFileTest, LongLinesAreCutWhereAsked) {
  ASSERT_TRUE(OpenProcessLog(m_strPath, false));
  const std::string strLong(3000, 'x');
  WriteTimedLogLine(" ", strLong, kMaxMessageLineLength);
  const std::string strContents = Contents();
  ASSERT_FALSE(strContents.empty());
  // The limit covers the whole line, timestamp and prefix included, not only the message.
  EXPECT_EQ(strContents.size(), kMaxMessageLineLength + 1);  // the line and its line feed
  EXPECT_EQ(strContents.back(), '\n');
}

TEST_F(LogFileTest, ByteDumpShows32BytesOr1024WhenVerbose) {
  const Bytes bytes = Counting(2000);
  ASSERT_TRUE(OpenProcessLog(m_strPath, false));
  LogBytesToFile("Sending bytes to HW: ", bytes.data(), 40);
  LogBytesToFile("Sending bytes to HW: ", bytes.data(), 32);
  LogBytesToFile("Tx completed", nullptr, 0);
  std::string strContents = Contents();
  // Outside verbose mode, at most 32 bytes are shown, and " ..." is added only when more exist: 40
  // bytes get it, and exactly 32 do not.
  EXPECT_NE(strContents.find(" Sending bytes to HW: \n40 bytes: " + CountingDump(0, 31) + " ...\n"), std::string::npos)
      << strContents;
  EXPECT_NE(strContents.find(" Sending bytes to HW: \n32 bytes: " + CountingDump(0, 31) + "\n"), std::string::npos);
  // With a null pointer and zero length, only the stamped line is written, with no byte line.
  EXPECT_TRUE(std::regex_search(strContents, std::regex(std::string(kStamp) + " Tx completed\n$")));

  // Reopening with the verbose flag raises the limit to 1024 bytes.
  ASSERT_TRUE(OpenProcessLog(m_strPath, true));
  EXPECT_TRUE(IsVerboseLog());
  LogBytesToFile("R", bytes.data(), 2000);
  strContents = Contents();
  EXPECT_NE(strContents.find(" R\n2000 bytes: " + CountingDump(0, 1023) + " ...\n"), std::string::npos);
  EXPECT_FALSE(IsVerboseLog());  // closing the log ends the verbose form too
}

TEST_F(LogFileTest, PacketDumpShowsEverythingOnlyWhenVerbose) {
  const Bytes bytes = Counting(100);
  // Outside verbose mode, a packet dump equals FormatBytesForLog with a limit of 64, and in
  // verbose mode every byte is shown.
  EXPECT_EQ(FormatPacketForLog("P", bytes.data(), 100), FormatBytesForLog("P", bytes.data(), 100, 64));
  ASSERT_TRUE(OpenProcessLog(m_strPath, true));
  EXPECT_EQ(FormatPacketForLog("P", bytes.data(), 100), "P (100 bytes):" + CountingDump(0, 99));
}

TEST_F(LogFileTest, UnopenableFileLeavesTheRunWithoutALog) {
  // A missing folder makes the open fail, and the verbose flag is not left set.
  EXPECT_FALSE(OpenProcessLog(::testing::TempDir() + "no/such/folder/x.log", true));
  EXPECT_FALSE(IsProcessLogOpen());
  EXPECT_FALSE(IsVerboseLog());
}

TEST(DownloadMessages, RepeatsAreDroppedAndTakenMessagesAreHandedOutOnce) {
  CDownloadMessages messages;
  EXPECT_TRUE(messages.Append("So far recvd from HW  (1 bytes): 0E"));
  EXPECT_FALSE(messages.Append("So far recvd from HW  (1 bytes): 0E"));
  EXPECT_TRUE(messages.Append("So far recvd from HW  (2 bytes): 0E 04"));
  // Only the immediately preceding text counts as a repeat.
  EXPECT_TRUE(messages.Append("So far recvd from HW  (1 bytes): 0E"));
  std::vector<std::string> taken = {"stale"};
  // Three of the four appends were accepted, and TakeNew replaces the vector's old contents with
  // them in order.
  EXPECT_EQ(messages.TakeNew(taken), 3u);
  EXPECT_EQ(taken.back(), "So far recvd from HW  (1 bytes): 0E");
  // Taken messages are not handed out again, and the vector is emptied.
  EXPECT_EQ(messages.TakeNew(taken), 0u);
  EXPECT_TRUE(taken.empty());
  // The last text is remembered across a take.
  EXPECT_FALSE(messages.Append("So far recvd from HW  (1 bytes): 0E"));
  EXPECT_TRUE(messages.Append("next"));
  EXPECT_EQ(messages.TakeNew(taken), 1u);
  // The total counts every accepted append across all takes: 3 + 1.
  EXPECT_EQ(messages.TotalCount(), 4u);
}

TEST(DownloadMessages, WarningsAreKeptWholeAndApartFromTheMessages) {
  CDownloadMessages messages;
  messages.AddWarning("closing list failed");
  messages.Append("a message");
  messages.AddWarning("closing list failed");  // a repeat is a second trouble, not a wait loop
  std::vector<std::string> taken;
  // Only the message is taken, because warnings never pass through TakeNew and repeated warnings
  // are both kept.
  EXPECT_EQ(messages.TakeNew(taken), 1u);
  EXPECT_EQ(messages.Warnings(), (std::vector<std::string>{"closing list failed", "closing list failed"}));
  EXPECT_EQ(messages.Warnings().size(), 2u);  // reading them does not take them
}

}  // namespace
