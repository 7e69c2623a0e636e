// Reading HCD records for Rolkan's download: good records, the Launch RAM record's extra bytes,
// and every way a record can be broken.
#include "rolkan/hcd_record_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rolkan/rolkan_output.h"

namespace {

using Bytes = std::vector<uint8_t>;

// nHigh defaults to the valid 0xFC and can be overridden to build a wrong second opcode byte. The
// length byte is the data size plus the four address bytes.
Bytes Record(uint8_t nOpcode, uint32_t nAddress, const Bytes& arData, uint8_t nHigh = 0xFC) {
  Bytes arRecord = {nOpcode, nHigh, static_cast<uint8_t>(arData.size() + 4)};
  for (int i = 0; i < 4; ++i) {
    arRecord.push_back(static_cast<uint8_t>(nAddress >> (8 * i)));
  }
  arRecord.insert(arRecord.end(), arData.begin(), arData.end());
  return arRecord;
}

class HcdRecordReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp replaces the X's with a unique name and creates the file. Only the path is kept, and
    // the descriptor is closed because Open rewrites the file by name.
    char szTemplate[] = "/tmp/rolkan_hcd_XXXXXX";
    const int fd = mkstemp(szTemplate);
    ASSERT_GE(fd, 0);
    close(fd);
    m_strPath = szTemplate;
    // Everything the reader prints goes to m_strPrinted so each test can compare exact messages;
    // TearDown detaches the sink again.
    SetRolkanOutputSink([this](std::string_view text) { m_strPrinted.append(text); });
  }
  void TearDown() override {
    SetRolkanOutputSink(nullptr);
    std::remove(m_strPath.c_str());
  }

  // Writes the bytes as the file and opens it.
  void Open(const Bytes& arFile) {
    // Opening with "wb" truncates the file, so each call replaces what an earlier Open in the same
    // test wrote before m_file opens it again.
    FILE* pFile = std::fopen(m_strPath.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    std::fwrite(arFile.data(), 1, arFile.size(), pFile);
    std::fclose(pFile);
    ASSERT_TRUE(m_file.Open(m_strPath));
  }

  std::string m_strPath;
  std::string m_strPrinted;
  CBinaryFileReader m_file;
  HcdRecord m_record;
};

TEST_F(HcdRecordReaderTest, ReadsWriteAndLaunchRecordsAndSkipsALaunchRecordsExtraBytes) {
  Bytes arFile = Record(0x4C, 0x00201000, Bytes(251, 0x5A));
  // A launch record with two data bytes: the reader reports no data for it but must still step
  // past them.
  const Bytes arLaunch = Record(0x4E, 0x00201000, {0xDE, 0xAD});
  arFile.insert(arFile.end(), arLaunch.begin(), arLaunch.end());
  const Bytes arLast = Record(0x4C, 0x00300000, {});
  arFile.insert(arFile.end(), arLast.begin(), arLast.end());
  Open(arFile);

  ASSERT_EQ(ReadHcdRecord(m_file, m_record), HcdReadResult::kRecord);
  EXPECT_FALSE(m_record.bLaunch);
  EXPECT_EQ(m_record.nAddress, 0x00201000u);
  ASSERT_EQ(m_record.nDataLength, 251u);
  EXPECT_EQ(Bytes(m_record.arData, m_record.arData + 251), Bytes(251, 0x5A));

  ASSERT_EQ(ReadHcdRecord(m_file, m_record), HcdReadResult::kRecord);
  EXPECT_TRUE(m_record.bLaunch);
  EXPECT_EQ(m_record.nAddress, 0x00201000u);
  // The launch's two extra bytes are skipped rather than reported, so the length reads as 0.
  EXPECT_EQ(m_record.nDataLength, 0u);

  // The next header is read from its own place, not from inside the launch's extra bytes.
  ASSERT_EQ(ReadHcdRecord(m_file, m_record), HcdReadResult::kRecord);
  EXPECT_FALSE(m_record.bLaunch);
  EXPECT_EQ(m_record.nAddress, 0x00300000u);
  EXPECT_EQ(m_record.nDataLength, 0u);

  // The file ends exactly where a header would start, which is the only place kEnd is given.
  EXPECT_EQ(ReadHcdRecord(m_file, m_record), HcdReadResult::kEnd);
  EXPECT_EQ(m_strPrinted, "");
}

TEST_F(HcdRecordReaderTest, TheFileEndsOnlyWhereARecordWouldStart) {
  Open({});
  EXPECT_EQ(ReadHcdRecord(m_file, m_record), HcdReadResult::kEnd);
  EXPECT_EQ(m_strPrinted, "");
  // One or two stray bytes are a record cut short, not the end: they used to be sent as a file
  // that ended well.
  const Bytes arFirst = Record(0x4C, 0x1000, Bytes(4, 1));  // 11 bytes
  for (const Bytes& arTail : {Bytes{0x4C}, Bytes{0x4C, 0xFC}}) {
    SCOPED_TRACE(arTail.size());
    m_strPrinted.clear();
    // Reset the record so that a number left from the previous pass cannot satisfy the check.
    m_record = HcdRecord();
    Bytes arFile = arFirst;
    arFile.insert(arFile.end(), arTail.begin(), arTail.end());
    Open(arFile);
    ASSERT_EQ(ReadHcdRecord(m_file, m_record), HcdReadResult::kRecord);
    EXPECT_EQ(m_record.nNumber, 1u);
    EXPECT_EQ(ReadHcdRecord(m_file, m_record), HcdReadResult::kMalformed);
    // The 11-byte first record puts the stray tail at offset 11, which is 0xB, in record 2.
    EXPECT_EQ(m_strPrinted, "HCD file " + m_strPath +
                                " is cut short inside record 2 (at offset 0xB)\n"
                                "Wrong HCD file format trying to read the command information\n");
  }
}

TEST_F(HcdRecordReaderTest, ABrokenRecordIsReportedWithItsMessage) {
  const std::string strHeader = "Wrong HCD file format trying to read the command information\n";
  const std::string strAddress = "Wrong HCD file format trying to read 32-bit address\n";
  const std::string strData = "Not enough HCD data bytes in record\n";
  Bytes arShortData = Record(0x4C, 0x1000, Bytes(10, 1));
  // Dropping the last byte leaves the data one byte shorter than the length says.
  arShortData.resize(arShortData.size() - 1);
  Bytes arShortLaunch = Record(0x4E, 0x1000, Bytes(3, 1));
  // A launch record's extra bytes must also all be present; one missing byte gives the data
  // message.
  arShortLaunch.resize(arShortLaunch.size() - 1);
  const std::string strCutShort = "HCD file " + m_strPath + " is cut short inside record 1 (at offset 0x0)\n";
  // A wrong high byte, an unknown low byte or a length under 4 give the command message alone. The
  // other faults, all in record 1 at offset 0, also get the cut-short line.
  const std::vector<std::pair<Bytes, std::string>> kCases = {
      {Record(0x4C, 0x1000, {}, 0xFD), strHeader},
      {Record(0x4D, 0x1000, {}), strHeader},
      {{0x4C, 0xFC, 0x03, 0x00, 0x10, 0x00}, strHeader},
      {{0x4C, 0xFC, 0x04, 0x00, 0x10, 0x00}, strCutShort + strAddress},
      {arShortData, strCutShort + strData},
      {arShortLaunch, strCutShort + strData},
  };
  for (const auto& [arFile, strMessage] : kCases) {
    SCOPED_TRACE(strMessage);
    m_strPrinted.clear();
    m_record = HcdRecord();
    Open(arFile);
    EXPECT_EQ(ReadHcdRecord(m_file, m_record), HcdReadResult::kMalformed);
    EXPECT_EQ(m_strPrinted, strMessage);
  }
}

TEST_F(HcdRecordReaderTest, CheckingAFileReadsItThroughAndRefusesWhatCannotBeSentWhole) {
  Bytes arGood = Record(0x4C, 0x1000, Bytes(8, 1));
  const Bytes arLaunch = Record(0x4E, 0x1000, {});
  arGood.insert(arGood.end(), arLaunch.begin(), arLaunch.end());
  Bytes arCut = arGood;
  arCut.resize(arCut.size() - 1);
  struct Case {
    const char* pszName;
    Bytes arFile;
    bool bAccepted;
    std::string strPrinted;
  };
  // arGood is a 15-byte write and a 7-byte launch, so the cut file loses the launch's last address
  // byte: record 2 at offset 15, which is 0xF.
  const Case kCases[] = {
      {"whole", arGood, true, ""},
      {"a launch alone", arLaunch, true, ""},
      {"empty", {}, false, "HCD file " + m_strPath + " holds no record\n"},
      {"cut in the last record", arCut, false,
       "HCD file " + m_strPath +
           " is cut short inside record 2 (at offset 0xF)\n"
           "Wrong HCD file format trying to read 32-bit address\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    m_strPrinted.clear();
    Open(c.arFile);
    // CheckHcdFile opens the path itself and reads it to the end. A file with no record is refused
    // even though nothing in it is broken.
    EXPECT_EQ(CheckHcdFile(m_strPath), c.bAccepted);
    EXPECT_EQ(m_strPrinted, c.strPrinted);
  }
  m_strPrinted.clear();
  // A path that cannot be opened is refused with its own message.
  EXPECT_FALSE(CheckHcdFile(m_strPath + ".missing"));
  EXPECT_EQ(m_strPrinted, "Failed to open HCD file " + m_strPath + ".missing\n");
}

}  // namespace
