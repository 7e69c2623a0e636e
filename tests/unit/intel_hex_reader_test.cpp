#include "formats/intel_hex_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "unit/intel_hex_test_support.h"

using hex_test::Base32Line;
using hex_test::Bytes;
using hex_test::DataLine;
using hex_test::LinearLine;
using hex_test::Lines;
using hex_test::SegmentLine;

namespace {

const std::string kEnd = ":00000001FF";
const std::string kInvalid = "Invalid intel hex data format: ";

struct Record {
  uint32_t nAddress;
  std::vector<uint8_t> data;
  bool operator==(const Record& other) const { return nAddress == other.nAddress && data == other.data; }
};

struct ReadResult {
  std::string strOpenError;
  std::vector<Record> records;  // data records only
  size_t nOtherRecords = 0;     // records that carried no data
  std::string strReadError;
};

class IntelHexReaderTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.Valid()); }

  ReadResult ReadFile(const std::string& strPath) {
    ReadResult result;
    CIntelHexReader reader;
    result.strOpenError = reader.Open(strPath);
    if (!result.strOpenError.empty()) {
      EXPECT_FALSE(reader.IsOpen());
      return result;
    }
    uint32_t nAddress = 0;
    std::vector<uint8_t> data;
    while (reader.ReadRecord(nAddress, data, result.strReadError)) {
      if (data.empty()) {
        ++result.nOtherRecords;
      } else {
        result.records.push_back(Record{nAddress, data});
      }
    }
    EXPECT_FALSE(reader.IsOpen());  // every false return closes the file
    return result;
  }

  ReadResult Read(const std::string& strContent) { return ReadFile(m_dir.Write("test.hex", strContent)); }

  hex_test::CScratchDir m_dir;
};

}  // namespace

TEST_F(IntelHexReaderTest, AddressRecordsSwitchTheAddressingMode) {
  const ReadResult result = Read(Lines({
      DataLine(0x0010, Bytes(2, 0x10)),  // linear mode from the start, extended address 0
      LinearLine(0x1234), DataLine(0x0010, Bytes(2, 0x20)),
      SegmentLine(0x1000), DataLine(0x0010, Bytes(2, 0x30)),
      Base32Line(0x80000000), DataLine(0x0010, Bytes(2, 0x40)),  // the extended address no longer counts
      LinearLine(0x0002), DataLine(0x0004, Bytes(2, 0x50)),      // back to linear
      Base32Line(0xFFFFFFF0), DataLine(0x0020, Bytes(2, 0x60)),  // the 32-bit sum wraps
      kEnd,
  }));
  EXPECT_EQ(result.strOpenError, "");
  EXPECT_EQ(result.strReadError, "");
  const std::vector<Record> expected = {
      {0x00000010, Bytes(2, 0x10)}, {0x12340010, Bytes(2, 0x20)}, {0x00010010, Bytes(2, 0x30)},
      {0x80000010, Bytes(2, 0x40)}, {0x00020004, Bytes(2, 0x50)}, {0x00000010, Bytes(2, 0x60)},
  };
  EXPECT_EQ(result.records, expected);
  EXPECT_EQ(result.nOtherRecords, 5u);
}

TEST_F(IntelHexReaderTest, DollarOnTheFirstLineIsTolerated) {
  const ReadResult first = Read(Lines({"$", DataLine(0x100, Bytes(4)), kEnd}));
  EXPECT_EQ(first.strOpenError, "");
  EXPECT_EQ(first.strReadError, "");
  EXPECT_EQ(first.records, (std::vector<Record>{{0x100, Bytes(4)}}));
  EXPECT_EQ(first.nOtherRecords, 1u);

  // Anywhere else it is an ordinary bad line (too short, since length is checked first).
  const ReadResult later = Read(Lines({DataLine(0x100, Bytes(4)), "$", kEnd}));
  EXPECT_EQ(later.strReadError, kInvalid + "ValidateIntelHexLine: Line too short: $");
}

TEST_F(IntelHexReaderTest, OpenFailures) {
  std::vector<std::string> fiveAddressRecords(5, LinearLine(0));
  std::vector<std::string> sixAddressRecords(6, LinearLine(0));
  std::vector<std::string> fiveThenData = fiveAddressRecords;
  fiveThenData.push_back(DataLine(0, Bytes(1)));
  sixAddressRecords.push_back(DataLine(0, Bytes(1)));
  const std::string strGarbage = std::string("PK\x03\x04\xff\xfe binary \x01\x02 garbage", 24) + "\n";
  const std::string strMissing = m_dir.Path("missing.hex");

  struct Case {
    const char* pName;
    std::string strContent;
    std::string strError;
  };
  const Case cases[] = {
      {"zero-byte file", "", "Invalid file format: "},
      {"end record only", Lines({kEnd}), "Invalid file format: "},
      {"no data within six records", Lines(sixAddressRecords), "Invalid file format: "},
      {"data as the sixth record", Lines(fiveThenData), ""},
      {"lower-case end record before data", Lines({":00000001ff", DataLine(0, Bytes(1))}), "Invalid file format: "},
      {"end line followed by NUL and junk", std::string(":00000001FF\0junk\n", 17) + Lines({DataLine(0, Bytes(1))}),
       "Invalid file format: "},
      {"binary garbage", strGarbage,
       "Invalid file format: " + kInvalid + "ValidateIntelHexLine: Unexpected starting character: " +
           strGarbage.substr(0, strGarbage.size() - 1)},
      {"type 03", Lines({":00000003FD", DataLine(0, Bytes(1))}),
       "Invalid file format: " + kInvalid + "ValidateIntelHexLine: Unrecognized record type: :00000003FD"},
      {"address record without its bytes", Lines({":0100000401FA", DataLine(0, Bytes(1))}),
       "Invalid file format: " + kInvalid + "Too few address bytes: :0100000401FA"},
      {"base record with three bytes", Lines({":03000005010203F2", DataLine(0, Bytes(1))}),
       "Invalid file format: " + kInvalid + "Too few address bytes: :03000005010203F2"},
      {"truncated first line", ":1000000001020304", "Invalid file format: " + kInvalid +
                                                         "ValidateIntelHexLine: Failed to parse data value: :1000000001020304"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.strContent).strOpenError, c.strError) << c.pName;
  }
  EXPECT_EQ(ReadFile(strMissing).strOpenError, "Could not open file " + strMissing);
  EXPECT_EQ(ReadFile(m_dir.Dir()).strOpenError, "Could not open file " + m_dir.Dir());
}

TEST_F(IntelHexReaderTest, ReadFailuresAfterData) {
  const std::string strData = DataLine(0x200, Bytes(4));
  // A line of 549 characters fills one piece; its line feed comes as a second, empty piece.
  const std::string strFull = strData + std::string(549 - strData.size(), 'x');
  struct Case {
    const char* pName;
    std::string strContent;
    std::string strError;
  };
  const Case cases[] = {
      {"checksum mismatch", Lines({strData, ":0100000041BF", kEnd}),
       kInvalid + "ValidateIntelHexLine: Checksum mismatch on line: :0100000041BF"},
      {"type 03 after data", Lines({strData, ":00000003FD", kEnd}),
       kInvalid + "ValidateIntelHexLine: Unrecognized record type: :00000003FD"},
      {"count larger than the data", Lines({strData, ":10000000AABB", kEnd}),
       kInvalid + "ValidateIntelHexLine: Failed to parse data value: :10000000AABB"},
      {"blank line", Lines({strData, "", kEnd}), kInvalid + "ValidateIntelHexLine: Line too short: "},
      {"line of 549 characters", Lines({strFull, kEnd}), kInvalid + "ValidateIntelHexLine: Line too short: "},
      {"line cut short at the end", strData + "\n:0400000001", kInvalid + "ValidateIntelHexLine: Failed to parse data value: :0400000001"},
  };
  for (const Case& c : cases) {
    const ReadResult result = Read(c.strContent);
    EXPECT_EQ(result.strOpenError, "") << c.pName;
    EXPECT_EQ(result.records, (std::vector<Record>{{0x200, Bytes(4)}})) << c.pName;
    EXPECT_EQ(result.strReadError, c.strError) << c.pName;
  }
}

TEST_F(IntelHexReaderTest, ReadingEndsQuietly) {
  const std::string strData = DataLine(0x200, Bytes(4));
  const std::string strCrLf549 = strData + std::string(548 - strData.size(), 'x');
  struct Case {
    const char* pName;
    std::string strContent;
  };
  const Case cases[] = {
      {"end record", Lines({strData, kEnd, DataLine(0x300, Bytes(4))})},
      {"lower-case end record", Lines({strData, ":00000001ff", DataLine(0x300, Bytes(4))})},
      {"no end record", Lines({strData})},
      {"CRLF line ends", strData + "\r\n" + kEnd + "\r\n"},
      {"548 characters and CRLF fit one piece", strCrLf549 + "\r\n" + kEnd + "\r\n"},
  };
  for (const Case& c : cases) {
    const ReadResult result = Read(c.strContent);
    EXPECT_EQ(result.strOpenError, "") << c.pName;
    EXPECT_EQ(result.strReadError, "") << c.pName;
    EXPECT_EQ(result.records, (std::vector<Record>{{0x200, Bytes(4)}})) << c.pName;
  }
}

TEST_F(IntelHexReaderTest, LongLineIsExaminedAsSeveralPieces) {
  // The second record starts exactly at character 549, so it becomes a line of its own.
  const std::string strFirst = DataLine(0x200, Bytes(4));
  const std::string strLine = strFirst + std::string(549 - strFirst.size(), ' ') + DataLine(0x204, Bytes(4, 4));
  const ReadResult result = Read(Lines({strLine, kEnd}));
  EXPECT_EQ(result.strReadError, "");
  EXPECT_EQ(result.records, (std::vector<Record>{{0x200, Bytes(4)}, {0x204, Bytes(4, 4)}}));

  // Without the padding the rest of an over-long line starts in the middle of a record.
  const ReadResult garbage = Read(Lines({strFirst + std::string(600, 'A'), kEnd}));
  EXPECT_EQ(garbage.strReadError,
            kInvalid + "ValidateIntelHexLine: Unexpected starting character: " + std::string(600 - (549 - strFirst.size()), 'A'));
}

TEST_F(IntelHexReaderTest, OpenTwiceAndReadAfterClose) {
  const std::string strPath = m_dir.Write("ok.hex", Lines({DataLine(0, Bytes(1)), kEnd}));
  CIntelHexReader reader;
  ASSERT_EQ(reader.Open(strPath), "");
  EXPECT_EQ(reader.Open(strPath), "Already open!");
  reader.Close();
  uint32_t nAddress = 0;
  std::vector<uint8_t> data;
  std::string strError = "stale";
  EXPECT_FALSE(reader.ReadRecord(nAddress, data, strError));
  EXPECT_EQ(strError, "");
  EXPECT_EQ(reader.Open(strPath), "");  // reopening starts at the first line again
  ASSERT_TRUE(reader.ReadRecord(nAddress, data, strError));
  EXPECT_EQ(data, Bytes(1));
}
