/*
 * Exercises CMemoryBlockCollection in two ways: address lookup and overlap tests on blocks added
 * by hand, and Intel HEX loading. The loading goes through a fixture that writes each file into a
 * scratch directory and appends the end-of-file record. The loading cases show consecutive data
 * records joining into one block and rewritten addresses refused unless overlap is allowed. They
 * also show the first data record fixing the start address, failures keeping only completed
 * blocks, bytes wrapping past 0xFFFFFFFF and a 16 MiB run limit. The last test reads back files
 * written by srec_cat byte for byte.
 */
#include "formats/memory_block_collection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "unit/intel_hex_test_support.h"

using hex_test::Base32Line;
using hex_test::Bytes;
using hex_test::DataLine;
using hex_test::LinearLine;
using hex_test::Lines;

namespace {

// Load appends this end-of-file record; contents written directly without it exercise the
// cut-short error.
const std::string kEnd = ":00000001FF";

struct Block {
  uint32_t nAddress;
  std::vector<uint8_t> data;
  bool operator==(const Block& other) const { return nAddress == other.nAddress && data == other.data; }
};

// Prints the address in hex and only the size, so a failed comparison of megabyte blocks stays
// readable.
std::ostream& operator<<(std::ostream& out, const Block& block) {
  return out << "{0x" << std::hex << block.nAddress << std::dec << ", " << block.data.size() << " bytes}";
}

// Keeps the collection's own order, the order in which runs were completed, not sorted by address.
std::vector<Block> BlocksOf(const CMemoryBlockCollection& collection) {
  std::vector<Block> blocks;
  for (const MemoryBlock& block : collection.Blocks()) {
    blocks.push_back(Block{block.loadAddress, block.data});
  }
  return blocks;
}

// Records of nRecordSize bytes covering data from nAddress on, with a linear address record
// wherever the upper 16 bits change.
std::vector<std::string> RecordsFor(uint32_t nAddress, const std::vector<uint8_t>& data, size_t nRecordSize) {
  std::vector<std::string> lines;
  // 0x10000 can never equal an upper half, which is at most 0xFFFF, so the first record always
  // gets a linear record, even below 0x10000.
  uint32_t nUpper = 0x10000;  // none written yet
  for (size_t nOffset = 0; nOffset < data.size(); nOffset += nRecordSize) {
    const uint32_t nRecordAddress = nAddress + static_cast<uint32_t>(nOffset);
    // With 128-byte records from 0x20000000 the upper half changes every 0x10000 bytes, so a
    // linear record precedes every 512th data record.
    if ((nRecordAddress >> 16) != nUpper) {
      nUpper = nRecordAddress >> 16;
      lines.push_back(LinearLine(static_cast<uint16_t>(nUpper)));
    }
    // The last record may be short: 20 bytes in 16-byte records give one record of 16 and one of
    // 4.
    const size_t nCount = std::min(nRecordSize, data.size() - nOffset);
    lines.push_back(DataLine(static_cast<uint16_t>(nRecordAddress),
                             std::vector<uint8_t>(data.begin() + nOffset, data.begin() + nOffset + nCount)));
  }
  return lines;
}

class MemoryBlockCollectionTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.Valid()); }

  // bClearFirst defaults to true, so each Load replaces what the previous one left; bAllowOverlap
  // defaults to refusing rewritten addresses.
  std::string Load(const std::vector<std::string>& lines, bool bClearFirst = true, bool bAllowOverlap = false) {
    std::vector<std::string> all = lines;
    all.push_back(kEnd);
    return m_collection.LoadIntelHex(m_dir.Write("test.hex", Lines(all)), bClearFirst, bAllowOverlap);
  }

  hex_test::CScratchDir m_dir;
  CMemoryBlockCollection m_collection{"FIRMWARE", "The firmware", "fw.hex"};
};

}  // namespace

TEST(MemoryBlockCollection, IndexOfBlockContainingAndOverlaps) {
  CMemoryBlockCollection collection;
  EXPECT_EQ(collection.IndexOfBlockContaining(0), -1);
  uint32_t nOverlap = 0;
  EXPECT_FALSE(collection.Overlaps(0, 100, nOverlap));
  collection.AddBlock(MemoryBlock(Bytes(16).data(), 16, 0x1000));
  collection.AddBlock(MemoryBlock(Bytes(32).data(), 32, 0x2000));
  // Adds nothing to TotalSize: 16 + 32 + 0 + 16 = 64.
  collection.AddBlock(MemoryBlock(nullptr, 0, 0x3000));  // an empty block contains nothing
  // Ends exactly at the top of the address space, since 0xFFFFFFF0 + 16 is 2^32, yet 0xFFFFFFFF
  // must still be found in it.
  collection.AddBlock(MemoryBlock(Bytes(16).data(), 16, 0xFFFFFFF0));
  EXPECT_EQ(collection.TotalSize(), 64u);

  const std::pair<uint32_t, int> containing[] = {
      {0x0FFF, -1}, {0x1000, 0},  {0x100F, 0},     {0x1010, -1},    {0x201F, 1},
      {0x2020, -1}, {0x3000, -1}, {0xFFFFFFF0, 3}, {0xFFFFFFFF, 3},
  };
  for (const auto& [nAddress, nIndex] : containing) {
    EXPECT_EQ(collection.IndexOfBlockContaining(nAddress), nIndex) << std::hex << nAddress;
  }

  struct OverlapCase {
    uint32_t nAddress;
    // 64-bit so a tested range may end at 2^32, as in the last case: 0xFFFFFFFF plus one byte.
    uint64_t nCount;
    bool bOverlaps;
    uint32_t nOverlap;
  };
  const OverlapCase overlaps[] = {
      {0x0FF0, 0x10, false, 0},        // ends just before the first block
      {0x0FF0, 0x11, true, 0x1000},    // the block's start is the larger address
      {0x1008, 0x4, true, 0x1008},     // the tested address is the larger
      {0x1010, 0xFF0, false, 0},       // starts just after the first block
      {0x0000, 0x3000, true, 0x1000},  // meets two blocks: the first in order counts
      {0x3000, 0x10, false, 0},        // the empty block
      {0x1000, 0, false, 0},           // nothing tested
      {0xFFFFFFFF, 1, true, 0xFFFFFFFF},
  };
  for (const OverlapCase& c : overlaps) {
    // Sentinel value; the reported address is compared only when an overlap is expected.
    uint32_t nAddress = 0x12345678;
    EXPECT_EQ(collection.Overlaps(c.nAddress, c.nCount, nAddress), c.bOverlaps) << std::hex << c.nAddress;
    if (c.bOverlaps) {
      EXPECT_EQ(nAddress, c.nOverlap) << std::hex << c.nAddress;
    }
  }
}

TEST_F(MemoryBlockCollectionTest, ConsecutiveRecordsFormOneBlock) {
  // 0x1000 + 16 is 0x1010, so the first two records join into 32 bytes. The third starts 16 bytes
  // after that run ends and opens a second block.
  ASSERT_EQ(Load({DataLine(0x1000, Bytes(16)), DataLine(0x1010, Bytes(16, 16)), DataLine(0x1030, Bytes(16))}), "");
  EXPECT_EQ(BlocksOf(m_collection), (std::vector<Block>{{0x1000, Bytes(32)}, {0x1030, Bytes(16)}}));
  EXPECT_EQ(m_collection.Tag(), "FIRMWARE");

  // Address records in between do not break a run whose addresses follow each other.
  ASSERT_EQ(Load({DataLine(0xFFF0, Bytes(16)), LinearLine(1), DataLine(0x0000, Bytes(16, 16))}), "");
  EXPECT_EQ(BlocksOf(m_collection), (std::vector<Block>{{0xFFF0, Bytes(32)}}));
}

TEST_F(MemoryBlockCollectionTest, RewrittenAddressesAreRefused) {
  // Meets the block at 0x3000 first in order, although the one at 0x1000 is lower.
  std::vector<std::string> spanning = {DataLine(0x3000, Bytes(16)), DataLine(0x1000, Bytes(16))};
  // 0x0FF0 plus 0x2100 bytes covers 0x0FF0 to 0x30EF, so this run meets both blocks above; only
  // those two earlier blocks remain afterwards.
  const std::vector<std::string> run = RecordsFor(0x0FF0, std::vector<uint8_t>(0x2100, 0xAA), 32);
  spanning.insert(spanning.end(), run.begin(), run.end());

  struct Case {
    const char* pName;
    std::vector<std::string> lines;
    std::string strError;
    size_t nBlocks;
  };
  // nBlocks counts what survives the refusal: completed blocks stay, and the run holding the
  // refused record is dropped. For 0x0FF8 + 16, which reaches 0x1007, the overlap is reported at
  // the block's start. A record ending exactly where an earlier block starts is no overlap, yet it
  // is not joined to that block.
  const Case cases[] = {
      {"same address twice",
       {DataLine(0x1000, Bytes(16)), DataLine(0x1000, Bytes(16))},
       "Data overlap at address 0x00001000",
       1},
      {"back inside the run",
       {DataLine(0x1000, Bytes(32)), DataLine(0x1010, Bytes(4))},
       "Data overlap at address 0x00001010",
       1},
      {"run starting below a block",
       {DataLine(0x1000, Bytes(16)), DataLine(0x0FF8, Bytes(16))},
       "Data overlap at address 0x00001000",
       1},
      {"found after later runs",
       {DataLine(0x1000, Bytes(16)), DataLine(0x2000, Bytes(16)), DataLine(0x100F, Bytes(1))},
       "Data overlap at address 0x0000100F",
       2},
      {"first block in order", spanning, "Data overlap at address 0x00003000", 2},
      {"adjacent below, no overlap", {DataLine(0x1010, Bytes(16)), DataLine(0x1000, Bytes(16))}, "", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Load(c.lines), c.strError) << c.pName;
    EXPECT_EQ(m_collection.BlockCount(), c.nBlocks) << c.pName;
  }
  // Callers that allow overlap get every run.
  EXPECT_EQ(Load(cases[0].lines, true, true), "");
  // With overlap allowed, both records survive as separate blocks at the same address.
  EXPECT_EQ(BlocksOf(m_collection), (std::vector<Block>{{0x1000, Bytes(16)}, {0x1000, Bytes(16)}}));
}

TEST_F(MemoryBlockCollectionTest, LoadingWithoutClearingTestsAgainstEarlierFiles) {
  ASSERT_EQ(Load({DataLine(0x1000, Bytes(16))}), "");
  // 0x1008 to 0x1017 overlaps the 0x1000 to 0x100F block from the previous file, since nothing was
  // cleared.
  EXPECT_EQ(Load({DataLine(0x1008, Bytes(16))}, false), "Data overlap at address 0x00001008");
  EXPECT_EQ(Load({DataLine(0x0800, Bytes(16))}, false), "");
  EXPECT_EQ(BlocksOf(m_collection), (std::vector<Block>{{0x1000, Bytes(16)}, {0x0800, Bytes(16)}}));
  EXPECT_EQ(m_collection.StartAddress(), 0x1000u);  // the first file's start stays
}

TEST_F(MemoryBlockCollectionTest, StartAddressIsTheFirstDataRecord) {
  // The first data record lies at 0x0002 << 16 | 0x0040 = 0x00020040; the later, lower record at
  // 0x0010 does not replace it.
  ASSERT_EQ(Load({LinearLine(0x0002), DataLine(0x0040, Bytes(4)), LinearLine(0), DataLine(0x0010, Bytes(4))}), "");
  ASSERT_TRUE(m_collection.HasStartAddress());
  EXPECT_EQ(m_collection.StartAddress(), 0x00020040u);
  EXPECT_FALSE(m_collection.HasLaunchAddress());
}

TEST_F(MemoryBlockCollectionTest, FailuresKeepTheBlocksCompletedBefore) {
  // Added by hand, outside any file, so its disappearance below shows the clear took place.
  m_collection.AddBlock(MemoryBlock(Bytes(4).data(), 4, 0x9000));
  const std::string strMissing = m_dir.Path("missing.hex");
  EXPECT_EQ(m_collection.LoadIntelHex(strMissing), "Could not open file " + strMissing);
  EXPECT_EQ(m_collection.BlockCount(), 0u);  // cleared before opening

  // The record at 0x2000 completes the 0x1000 block by starting a new run, so the checksum failure
  // on the third line loses only the 0x2000 run.
  EXPECT_EQ(Load({DataLine(0x1000, Bytes(16)), DataLine(0x2000, Bytes(16)), ":0100000041BF"}),
            "Invalid intel hex data format: ValidateIntelHexLine: Checksum mismatch on line: :0100000041BF");
  EXPECT_EQ(BlocksOf(m_collection), (std::vector<Block>{{0x1000, Bytes(16)}}));  // the staged run is dropped
  EXPECT_EQ(m_collection.StartAddress(), 0x1000u);

  // A file with an address record but no data record fails with an empty detail after the colon.
  EXPECT_EQ(Load({LinearLine(0)}), "Invalid file format: ");
}

TEST_F(MemoryBlockCollectionTest, ReaderFailuresComeWithTheirLocation) {
  struct Case {
    const char* pName;
    std::string strContent;
    std::string strError;
    std::string strLocation;  // after the path; empty: no location
    size_t nBlocks;
  };
  const std::string strCutShort = "Invalid intel hex data format: File cut short: no end-of-file record";
  const Case cases[] = {
      {"bad line", Lines({DataLine(0x1000, Bytes(4)), DataLine(0x2000, Bytes(4)), ":0100000041BF", kEnd}),
       "Invalid intel hex data format: ValidateIntelHexLine: Checksum mismatch on line: :0100000041BF", " line 3:", 1},
      {"cut short", Lines({DataLine(0x1000, Bytes(4)), DataLine(0x2000, Bytes(4))}), strCutShort, " line 2:", 1},
      {"no data", Lines({kEnd}), "Invalid file format: ", " line 1: no data record before the end-of-file record", 0},
      // Not the reader's finding: the error text says what and where.
      {"overlap", Lines({DataLine(0x1000, Bytes(4)), DataLine(0x1000, Bytes(4)), kEnd}),
       "Data overlap at address 0x00001000", "", 1},
      {"good file", Lines({DataLine(0x1000, Bytes(4)), kEnd}), "", "", 1},
  };
  for (const Case& c : cases) {
    const std::string strPath = m_dir.Write("where.hex", c.strContent);
    // Starts non-empty to show that the location is overwritten in every case, and emptied when
    // the error has no location.
    std::string strLocation = "stale";
    EXPECT_EQ(m_collection.LoadIntelHex(strPath, true, false, &strLocation), c.strError) << c.pName;
    // The location is the file's path followed by the case's line part; the cut-short file names
    // its last line, 2.
    EXPECT_EQ(strLocation, c.strLocation.empty() ? "" : strPath + c.strLocation) << c.pName;
    EXPECT_EQ(m_collection.BlockCount(), c.nBlocks) << c.pName;
  }
}

TEST_F(MemoryBlockCollectionTest, BytesPastTheTopWrapToAddressZero) {
  // Both files put 16 bytes at 0xFFFFFFF8 and 4 more right after them. 8 bytes fit below 2^32, the
  // other 8 wrap to 0x0 to 0x7, and the 4 at 0x8 continue that wrapped run, giving one 12-byte
  // block.
  const std::vector<std::string> viaBase = {Base32Line(0xFFFFFFF8), DataLine(0x0000, Bytes(16)),
                                            DataLine(0x0010, Bytes(4, 16))};
  const std::vector<std::string> viaLinear = {LinearLine(0xFFFF), DataLine(0xFFF8, Bytes(16)), LinearLine(0),
                                              DataLine(0x0008, Bytes(4, 16))};
  for (const auto& lines : {viaBase, viaLinear}) {
    ASSERT_EQ(Load(lines), "");
    EXPECT_EQ(BlocksOf(m_collection), (std::vector<Block>{{0xFFFFFFF8, Bytes(8)}, {0x00000000, Bytes(12, 8)}}));
    EXPECT_EQ(m_collection.StartAddress(), 0xFFFFFFF8u);
  }
  // Wrapped bytes meet a block at the bottom like any others.
  EXPECT_EQ(Load({DataLine(0x0004, Bytes(4)), Base32Line(0xFFFFFFF8), DataLine(0x0000, Bytes(16))}),
            "Data overlap at address 0x00000004");
}

TEST_F(MemoryBlockCollectionTest, RunsLongerThanTheStagingBufferAreRefused) {
  // 16 << 20 is 16 MiB, so the run built below exactly fills the staging limit and must still
  // load.
  constexpr size_t kStagingSize = size_t{16} << 20;
  std::vector<std::string> lines = {DataLine(0x0000, Bytes(16))};  // a block completed before
  lines.push_back(LinearLine(0x2000));
  std::vector<uint8_t> data(kStagingSize);
  std::mt19937 random(7);
  for (uint8_t& nByte : data) {
    nByte = static_cast<uint8_t>(random());
  }
  const std::vector<std::string> run = RecordsFor(0x20000000, data, 128);
  lines.insert(lines.end(), run.begin(), run.end());
  ASSERT_EQ(Load(lines), "");
  ASSERT_EQ(m_collection.BlockCount(), 2u);
  EXPECT_TRUE(m_collection.Block(1).data == data);

  // One byte at 0x21000000, which is 0x20000000 + 16 MiB, extends the run one byte past the limit.
  // The whole run is refused, and the earlier 16-byte block is kept.
  lines.push_back(LinearLine(0x2100));
  lines.push_back(DataLine(0x0000, {0x55}));
  EXPECT_EQ(Load(lines), "Contiguous data run at address 0x20000000 exceeds the 16 MiB staging limit");
  EXPECT_EQ(BlocksOf(m_collection), (std::vector<Block>{{0x0000, Bytes(16)}}));
}

// srec_cat (Debian package srecord) writes the hex files, so the reader is checked against a tool
// that shares none of its code.
TEST_F(MemoryBlockCollectionTest, FilesWrittenBySrecCatLoadByteForByte) {
  // std::system returns 0 only when the version command ran and exited with success.
  ASSERT_EQ(std::system("srec_cat -version > /dev/null 2>&1"), 0)
      << "srec_cat is missing: install the Debian package srecord (the CI script does)";
  struct Case {
    const char* pName;
    std::vector<std::pair<uint32_t, size_t>> parts;  // address and size of each binary
    const char* pOptions;
    const char* pRequiredRecord;  // proves the file uses the addressing mode under test
  };
  // The first two cases start 16 bytes below 0x20000 and cross 64 KiB boundaries, so records of
  // the tested address type must appear. In the third case, :FF opens a record of 255 bytes.
  const Case cases[] = {
      {"linear (type 04)", {{0x0001FFF0, 300000}}, "-intel -address-length=4 -line-length=75", ":02000004"},
      {"segment (type 02)", {{0x0001FFF0, 200000}}, "-intel -address-length=3 -line-length=75", ":02000002"},
      {"1.5 MiB in 255-byte records", {{0x10000000, 1572864}}, "-intel -Output_Block_Size=255", ":FF"},
      {"two areas with a hole", {{0x00008000, 5000}, {0x00100000, 7000}}, "-intel", ":02000004"},
  };
  std::mt19937 random(99);
  int nFile = 0;
  for (const Case& c : cases) {
    std::string strInputs;
    std::vector<Block> expected;
    for (const auto& [nAddress, nSize] : c.parts) {
      std::vector<uint8_t> data(nSize);
      for (uint8_t& nByte : data) {
        nByte = static_cast<uint8_t>(random());
      }
      const std::string strBin =
          m_dir.Write("part" + std::to_string(nFile++) + ".bin", std::string(data.begin(), data.end()));
      strInputs += " " + strBin + " -binary -offset " + std::to_string(nAddress);
      expected.push_back(Block{nAddress, data});
    }
    const std::string strHex = m_dir.Path("srec" + std::to_string(nFile) + ".hex");
    const std::string strCommand = "srec_cat" + strInputs + " -o " + strHex + " " + c.pOptions;
    ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    std::ifstream hexFile(strHex);
    const std::string strHexText((std::istreambuf_iterator<char>(hexFile)), std::istreambuf_iterator<char>());
    ASSERT_NE(strHexText.find(c.pRequiredRecord), std::string::npos) << c.pName;

    ASSERT_EQ(m_collection.LoadIntelHex(strHex), "") << c.pName;
    EXPECT_EQ(BlocksOf(m_collection), expected) << c.pName;
    EXPECT_EQ(m_collection.StartAddress(), c.parts.front().first) << c.pName;
  }
}
