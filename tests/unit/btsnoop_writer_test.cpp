/*
 * Tests CBtsnoopWriter by writing through it and parsing the file back with ReadBtsnoopFile,
 * covering the header, the record fields, the time base, appending, failure reports and records
 * from several threads. Most tests use the fixture's writer, whose clock is fixed and whose
 * reports land in m_arReports. Others build a writer with the default constructor, which stamps
 * the real wall-clock time.
 */
#include "transport/btsnoop_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "btsnoop_capture_file.h"
#include "platform/wall_clock.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A fixed clock: 2023-11-14 22:13:20.123456 UTC in microseconds since the Unix epoch.
constexpr uint64_t kUnixMicroseconds = 1700000000123456ull;

class BtsnoopWriterTest : public ::testing::Test {
 protected:
  // Built on first use so a test can reset m_pWriter and get a fresh writer with an empty count;
  // nothing guards the creation, so the writer must exist before threads call this.
  CBtsnoopWriter& Writer() {
    if (!m_pWriter) {
      m_pWriter = std::make_unique<CBtsnoopWriter>(
          [] { return kUnixMicroseconds; }, [this](const std::string& strText) { m_arReports.push_back(strText); });
    }
    return *m_pWriter;
  }

  CCaptureScratchDir m_dir;
  std::vector<std::string> m_arReports;
  // Declared last so it is destroyed first, while the report list it appends to and the folder
  // holding its file still exist.
  std::unique_ptr<CBtsnoopWriter> m_pWriter;
};

TEST_F(BtsnoopWriterTest, HeaderNamesTheFormatVersionOneAndTheDatalink) {
  struct Case {
    BtsnoopDatalink eDatalink;
    Bytes datalinkBytes;
  };
  const Case arCases[] = {{BtsnoopDatalink::kHciUart, {0x00, 0x00, 0x03, 0xEA}},
                          {BtsnoopDatalink::kHciUnencapsulated, {0x00, 0x00, 0x03, 0xE9}}};
  for (const Case& c : arCases) {
    // Named by the datalink value so each case writes its own file.
    const std::string strPath = m_dir.Path("header" + std::to_string(static_cast<uint32_t>(c.eDatalink)));
    CBtsnoopWriter writer;
    ASSERT_TRUE(writer.Open(strPath, c.eDatalink, false));
    // Eight bytes of "btsnoop" and a zero, then version 1 as four big-endian bytes, then the
    // datalink in the same form (1002 or 1001).
    Bytes expected = {'b', 't', 's', 'n', 'o', 'o', 'p', 0x00, 0x00, 0x00, 0x00, 0x01};
    expected.insert(expected.end(), c.datalinkBytes.begin(), c.datalinkBytes.end());
    const BtsnoopCapture capture = ReadBtsnoopFile(strPath);
    EXPECT_EQ(capture.header, expected);
    EXPECT_TRUE(capture.bWhole);
    EXPECT_TRUE(capture.records.empty());
  }
}

TEST_F(BtsnoopWriterTest, RecordCarriesLengthsFlagsNoDropsAndTheTimeSinceYearZero) {
  const std::string strPath = m_dir.Path("record.log");
  ASSERT_TRUE(Writer().Open(strPath, BtsnoopDatalink::kHciUart, false));
  const Bytes event = {0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
  Writer().WritePacket(event.data(), static_cast<uint32_t>(event.size()),
                       kBtsnoopFlagReceived | kBtsnoopFlagCommandOrEvent);
  Writer().WritePacket(nullptr, 0, 0);  // an empty packet is still a record

  const BtsnoopCapture capture = ReadBtsnoopFile(strPath);
  ASSERT_TRUE(capture.bWhole);
  ASSERT_EQ(capture.records.size(), 2u);
  const BtsnoopRecord& record = capture.records[0];
  EXPECT_EQ(record.nOriginalLength, event.size());
  EXPECT_EQ(record.nIncludedLength, event.size());
  // 3 is the received and command-or-event flags together.
  EXPECT_EQ(record.nFlags, 3u);
  EXPECT_EQ(record.nDrops, 0u);
  // The btsnoop time base lies this many microseconds before the Unix epoch (1970).
  EXPECT_EQ(record.nTimestamp, kUnixMicroseconds + 0x00DCDDB30F2F8000ull);
  EXPECT_EQ(record.data, event);
  EXPECT_EQ(capture.records[1].nIncludedLength, 0u);
  // The empty packet counts too.
  EXPECT_EQ(Writer().RecordCount(), 2u);
  EXPECT_TRUE(m_arReports.empty());
}

// Two dates whose btsnoop values the analysers fix independently of the writer: the Unix epoch,
// and midnight of 1 January 2000, the base btmon converts through. A writer that counted from
// the wrong one dates every packet 30 years off.
TEST_F(BtsnoopWriterTest, KnownDatesGetTheTimeStampsTheAnalysersExpect) {
  struct Case {
    uint64_t nUnixMicroseconds;
    uint64_t nBtsnoopMicroseconds;
  };
  // The first case is the offset itself; the second adds 946684800000000 microseconds to it,
  // giving 0x00E03AB44A676000.
  const Case arCases[] = {{0, 0x00DCDDB30F2F8000ull}, {946684800000000ull, 0x00E03AB44A676000ull}};
  for (const Case& c : arCases) {
    const std::string strPath = m_dir.Path("date" + std::to_string(c.nUnixMicroseconds));
    // The clock lambda captures c by reference; the writer lives only within the iteration, so c
    // outlives it.
    CBtsnoopWriter writer([&c] { return c.nUnixMicroseconds; }, [](const std::string&) {});
    ASSERT_TRUE(writer.Open(strPath, BtsnoopDatalink::kHciUart, false));
    writer.WritePacket(nullptr, 0, 0);
    const BtsnoopCapture capture = ReadBtsnoopFile(strPath);
    ASSERT_EQ(capture.records.size(), 1u);
    EXPECT_EQ(capture.records[0].nTimestamp, c.nBtsnoopMicroseconds) << c.nUnixMicroseconds;
  }
}

TEST_F(BtsnoopWriterTest, TheRealClockStampsTheTimeOfWriting) {
  const std::string strPath = m_dir.Path("clock.log");
  CBtsnoopWriter writer;
  ASSERT_TRUE(writer.Open(strPath, BtsnoopDatalink::kHciUart, false));
  const uint64_t nBefore = GetWallClockMicroseconds();
  writer.WritePacket(nullptr, 0, 0);
  const uint64_t nAfter = GetWallClockMicroseconds();
  const BtsnoopCapture capture = ReadBtsnoopFile(strPath);
  ASSERT_EQ(capture.records.size(), 1u);
  // The record's time must lie between readings taken just before and just after the write, each
  // shifted by the public offset.
  EXPECT_GE(capture.records[0].nTimestamp, nBefore + CBtsnoopWriter::kUnixEpochOffsetUs);
  EXPECT_LE(capture.records[0].nTimestamp, nAfter + CBtsnoopWriter::kUnixEpochOffsetUs);
}

TEST_F(BtsnoopWriterTest, AppendingAddsRecordsWithoutASecondHeader) {
  const std::string strPath = m_dir.Path("append.log");
  const Bytes packet = {0x01, 0x03, 0x0C, 0x00};
  // The first pass truncates and writes the header, and the second appends; each writer is
  // destroyed before the next one opens the file. A second header would be parsed as a record and
  // upset the count or bWhole.
  for (bool bAppend : {false, true}) {
    CBtsnoopWriter writer;
    ASSERT_TRUE(writer.Open(strPath, BtsnoopDatalink::kHciUart, bAppend));
    writer.WritePacket(packet.data(), static_cast<uint32_t>(packet.size()), kBtsnoopFlagCommandOrEvent);
  }
  const BtsnoopCapture capture = ReadBtsnoopFile(strPath);
  EXPECT_TRUE(capture.bWhole);
  ASSERT_EQ(capture.records.size(), 2u);
  EXPECT_EQ(capture.records[1].data, packet);
}

TEST_F(BtsnoopWriterTest, AFileThatCannotBeMadeIsReportedOnceAndNothingIsWritten) {
  // Both paths fail to open: one is the folder itself, and the other lies in a folder that does
  // not exist.
  for (const std::string& strPath : {m_dir.Dir(), m_dir.Path("missing/capture.log")}) {
    SCOPED_TRACE(strPath);
    m_arReports.clear();
    // A new writer per path, so the report count starts again.
    m_pWriter.reset();
    EXPECT_FALSE(Writer().Open(strPath, BtsnoopDatalink::kHciUart, false));
    // A write after a failed open must add no second report.
    Writer().WritePacket(reinterpret_cast<const uint8_t*>("x"), 1, 0);
    EXPECT_FALSE(Writer().IsCapturing());
    ASSERT_EQ(m_arReports.size(), 1u);
    // rfind at 0 tests a prefix; the rest of the text holds the system's error message.
    EXPECT_EQ(m_arReports[0].rfind("btsnoop capture to " + strPath + " stopped: cannot open the file (", 0), 0u)
        << m_arReports[0];
  }
}

TEST_F(BtsnoopWriterTest, AFailedWriteStopsTheCaptureWithOneReport) {
  // Every write to /dev/full fails for want of space. Records are flushed one by one, so the
  // failure shows at the header, or (appending, with no header) at the first record.
  const Bytes packet(300, 0x02);
  Writer();
  // Truncating writes the header at once, so the open itself fails.
  EXPECT_FALSE(Writer().Open("/dev/full", BtsnoopDatalink::kHciUart, false));
  // Appending writes no header, so the open succeeds and the failure comes with the first record;
  // the two later writes must add no report.
  ASSERT_TRUE(Writer().Open("/dev/full", BtsnoopDatalink::kHciUart, true));
  for (int i = 0; i < 3; ++i) Writer().WritePacket(packet.data(), static_cast<uint32_t>(packet.size()), 0);
  EXPECT_FALSE(Writer().IsCapturing());
  // The failed record is not counted.
  EXPECT_EQ(Writer().RecordCount(), 0u);
  EXPECT_EQ(m_arReports,
            (std::vector<std::string>{
                "btsnoop capture to /dev/full stopped: cannot write the file header (No space left on device)",
                "btsnoop capture to /dev/full stopped: write failed (No space left on device)"}));
}

TEST_F(BtsnoopWriterTest, RecordsFromSeveralThreadsNeverInterleave) {
  const std::string strPath = m_dir.Path("threads.log");
  // Opening here also builds the fixture's writer before the threads call Writer().
  ASSERT_TRUE(Writer().Open(strPath, BtsnoopDatalink::kHciUart, false));
  constexpr int kThreads = 4;
  constexpr int kRecordsEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      // Each thread's records are all of one byte value and of one length of its own.
      const Bytes packet(static_cast<size_t>(50 + 37 * t), static_cast<uint8_t>(t));
      for (int i = 0; i < kRecordsEach; ++i) {
        Writer().WritePacket(packet.data(), static_cast<uint32_t>(packet.size()), static_cast<uint32_t>(t));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const BtsnoopCapture capture = ReadBtsnoopFile(strPath);
  ASSERT_TRUE(capture.bWhole);
  ASSERT_EQ(capture.records.size(), static_cast<size_t>(kThreads * kRecordsEach));
  for (const BtsnoopRecord& record : capture.records) {
    ASSERT_EQ(record.data.size(), 50u + 37u * record.nFlags);
    ASSERT_EQ(record.data, Bytes(record.data.size(), static_cast<uint8_t>(record.nFlags)));
  }
}

}  // namespace
