/*
 * Tests LoadNcdFile, which reads a patch file made of a header and a run of records into a memory
 * block collection. Each record becomes one block holding its bytes unchanged at load address 0,
 * and signature records are counted through the last argument. In the NCD_RFU header byte, bit 0
 * set drops the leading PID byte from every record, and bit 2 set widens the header LENGTH field
 * from 2 to 4 bytes. Errors come back as text. A bad record keeps the blocks loaded before it,
 * while a path that cannot be opened leaves the collection empty and the count at 0.
 */
#include "formats/ncd_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/patch_test_files.h"

namespace {

constexpr uint8_t kWithPidShortLength = 0x00;
constexpr uint8_t kWithPidLongLength = 0x04;
constexpr uint8_t kNoPidShortLength = 0x01;
constexpr uint8_t kNoPidLongLength = 0x05;
// Type 0x02 marks a patch record and 0x06 a signature record; the latter is the kind
// IsNcdSignatureRecord recognises and the load counts.
constexpr uint8_t kPatchType = 0x02;
constexpr uint8_t kSignatureType = 0x06;

// Nine fixed bytes, then a LENGTH of 2 or 4 filler bytes chosen by bit 2 of nRfu, then 5
// PATCH_DESC_RFU bytes. That makes 16 bytes in the short layout and 18 in the long one, and the
// offsets below are counted from these sizes.
std::vector<uint8_t> Header(uint8_t nRfu, uint8_t nPatchCount = 1) {
  std::vector<uint8_t> bytes = {0x34, 0x12, 0x01, 0x00, 0x02, 0x00, nRfu, nPatchCount, 0xAA};
  const size_t nLengthSize = (nRfu & 0x04) != 0 ? 4 : 2;
  bytes.insert(bytes.end(), nLengthSize, 0x55);
  bytes.insert(bytes.end(), 5, 0xEE);  // PATCH_DESC_RFU
  return bytes;
}

// A record of payload length L = 1 + rest.size(), the type byte first.
std::vector<uint8_t> Record(bool bPid, uint8_t nType, const std::vector<uint8_t>& rest) {
  // Without a PID the leading 0x10 is erased, so the fixed part shrinks from five bytes to four
  // while L stays the same.
  std::vector<uint8_t> bytes = {0x10, 0x2F, 0x01, static_cast<uint8_t>(1 + rest.size()), nType};
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  if (!bPid) {
    bytes.erase(bytes.begin());
  }
  return bytes;
}

class NcdFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.Valid()); }

  // m_nFlagged is reset to 0xDEAD first, so a count that LoadNcdFile leaves unwritten shows up as
  // a mismatch.
  std::string Load(const std::vector<uint8_t>& bytes) {
    m_nFlagged = 0xDEAD;
    return LoadNcdFile(m_image, Path(bytes), m_nFlagged);
  }
  std::string Path(const std::vector<uint8_t>& bytes) { return m_dir.Write("patch.ncd", bytes); }

  CPatchScratchDir m_dir;
  // One collection serves every load within a test, so each load must replace the blocks rather
  // than add to them.
  CMemoryBlockCollection m_image{"CONFIG", "Configuration data", "patch.ncd"};
  uint32_t m_nFlagged = 0;
};

TEST_F(NcdFileTest, RecordsBecomeBlocksUnchangedInEveryHeaderLayout) {
  struct Case {
    uint8_t nRfu;
    bool bPid;
  };
  const Case cases[] = {
      {kWithPidShortLength, true}, {kWithPidLongLength, true}, {kNoPidShortLength, false}, {kNoPidLongLength, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.nRfu));
    const std::vector<std::vector<uint8_t>> records = {
        Record(c.bPid, kPatchType, Ramp(20)), Record(c.bPid, kPatchType, {}), Record(c.bPid, kSignatureType, Ramp(9)),
        Record(c.bPid, kPatchType, Ramp(254)),  // L = 255, the longest payload
        Record(c.bPid, kSignatureType, Ramp(3))};
    std::vector<uint8_t> file = Header(c.nRfu, 2);  // the count is not compared with the records
    for (const std::vector<uint8_t>& record : records) {
      file.insert(file.end(), record.begin(), record.end());
    }
    m_image.AddBlock(MemoryBlock(Ramp(3).data(), 3, 0x40));  // dropped by the load
    ASSERT_EQ(Load(file), "");
    ASSERT_EQ(m_image.BlockCount(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      // Each block holds the full record, fixed part included, not just the payload after the type
      // byte.
      EXPECT_EQ(m_image.Block(i).data, records[i]);
      EXPECT_EQ(m_image.Block(i).loadAddress, 0u);
      const bool bSignature = i == 2 || i == 4;
      EXPECT_EQ(IsNcdSignatureRecord(m_image.Block(i)), bSignature);
    }
    EXPECT_EQ(m_nFlagged, 2u);
  }
}

TEST_F(NcdFileTest, HeaderWithoutRecordsLoadsEmpty) {
  ASSERT_EQ(Load(Header(kWithPidShortLength)), "");
  EXPECT_EQ(m_image.BlockCount(), 0u);
  EXPECT_EQ(m_nFlagged, 0u);
}

TEST_F(NcdFileTest, AFileEndingInsideARecordIsCutShortAndNamesTheRecord) {
  // A cut inside the fixed part used to end the file quietly, so the last records were never sent.
  const std::string strPath = m_dir.Path("patch.ncd");
  // The header is 16 bytes and the first record 9, so the second record starts at 25 = 0x19, the
  // offset named in the message.
  const std::vector<uint8_t> first = Record(true, kPatchType, Ramp(4));  // 9 bytes, after a 16-byte header
  const std::vector<uint8_t> second = Record(true, kSignatureType, Ramp(4));
  const std::string strCutShort = "NCD file " + strPath + " is cut short inside record 2 (at offset 0x19)\n";
  const std::string strFixedPart = "Not enough NCD bytes for the fixed part of a record -- 5 bytes expected";
  // Keeping 1 to 4 bytes falls inside the 5-byte fixed part. Keeping 5 to 8 covers the fixed part
  // but not the 4 data bytes that L = 5 promises after the type byte.
  for (size_t nKept = 1; nKept < second.size(); ++nKept) {
    SCOPED_TRACE(nKept);
    const std::vector<uint8_t> cut(second.begin(), second.begin() + static_cast<long>(nKept));
    const std::string strFixed = nKept < 5 ? strFixedPart : "Not enough NCD data bytes in record -- 4 bytes expected";
    EXPECT_EQ(Load(Concat({Header(kWithPidShortLength), first, cut})), strCutShort + strFixed);
    ASSERT_EQ(m_image.BlockCount(), 1u);
    EXPECT_EQ(m_image.Block(0).data, first);
  }
  // Without PID bytes the fixed part is one byte shorter.
  const std::vector<uint8_t> noPid = Record(false, kPatchType, Ramp(4));
  // The 16 header bytes plus the 8-byte PID-less first record put the cut record at 24 = 0x18. The
  // three bytes given fall short of its four-byte fixed part.
  EXPECT_EQ(Load(Concat({Header(kNoPidShortLength), noPid, {0x2F, 0x01, 0x05}})),
            "NCD file " + strPath +
                " is cut short inside record 2 (at offset 0x18)\n"
                "Not enough NCD bytes for the fixed part of a record -- 4 bytes expected");
}

TEST_F(NcdFileTest, TruncatedHeaderNamesTheMissingField) {
  const std::string strPath = m_dir.Path("patch.ncd");
  struct Case {
    uint8_t nRfu;
    size_t nKeep;
    std::string error;
  };
  // Each nKeep ends the file inside or just before the named field, and every message ends with
  // the path. For example, 10 bytes stop one byte into the 2-byte LENGTH at offset 9, and 17 bytes
  // stop one short of the 18-byte long header.
  const Case cases[] = {
      {kWithPidShortLength, 0, "Failed to read project id from NCD file "},
      {kWithPidShortLength, 1, "Failed to read project id from NCD file "},
      {kWithPidShortLength, 3, "Failed to read major version from NCD file "},
      {kWithPidShortLength, 5, "Failed to read minor version from NCD file "},
      {kWithPidShortLength, 6, "Failed to read NCD_RFU from NCD file "},
      {kWithPidShortLength, 7, "Failed to read PATCH_COUNT from NCD file "},
      {kWithPidShortLength, 8, "Failed to read FPM from NCD file "},
      {kWithPidShortLength, 10, "Failed to read 2-byte LENGTH from NCD file "},
      {kWithPidLongLength, 12, "Failed to read 4-byte LENGTH from NCD file "},
      {kWithPidShortLength, 15, "Failed to read 5-byte PATCH_DESC_RFU from NCD file "},
      {kWithPidLongLength, 17, "Failed to read 5-byte PATCH_DESC_RFU from NCD file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<uint8_t> file = Header(c.nRfu);
    file.resize(c.nKeep);
    EXPECT_EQ(Load(file), c.error + strPath);
    EXPECT_EQ(m_image.BlockCount(), 0u);
  }
}

// A zero PATCH_COUNT is refused even though a well-formed record follows it, and no block is kept.
TEST_F(NcdFileTest, PatchCountOfZeroIsRefused) {
  EXPECT_EQ(Load(Concat({Header(kWithPidShortLength, 0), Record(true, kPatchType, Ramp(4))})),
            "Patch set count is 0 in NCD file " + m_dir.Path("patch.ncd"));
  EXPECT_EQ(m_image.BlockCount(), 0u);
}

TEST_F(NcdFileTest, BadRecordsFailAndKeepWhatCameBefore) {
  const std::vector<uint8_t> good = Record(true, kSignatureType, Ramp(6));
  // The good record is 11 bytes after the 16-byte header, so every bad tail starts at 27 = 0x1B.
  const std::string strCutShort =
      "NCD file " + m_dir.Path("patch.ncd") + " is cut short inside record 2 (at offset 0x1B)\n";
  struct Case {
    const char* name;
    std::vector<uint8_t> tail;
    std::string error;
  };
  // A wrong PID is reported without the cut-short prefix; only reads that run out of bytes name
  // the record and its offset. In every case the good record before the tail is kept and counted.
  const Case cases[] = {
      {"wrong PID", {0x11, 0x2F, 0x01, 0x01, 0x02}, "Unexpected PID value 0x11 in NCD record"},
      {"binary garbage", {0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA}, "Unexpected PID value 0xFF in NCD record"},
      {"payload cut short",
       {0x10, 0x2F, 0x01, 0x09, 0x02, 1, 2, 3},
       strCutShort + "Not enough NCD data bytes in record -- 8 bytes expected"},
      {"no payload after the type",
       {0x10, 0x2F, 0x01, 0x02, 0x02},
       strCutShort + "Not enough NCD data bytes in record -- 1 bytes expected"},
      // L = 0 cannot even cover the type byte; as an unsigned byte, L - 1 asks for 255 more.
      {"L = 0", Concat({{0x10, 0x2F, 0x01, 0x00, 0x02}, Ramp(254)}),
       strCutShort + "Not enough NCD data bytes in record -- 255 bytes expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(Concat({Header(kWithPidShortLength), good, c.tail})), c.error);
    ASSERT_EQ(m_image.BlockCount(), 1u);
    EXPECT_EQ(m_image.Block(0).data, good);
    EXPECT_EQ(m_nFlagged, 1u);
  }
}

TEST_F(NcdFileTest, LengthZeroRecordTakes255MoreBytes) {
  // Without a PID, the record with L = 0 carries 255 bytes after its type byte. The empty patch
  // record that follows is still found, which shows reading resumed at the right place.
  const std::vector<uint8_t> record = Concat({{0x2F, 0x01, 0x00, kSignatureType}, Ramp(255)});
  ASSERT_EQ(Load(Concat({Header(kNoPidShortLength), record, Record(false, kPatchType, {})})), "");
  ASSERT_EQ(m_image.BlockCount(), 2u);
  EXPECT_EQ(m_image.Block(0).data, record);
  EXPECT_EQ(m_nFlagged, 1u);
}

TEST_F(NcdFileTest, PathsThatAreNoFile) {
  struct Case {
    std::string path;
    std::string error;
  };
  // The empty path is refused by name, while a missing file and a directory both fail to open.
  const Case cases[] = {
      {"", "Invalid NCD file name!"},
      {m_dir.Path("missing.ncd"), "Failed to open NCD file " + m_dir.Path("missing.ncd")},
      {m_dir.Dir(), "Failed to open NCD file " + m_dir.Dir()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A leftover block and a count of 7 are set before each case to show that even these early
    // failures clear the collection and zero the count.
    m_image.AddBlock(MemoryBlock(Ramp(4).data(), 4, 0));
    m_nFlagged = 7;
    EXPECT_EQ(LoadNcdFile(m_image, c.path, m_nFlagged), c.error);
    EXPECT_EQ(m_image.BlockCount(), 0u);
    EXPECT_EQ(m_nFlagged, 0u);
  }
}

}  // namespace
