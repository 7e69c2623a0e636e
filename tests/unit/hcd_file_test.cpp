/*
 * Tests LoadHcdFile, which reads a file of HCD records into a CMemoryBlockCollection. It returns
 * an empty string on success or an error text otherwise, and it reports a launch address through
 * an output argument. Record builds each record as a low opcode byte, 0xFC, a length byte and a
 * little-endian address, followed by data. The fixture's Load writes these bytes to a scratch file
 * and loads it. The fixture keeps one image and one launch value across the cases of a test, so
 * every case relies on the loader clearing the image first, which the zero-byte and bad-path tests
 * check.
 */
#include "formats/hcd_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/patch_test_files.h"

namespace {

// The low opcode byte of a write record, and below it that of a launch record; Record puts 0xFC
// after either one.
constexpr uint8_t kWrite = 0x4C;
constexpr uint8_t kLaunch = 0x4E;
// Sentinel placed in m_nLaunch so a test can tell whether the loader wrote the launch address at
// all.
constexpr uint32_t kUntouched = 0xDEADBEEF;

// The length byte counts the four address bytes plus the data, so 251 data bytes give 0xFF. The
// address follows least significant byte first, so 0x2010 gives 10 20 00 00.
std::vector<uint8_t> Record(uint8_t nOpcodeLow, uint32_t nAddress, const std::vector<uint8_t>& data = {}) {
  std::vector<uint8_t> bytes = {nOpcodeLow,
                                0xFC,
                                static_cast<uint8_t>(4 + data.size()),
                                static_cast<uint8_t>(nAddress),
                                static_cast<uint8_t>(nAddress >> 8),
                                static_cast<uint8_t>(nAddress >> 16),
                                static_cast<uint8_t>(nAddress >> 24)};
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

class HcdFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.Valid()); }

  // Rewrites image.hcd in the scratch directory on every call, then loads it into m_image. The
  // result is the loader's error text.
  std::string Load(const std::vector<uint8_t>& bytes, bool bMerge = true) {
    return LoadHcdFile(m_image, m_dir.Write("image.hcd", bytes), m_nLaunch, bMerge);
  }

  CPatchScratchDir m_dir;
  CMemoryBlockCollection m_image{"CONFIG", "Configuration data", "image.hcd"};
  uint32_t m_nLaunch = kUntouched;
};

TEST_F(HcdFileTest, ZeroByteFileIsAnEmptyImage) {
  m_image.AddBlock(MemoryBlock(Ramp(4).data(), 4, 0x100));  // left from an earlier load
  m_image.SetLaunchAddress(0x100);
  EXPECT_EQ(Load({}), "");
  EXPECT_EQ(m_image.BlockCount(), 0u);
  // A successful load writes the launch value even when there are no records, replacing the
  // sentinel with 0.
  EXPECT_EQ(m_nLaunch, 0u);
  EXPECT_FALSE(m_image.HasLaunchAddress());
  EXPECT_FALSE(m_image.HasStartAddress());
}

TEST_F(HcdFileTest, ContiguousRecordsMergeOnlyInAscendingOrderAndWhenAsked) {
  const std::vector<uint8_t> first = Record(kWrite, 0x2000, Ramp(16));
  // Starts at 0x2000 + 16, the first byte after first ends, so the two records are exactly
  // contiguous.
  const std::vector<uint8_t> second = Record(kWrite, 0x2010, Ramp(16, 16));
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool bMerge;
    std::vector<std::pair<uint32_t, size_t>> blocks;  // load address, size
  };
  // Only the ascending, merging case gives one block. Otherwise the blocks keep file order, as the
  // descending case shows, and the gap case starting at 0x2011 stays apart.
  const Case cases[] = {
      {"ascending", Concat({first, second}), true, {{0x2000, 32}}},
      {"descending", Concat({second, first}), true, {{0x2010, 16}, {0x2000, 16}}},
      {"not merging", Concat({first, second}), false, {{0x2000, 16}, {0x2010, 16}}},
      {"gap of one byte", Concat({first, Record(kWrite, 0x2011, Ramp(4))}), true, {{0x2000, 16}, {0x2011, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Load(c.file, c.bMerge), "");
    ASSERT_EQ(m_image.BlockCount(), c.blocks.size());
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(m_image.Block(i).loadAddress, c.blocks[i].first);
      EXPECT_EQ(m_image.Block(i).Size(), c.blocks[i].second);
    }
  }
  // The merged block holds first's bytes followed by second's, and together these equal Ramp(32).
  ASSERT_EQ(Load(Concat({first, second})), "");
  EXPECT_EQ(m_image.Block(0).data, Ramp(32));
}

TEST_F(HcdFileTest, LongestRecordCarries251DataBytes) {
  std::vector<uint8_t> file = Record(kWrite, 0x10, Ramp(251));
  // 251 data bytes plus 4 address bytes make 255, the most the one-byte length can hold.
  ASSERT_EQ(file[2], 0xFF);
  ASSERT_EQ(Load(file), "");
  ASSERT_EQ(m_image.BlockCount(), 1u);
  EXPECT_EQ(m_image.Block(0).data, Ramp(251));
}

TEST_F(HcdFileTest, LaunchAddressIsTheLastLaunchRecordAndFlaggedOnlyInsideABlock) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint32_t nLaunch;
    bool bFlagged;
  };
  const std::vector<uint8_t> data = Record(kWrite, 0x3000, Ramp(8));
  // The block spans 0x3000 to 0x3007. 0x3004 lies inside and is flagged, while 0x3008 is one past
  // the end and is only reported through the output argument. A block at 0 with no launch record
  // is not flagged. A launch record's own data adds no bytes, so the total stays 8.
  const Case cases[] = {
      {"inside", Concat({data, Record(kLaunch, 0x3004)}), 0x3004, true},
      {"outside", Concat({data, Record(kLaunch, 0x3008)}), 0x3008, false},
      {"later replaces earlier", Concat({Record(kLaunch, 0x9999), data, Record(kLaunch, 0x3000)}), 0x3000, true},
      {"none given, block at 0", Record(kWrite, 0, Ramp(8)), 0, false},
      {"launch data dropped", Concat({data, Record(kLaunch, 0x3001, Ramp(3))}), 0x3001, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case so that a value left by the previous load cannot pass the check.
    m_nLaunch = kUntouched;
    ASSERT_EQ(Load(c.file), "");
    EXPECT_EQ(m_nLaunch, c.nLaunch);
    EXPECT_EQ(m_image.HasLaunchAddress(), c.bFlagged);
    if (c.bFlagged) {
      EXPECT_EQ(m_image.LaunchAddress(), c.nLaunch);
    }
    EXPECT_EQ(m_image.BlockCount(), 1u);
    EXPECT_EQ(m_image.TotalSize(), 8u);
  }
}

TEST_F(HcdFileTest, StartAddressIsTheFirstWriteThatCarriesData) {
  // Empty writes move the candidate until one with data fixes it; later writes do not.
  const std::vector<uint8_t> file =
      Concat({Record(kWrite, 0x100), Record(kWrite, 0x500), Record(kWrite, 0x400, Ramp(4)),
              Record(kWrite, 0x104, Ramp(4)), Record(kWrite, 0x100, Ramp(4))});
  // The records in order are: empty at 0x100, empty at 0x500, four bytes at 0x400 (which fixes the
  // start), then 0x104 and 0x100, which do not move it.
  ASSERT_EQ(Load(file), "");
  ASSERT_TRUE(m_image.HasStartAddress());
  EXPECT_EQ(m_image.StartAddress(), 0x400u);
  // Empty records add empty blocks unless they continue the last one.
  ASSERT_EQ(m_image.BlockCount(), 5u);
  // There are five blocks because no record starts where the one before it ended: 0x500 follows
  // the empty 0x100, 0x104 follows 0x400 to 0x403, and 0x100 follows 0x104.
  EXPECT_TRUE(m_image.Block(0).Empty());
  EXPECT_EQ(m_image.Block(0).loadAddress, 0x100u);
}

TEST_F(HcdFileTest, EmptyWriteThenDataAtTheSameAddressFormOneBlock) {
  // The empty block at 0x700 also ends at 0x700, so the five bytes at 0x700 continue it. The start
  // address comes from the write that carries data.
  ASSERT_EQ(Load(Concat({Record(kWrite, 0x700), Record(kWrite, 0x700, Ramp(5))})), "");
  ASSERT_EQ(m_image.BlockCount(), 1u);
  EXPECT_EQ(m_image.Block(0).Size(), 5u);
  EXPECT_EQ(m_image.StartAddress(), 0x700u);
}

TEST_F(HcdFileTest, AFileEndingInsideARecordIsCutShortAndNamesTheRecord) {
  // Even one or two stray bytes are the start of a record whose rest is missing; ignoring them
  // would load a file that was cut while it was being copied.
  const std::vector<uint8_t> first = Record(kWrite, 0x10, Ramp(4));  // 11 bytes
  const std::string strCommand = "Wrong HCD file format trying to read the command information";
  struct Case {
    const char* name;
    std::vector<uint8_t> tail;
  };
  const Case cases[] = {{"one byte", {0x4C}}, {"two bytes", {0x00, 0x00}}, {"two bytes of a header", {0x4E, 0xFC}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string strPath = m_dir.Path("image.hcd");
    // Two 11-byte records end at offset 22, which is 0x16, so the stray bytes form record 3. Even
    // the tail that holds a complete opcode pair gets the command message.
    EXPECT_EQ(Load(Concat({first, first, c.tail})),
              "HCD file " + strPath + " is cut short inside record 3 (at offset 0x16)\n" + strCommand);
    EXPECT_EQ(m_image.TotalSize(), 8u);  // the records before stay
  }
}

TEST_F(HcdFileTest, BadRecordsFailAndKeepWhatCameBefore) {
  const std::vector<uint8_t> good = Record(kWrite, 0x8000, Ramp(8));
  const std::string kCommand = "Wrong HCD file format trying to read the command information";
  const std::string kAddress = "Wrong HCD file format trying to read 32-bit address";
  const std::string kData = "Not enough HCD data bytes in record";
  // The third record starts after the 7-byte launch and the 15-byte write.
  const std::string strCutShort =
      "HCD file " + m_dir.Path("image.hcd") + " is cut short inside record 3 (at offset 0x16)\n";
  struct Case {
    const char* name;
    std::vector<uint8_t> tail;
    std::string error;
  };
  // Header faults (a wrong opcode byte or a length under 4) give the command message alone, even
  // when the file ends right after. Faults found while reading the address or data are prefixed
  // with the cut-short line.
  const Case cases[] = {
      {"wrong high opcode byte", {0x4C, 0xFD, 0x04, 0, 0, 0, 0}, kCommand},
      {"unknown low opcode byte", {0x4D, 0xFC, 0x04, 0, 0, 0, 0}, kCommand},
      {"length below 4", {0x4C, 0xFC, 0x03, 0, 0, 0}, kCommand},
      {"binary garbage", {0xFF, 0x00, 0x7F, 0x13, 0x37}, kCommand},
      {"no address", {0x4C, 0xFC, 0x04}, strCutShort + kAddress},
      {"three of four address bytes", {0x4E, 0xFC, 0x04, 0, 0x80, 0}, strCutShort + kAddress},
      {"no data", {0x4C, 0xFC, 0x08, 0, 0, 0, 0}, strCutShort + kData},
      {"length larger than the data", {0x4C, 0xFC, 0xFF, 0, 0x90, 0, 0, 1, 2, 3}, strCutShort + kData},
      {"truncated launch record data", {0x4E, 0xFC, 0x06, 0, 0x80, 0, 0, 1}, strCutShort + kData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_nLaunch = kUntouched;
    // The launch record at 0x8000 comes first, yet after the failure neither the image's launch
    // flag nor m_nLaunch is set.
    EXPECT_EQ(Load(Concat({Record(kLaunch, 0x8000), good, c.tail})), c.error);
    // The completed record stays, and so does its start address; the launch address is not given.
    ASSERT_EQ(m_image.BlockCount(), 1u);
    EXPECT_EQ(m_image.Block(0).data, Ramp(8));
    EXPECT_EQ(m_image.StartAddress(), 0x8000u);
    EXPECT_FALSE(m_image.HasLaunchAddress());
    EXPECT_EQ(m_nLaunch, kUntouched);
  }
}

TEST_F(HcdFileTest, PathsThatAreNoFile) {
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"", "Invalid HCD file name!"},
      {m_dir.Path("missing.hcd"), "Failed to open HCD file " + m_dir.Path("missing.hcd")},
      {m_dir.Dir(), "Failed to open HCD file " + m_dir.Dir()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Adding a block before each case shows that a failed open empties the image too. An empty
    // path is rejected before any open is tried.
    m_image.AddBlock(MemoryBlock(Ramp(4).data(), 4, 0));
    EXPECT_EQ(LoadHcdFile(m_image, c.path, m_nLaunch, true), c.error);
    EXPECT_EQ(m_image.BlockCount(), 0u);  // cleared even when the file cannot be read
  }
}

}  // namespace
