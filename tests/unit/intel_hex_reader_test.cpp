/*
 * Tests CIntelHexReader, which opens an Intel HEX file and returns one record per ReadRecord call,
 * with its full address, until the end record, an error or the end of the file. Open checks the
 * leading records and fails unless a data record comes among the first six. Lines end at LF, CR or
 * CRLF, and a long line is examined in pieces of 549 characters. ErrorLocation names the file and
 * line of the last failure.
 */
#include "formats/intel_hex_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The end record: count 00, type 01, checksum 0x100 - 0x01 = FF.
const std::string kEnd = ":00000001FF";
// Prefix of every error about a line's content; Open puts "Invalid file format: " before it.
const std::string kInvalid = "Invalid intel hex data format: ";

// One data record as the reader returns it, its address already combined with the current
// extended, segment or 32-bit base.
struct Record {
  uint32_t nAddress;
  std::vector<uint8_t> data;
  bool operator==(const Record& other) const { return nAddress == other.nAddress && data == other.data; }
};

// strOpenError is empty when Open succeeded; strReadError is the error left by the ReadRecord call
// that returned false, and it is empty when reading ended normally.
struct ReadResult {
  std::string strOpenError;
  std::vector<Record> records;  // data records only
  size_t nOtherRecords = 0;     // records that carried no data
  std::string strReadError;
};

class IntelHexReaderTest : public testing::Test {
 protected:
  // Every test writes its files into the scratch directory, so the directory must exist.
  void SetUp() override { ASSERT_TRUE(m_dir.Valid()); }

  // Opens the file and calls ReadRecord until it returns false, sorting each result by whether it
  // carried data. On an open failure no record is read, and the reader must be closed.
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
    // Records with empty data are those that carry none, such as address records or a tolerated
    // "$" line.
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

  // Every call writes the same name, test.hex, in the scratch directory.
  ReadResult Read(const std::string& strContent) { return ReadFile(m_dir.Write("test.hex", strContent)); }

  hex_test::CScratchDir m_dir;
};

}  // namespace

TEST_F(IntelHexReaderTest, AddressRecordsSwitchTheAddressingMode) {
  const ReadResult result = Read(Lines({
      DataLine(0x0010, Bytes(2, 0x10)),  // linear mode from the start, extended address 0
      LinearLine(0x1234),
      DataLine(0x0010, Bytes(2, 0x20)),
      SegmentLine(0x1000),
      DataLine(0x0010, Bytes(2, 0x30)),
      Base32Line(0x80000000),
      DataLine(0x0010, Bytes(2, 0x40)),  // the extended address no longer counts
      LinearLine(0x0002),
      DataLine(0x0004, Bytes(2, 0x50)),  // back to linear
      Base32Line(0xFFFFFFF0),
      DataLine(0x0020, Bytes(2, 0x60)),  // the 32-bit sum wraps
      kEnd,
  }));
  EXPECT_EQ(result.strOpenError, "");
  EXPECT_EQ(result.strReadError, "");
  // A linear base is shifted by 16: 0x12340000 + 0x0010. A segment base is shifted by 4: 0x10000 +
  // 0x0010 = 0x00010010. A 32-bit base is added whole, and 0xFFFFFFF0 + 0x20 wraps to 0x10.
  const std::vector<Record> expected = {
      {0x00000010, Bytes(2, 0x10)}, {0x12340010, Bytes(2, 0x20)}, {0x00010010, Bytes(2, 0x30)},
      {0x80000010, Bytes(2, 0x40)}, {0x00020004, Bytes(2, 0x50)}, {0x00000010, Bytes(2, 0x60)},
  };
  EXPECT_EQ(result.records, expected);
  // The five address records count as records without data; the end record stops reading and is
  // not counted.
  EXPECT_EQ(result.nOtherRecords, 5u);
}

TEST_F(IntelHexReaderTest, DollarOnTheFirstLineIsTolerated) {
  // The "$" line is returned as a record without data, hence nOtherRecords is 1.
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
  // Open looks for a data record among the first six records: five address records followed by
  // data open, but six do not.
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
  // Content errors found while opening carry both prefixes, "Invalid file format: " then "Invalid
  // intel hex data format: "; files that simply hold no data carry only the first.
  const Case cases[] = {
      {"zero-byte file", "", "Invalid file format: "},
      {"end record only", Lines({kEnd}), "Invalid file format: "},
      {"no data within six records", Lines(sixAddressRecords), "Invalid file format: "},
      {"data as the sixth record", Lines(fiveThenData), ""},
      {"lower-case end record before data", Lines({":00000001ff", DataLine(0, Bytes(1))}), "Invalid file format: "},
      // A NUL byte does not end the line: what follows it is text after the checksum.
      {"end line followed by NUL and junk", std::string(":00000001FF\0junk\n", 17) + Lines({DataLine(0, Bytes(1))}),
       "Invalid file format: " + kInvalid +
           "ValidateIntelHexLine: Unexpected text after checksum: " + std::string(":00000001FF\0junk", 16)},
      {"binary garbage", strGarbage,
       "Invalid file format: " + kInvalid +
           "ValidateIntelHexLine: Unexpected starting character: " + strGarbage.substr(0, strGarbage.size() - 1)},
      {"type 03", Lines({":00000003FD", DataLine(0, Bytes(1))}),
       "Invalid file format: " + kInvalid + "ValidateIntelHexLine: Unrecognized record type: :00000003FD"},
      {"address record without its bytes", Lines({":0100000401FA", DataLine(0, Bytes(1))}),
       "Invalid file format: " + kInvalid + "Too few address bytes: :0100000401FA"},
      {"base record with three bytes", Lines({":03000005010203F2", DataLine(0, Bytes(1))}),
       "Invalid file format: " + kInvalid + "Too few address bytes: :03000005010203F2"},
      {"truncated first line", ":1000000001020304",
       "Invalid file format: " + kInvalid + "ValidateIntelHexLine: Failed to parse data value: :1000000001020304"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.strContent).strOpenError, c.strError) << c.pName;
  }
  // A missing file and a directory both fail at opening, with the path in the message.
  EXPECT_EQ(ReadFile(strMissing).strOpenError, "Could not open file " + strMissing);
  EXPECT_EQ(ReadFile(m_dir.Dir()).strOpenError, "Could not open file " + m_dir.Dir());
}

// In each case Open succeeds and the first data record is read before the bad line stops reading.
TEST_F(IntelHexReaderTest, ReadFailuresAfterData) {
  const std::string strData = DataLine(0x200, Bytes(4));
  // A line of 549 characters fills one piece, which the checks see whole.
  const std::string strFull = strData + std::string(549 - strData.size(), 'x');
  struct Case {
    const char* pName;
    std::string strContent;
    std::string strError;
  };
  // A final line without its newline is still read, and it fails inside its data because the count
  // asks for more bytes than it has.
  const Case cases[] = {
      {"checksum mismatch", Lines({strData, ":0100000041BF", kEnd}),
       kInvalid + "ValidateIntelHexLine: Checksum mismatch on line: :0100000041BF"},
      {"type 03 after data", Lines({strData, ":00000003FD", kEnd}),
       kInvalid + "ValidateIntelHexLine: Unrecognized record type: :00000003FD"},
      {"count larger than the data", Lines({strData, ":10000000AABB", kEnd}),
       kInvalid + "ValidateIntelHexLine: Failed to parse data value: :10000000AABB"},
      {"blank line", Lines({strData, "", kEnd}), kInvalid + "ValidateIntelHexLine: Line too short: "},
      {"line of 549 characters", Lines({strData, strFull, kEnd}),
       kInvalid + "ValidateIntelHexLine: Unexpected text after checksum: " + strFull},
      {"line cut short at the end", strData + "\n:0400000001",
       kInvalid + "ValidateIntelHexLine: Failed to parse data value: :0400000001"},
  };
  for (const Case& c : cases) {
    const ReadResult result = Read(c.strContent);
    EXPECT_EQ(result.strOpenError, "") << c.pName;
    EXPECT_EQ(result.records, (std::vector<Record>{{0x200, Bytes(4)}})) << c.pName;
    EXPECT_EQ(result.strReadError, c.strError) << c.pName;
  }
}

TEST_F(IntelHexReaderTest, LongLineIsExaminedAsSeveralPieces) {
  // The second record starts exactly at character 549, where the line's second piece begins; it
  // lies after the first record's checksum all the same.
  const std::string strFirst = DataLine(0x200, Bytes(4));
  const std::string strLine = strFirst + std::string(549 - strFirst.size(), ' ') + DataLine(0x204, Bytes(4, 4));
  const ReadResult result = Read(Lines({strLine, kEnd}));
  // An error found in a later piece has no "ValidateIntelHexLine: " prefix and quotes only that
  // piece's text, from character 549 on.
  EXPECT_EQ(result.strReadError, kInvalid + "Unexpected text after checksum: " + DataLine(0x204, Bytes(4, 4)));
  EXPECT_EQ(result.records, (std::vector<Record>{{0x200, Bytes(4)}}));

  // Without the padding the first piece already holds text after the checksum.
  const std::string strGarbage = strFirst + std::string(600, 'A');
  const ReadResult garbage = Read(Lines({strFirst, strGarbage, kEnd}));
  // Here the error quotes the first 549 characters, the first piece, not the whole line.
  EXPECT_EQ(garbage.strReadError,
            kInvalid + "ValidateIntelHexLine: Unexpected text after checksum: " + strGarbage.substr(0, 549));
}

TEST_F(IntelHexReaderTest, ReadingEndsQuietly) {
  const std::string strData = DataLine(0x200, Bytes(4));
  const std::string strPadded548 = strData + std::string(548 - strData.size(), ' ');
  struct Case {
    const char* pName;
    std::string strContent;
  };
  // An end record, in either case, ends reading without an error, even when only blank lines, zero
  // bytes, a 0x1A byte or no final line end follow it.
  const Case cases[] = {
      {"end record", Lines({strData, kEnd})},
      {"lower-case end record", Lines({strData, ":00000001ff"})},
      {"end record without a line end", strData + "\n" + kEnd},
      {"blank lines after the end record", Lines({strData, kEnd, "", "  \t", ""})},
      {"padding after the end record", Lines({strData, kEnd}) + std::string("\0\0\0\x1A", 4)},
      {"end-of-text mark after the end record", strData + "\r\n" + kEnd + "\r\n\x1A"},
      {"CRLF line ends", strData + "\r\n" + kEnd + "\r\n"},
      {"CR line ends", strData + "\r" + kEnd + "\r"},
      {"548 characters and CRLF fit one piece", strPadded548 + "\r\n" + kEnd + "\r\n"},
      // Blanks after the checksum are harmless however many pieces they take.
      {"blanks past the piece limit", Lines({strData + std::string(1200, ' '), kEnd + std::string(600, '\t')})},
  };
  for (const Case& c : cases) {
    const ReadResult result = Read(c.strContent);
    EXPECT_EQ(result.strOpenError, "") << c.pName;
    EXPECT_EQ(result.strReadError, "") << c.pName;
    EXPECT_EQ(result.records, (std::vector<Record>{{0x200, Bytes(4)}})) << c.pName;
  }
}

TEST_F(IntelHexReaderTest, OnlyBlankLinesMayFollowTheEndRecord) {
  const std::string strData = DataLine(0x200, Bytes(4));
  const std::string strLater = DataLine(0x300, Bytes(4));
  struct Case {
    const char* pName;
    std::string strContent;
    std::string strError;
  };
  // After the end record any line that is not blank stops reading with an error quoting that line,
  // even a second end record; the data record before the end is still returned.
  const Case cases[] = {
      {"data record", Lines({strData, kEnd, strLater}), kInvalid + "Line after the end-of-file record: " + strLater},
      {"data record after blank lines", Lines({strData, kEnd, "", strLater, ""}),
       kInvalid + "Line after the end-of-file record: " + strLater},
      {"after a lower-case end record", Lines({strData, ":00000001ff", strLater}),
       kInvalid + "Line after the end-of-file record: " + strLater},
      {"second end record", Lines({strData, kEnd, kEnd}), kInvalid + "Line after the end-of-file record: " + kEnd},
      {"any text", Lines({strData, kEnd, "end"}), kInvalid + "Line after the end-of-file record: end"},
      {"after CR line ends", strData + "\r" + kEnd + "\r" + strLater + "\r",
       kInvalid + "Line after the end-of-file record: " + strLater},
      {"on the end record's line past the piece limit",
       Lines({strData, kEnd + std::string(549 - kEnd.size(), ' ') + strLater}),
       kInvalid + "Unexpected text after checksum: " + strLater},
  };
  for (const Case& c : cases) {
    // The last case keeps the extra record on the end record's own line, so the piece check
    // reports it rather than the after-the-end check.
    const ReadResult result = Read(c.strContent);
    EXPECT_EQ(result.strOpenError, "") << c.pName;
    EXPECT_EQ(result.records, (std::vector<Record>{{0x200, Bytes(4)}})) << c.pName;
    EXPECT_EQ(result.strReadError, c.strError) << c.pName;
  }
}

TEST_F(IntelHexReaderTest, FileWithoutEndRecordIsCutShort) {
  const std::string strCutShort = kInvalid + "File cut short: no end-of-file record";
  const std::vector<std::string> records = {DataLine(0x200, Bytes(4)), DataLine(0x204, Bytes(4, 4))};
  const std::vector<Record> expected = {{0x200, Bytes(4)}, {0x204, Bytes(4, 4)}};
  std::string strCrOnly = Lines(records);
  std::replace(strCrOnly.begin(), strCrOnly.end(), '\n', '\r');
  struct Case {
    const char* pName;
    std::string strContent;
  };
  // Without an end record every data record is still returned, and then reading fails with "File
  // cut short", whatever the line ends or trailing blanks.
  const Case cases[] = {
      {"after data", Lines(records)},
      {"without the last line end", Lines(records).substr(0, Lines(records).size() - 1)},
      {"after an address record", Lines({records[0], records[1], LinearLine(1)})},
      {"after blank-padded data", Lines({records[0], records[1] + std::string(700, ' ')})},
      {"CR line ends", strCrOnly},
  };
  for (const Case& c : cases) {
    const ReadResult result = Read(c.strContent);
    EXPECT_EQ(result.strOpenError, "") << c.pName;
    EXPECT_EQ(result.records, expected) << c.pName;
    EXPECT_EQ(result.strReadError, strCutShort) << c.pName;
  }
}

TEST_F(IntelHexReaderTest, CarriageReturnsAloneReadLikeLineFeeds) {
  // Eight records of 16 bytes: read as one line, only the first record would count.
  std::vector<std::string> lines;
  std::vector<Record> expected;
  for (uint16_t i = 0; i < 8; ++i) {
    // Each record starts 16 bytes after the one before and is filled with its own byte value, so a
    // record read from the wrong place would not match.
    lines.push_back(DataLine(static_cast<uint16_t>(0x1000 + 16 * i), Bytes(16, static_cast<uint8_t>(16 * i))));
    expected.push_back(Record{0x1000u + 16u * i, Bytes(16, static_cast<uint8_t>(16 * i))});
  }
  lines.push_back(kEnd);
  const std::string strLf = Lines(lines);
  std::string strCr = strLf;
  std::replace(strCr.begin(), strCr.end(), '\n', '\r');
  std::string strCrLf;
  for (char c : strLf) {
    strCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  // The LF, CR and CRLF versions of the same nine lines must give the same records.
  for (const std::string& strContent : {strLf, strCr, strCrLf}) {
    const ReadResult result = Read(strContent);
    EXPECT_EQ(result.strOpenError, "");
    EXPECT_EQ(result.strReadError, "");
    EXPECT_EQ(result.records, expected);
  }
}

TEST_F(IntelHexReaderTest, RecordsAfterTheChecksumAreRefusedNotLost) {
  const std::string strFirst = DataLine(0x200, Bytes(4));
  const std::string strSecond = DataLine(0x204, Bytes(4, 4));
  const std::string strThird = DataLine(0x208, Bytes(4, 8));
  struct Case {
    const char* pName;
    std::string strLine;
    std::string strError;
    bool bSecondRead;  // the line's first piece is a record of its own, read before the rest
  };
  const Case cases[] = {
      {"directly after", strSecond + strThird,
       kInvalid + "ValidateIntelHexLine: Unexpected text after checksum: " + strSecond + strThird, false},
      {"after blanks", strSecond + " \t" + strThird,
       kInvalid + "ValidateIntelHexLine: Unexpected text after checksum: " + strSecond + " \t" + strThird, false},
      {"after a NUL byte", strSecond + '\0' + strThird,
       kInvalid + "ValidateIntelHexLine: Unexpected text after checksum: " + strSecond + '\0' + strThird, false},
      // The rest of a line past the piece limit is no line of its own.
      {"where the next piece starts", strSecond + std::string(549 - strSecond.size(), ' ') + strThird,
       kInvalid + "Unexpected text after checksum: " + strThird, true},
      {"far past the piece limit", strSecond + std::string(1500, ' ') + "x",
       kInvalid + "Unexpected text after checksum: x", true},
  };
  for (const Case& c : cases) {
    const ReadResult result = Read(Lines({strFirst, c.strLine, kEnd}));
    EXPECT_EQ(result.strOpenError, "") << c.pName;
    std::vector<Record> expected = {{0x200, Bytes(4)}};
    // Text after the checksum inside the first piece rejects the whole line, so none of its
    // records is returned. When the extra text starts in a later piece, the first piece is
    // returned as a record before the error.
    if (c.bSecondRead) {
      expected.push_back({0x204, Bytes(4, 4)});
    }
    EXPECT_EQ(result.records, expected) << c.pName;
    EXPECT_EQ(result.strReadError, c.strError) << c.pName;
  }
}

TEST_F(IntelHexReaderTest, ErrorLocationNamesFileAndLine) {
  const std::string strData = DataLine(0x200, Bytes(4));
  const std::string strLong = strData + std::string(1200, ' ');  // one line of three pieces
  struct Case {
    const char* pName;
    std::string strContent;
    std::string strLocation;  // after the path
  };
  const Case cases[] = {
      {"bad line while reading", Lines({strData, strData, ":0100000041BF", kEnd}), " line 3:"},
      {"bad line while opening", Lines({LinearLine(0), ":0100000041BF", strData, kEnd}), " line 2:"},
      {"long lines count once", Lines({strLong, strLong, "x", kEnd}), " line 3:"},
      {"CR line ends", strData + "\r" + strData + "\r\r" + kEnd + "\r", " line 3:"},
      {"cut short at the last line", Lines({strData, LinearLine(0), strData}), " line 3:"},
      {"line after the end", Lines({strData, kEnd, "", strData}), " line 4:"},
      {"no data before the end record", Lines({LinearLine(0), kEnd}),
       " line 2: no data record before the end-of-file record"},
      {"no data before the end of the file", Lines({LinearLine(0), LinearLine(1)}),
       " line 2: no data record before the end of the file"},
      {"empty file", "", ": no data record before the end of the file"},
      {"no data among the first records", Lines(std::vector<std::string>(7, LinearLine(0))),
       " line 6: no data record among the first 6 records"},
  };
  // ErrorLocation stays empty while records are read. After a failure it gives the path followed
  // by the line number, counting each long line once and each CR as a line end. Failures not tied
  // to one line give a reason after the path instead.
  for (const Case& c : cases) {
    const std::string strPath = m_dir.Write("where.hex", c.strContent);
    CIntelHexReader reader;
    std::string strError = reader.Open(strPath);
    uint32_t nAddress = 0;
    std::vector<uint8_t> data;
    // A case may fail at Open or at any ReadRecord, so the loop reads only while no error has been
    // set.
    while (strError.empty() && reader.ReadRecord(nAddress, data, strError)) {
      EXPECT_EQ(reader.ErrorLocation(), "") << c.pName;
    }
    EXPECT_NE(strError, "") << c.pName;
    EXPECT_EQ(reader.ErrorLocation(), strPath + c.strLocation) << c.pName;
  }

  // Whole-file failures name the file in their own text; a good file leaves no location.
  CIntelHexReader reader;
  // A missing file and a good file both leave ErrorLocation empty.
  const std::string strMissing = m_dir.Path("missing.hex");
  EXPECT_EQ(reader.Open(strMissing), "Could not open file " + strMissing);
  EXPECT_EQ(reader.ErrorLocation(), "");
  EXPECT_EQ(reader.Open(m_dir.Write("good.hex", Lines({strData, kEnd}))), "");
  EXPECT_EQ(reader.ErrorLocation(), "");
}

TEST_F(IntelHexReaderTest, LooksLikeIntelHexByItsFirstLine) {
  struct Case {
    const char* pName;
    std::string strContent;
    bool bHex;
  };
  const Case cases[] = {
      {"record", Lines({DataLine(0, Bytes(1)), kEnd}), true},
      {"broken record", ":10\n", true},
      {"lone colon", ":", true},
      {"dollar line", "$\r\n:garbage", true},
      {"empty", "", false},
      {"blank first line", "\n:00000001FF\n", false},
      {"patch records", std::string("L\xFC\x05\x00\x10\x00\x00\xAA", 8), false},
      {"text", "neither hex nor patch records\n", false},
  };
  // LooksLikeIntelHex is static and decides from the first line alone. It is true when that line
  // starts with ':' or is a "$" line, whatever follows, and false for an empty file or a blank
  // first line.
  for (const Case& c : cases) {
    EXPECT_EQ(CIntelHexReader::LooksLikeIntelHex(m_dir.Write("probe.bin", c.strContent)), c.bHex) << c.pName;
  }
  // A path that does not exist also gives false.
  EXPECT_FALSE(CIntelHexReader::LooksLikeIntelHex(m_dir.Path("missing.hex")));
}

TEST_F(IntelHexReaderTest, OpenTwiceAndReadAfterClose) {
  const std::string strPath = m_dir.Write("ok.hex", Lines({DataLine(0, Bytes(1)), kEnd}));
  CIntelHexReader reader;
  ASSERT_EQ(reader.Open(strPath), "");
  // A second Open on a reader that is still open fails.
  EXPECT_EQ(reader.Open(strPath), "Already open!");
  reader.Close();
  uint32_t nAddress = 0;
  std::vector<uint8_t> data;
  // strError starts as "stale" to show that ReadRecord on a closed reader empties it.
  std::string strError = "stale";
  EXPECT_FALSE(reader.ReadRecord(nAddress, data, strError));
  EXPECT_EQ(strError, "");
  EXPECT_EQ(reader.Open(strPath), "");  // reopening starts at the first line again
  ASSERT_TRUE(reader.ReadRecord(nAddress, data, strError));
  EXPECT_EQ(data, Bytes(1));
}
