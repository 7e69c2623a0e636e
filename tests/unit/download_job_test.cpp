/*
 * Tests how CDownloadJob, in Sondrel-compatible mode, turns minidriver, config and firmware files
 * into tagged memory images through BuildSondrelImages. The files are Intel hex or HCD patch
 * records, written into a scratch folder by the fixture. The tests also cover the job's error
 * texts, overlap checks, BD_ADDR and data overrides, and parameter lookups. Each case first fills
 * m_sources, then constructs a fresh job from it, mostly through SondrelJob, and calls
 * BuildSondrelImages once. An empty return string means success. On failure, the images built
 * before the failing step stay in the job.
 */
#include "ferrowind/job/download_job.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ferrowind/engine/chip_downloader.h"
#include "ferrowind/job/config_items.h"
#include "ferrowind/secure/custom_download_type.h"
#include "formats/error_text.h"
#include "test_bytes.h"
#include "unit/intel_hex_test_support.h"

namespace {

using test_bytes::Bytes;
using test_bytes::Concat;

constexpr char kNoDataText[] = "No data/code to load.";
constexpr char kDiscrepancyText[] =
    "No overrides were applied although some were specified. Possible data discrepancy!";
constexpr char kNotHexOrHcd[] = "NOT_IMPLEMENTED_CGS_TO_BINARY_CONVERSION";

// Lowest byte first, so 0x0D0000 becomes 00 00 0D 00.
Bytes LittleEndian32(uint32_t nValue) {
  return {static_cast<uint8_t>(nValue), static_cast<uint8_t>(nValue >> 8), static_cast<uint8_t>(nValue >> 16),
          static_cast<uint8_t>(nValue >> 24)};
}

// HCD records: WRITE_RAM (opcode FC4C) with data, LAUNCH_RAM (FC4E) without.
Bytes HcdWrite(uint32_t nAddress, const Bytes& data) {
  // The opcode is stored low byte first, and the length byte counts the 4 address bytes plus the
  // data: three data bytes give length 7, and a write record totals 7 + data bytes.
  return Concat({{0x4C, 0xFC, static_cast<uint8_t>(4 + data.size())}, LittleEndian32(nAddress), data});
}
// The length byte is always 4, since a launch record carries only the address.
Bytes HcdLaunch(uint32_t nAddress) { return Concat({{0x4E, 0xFC, 0x04}, LittleEndian32(nAddress)}); }

const Bytes kBdAddrBefore = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
// A plain-layout configuration image: a first item (tag 1, length 8), then the BD_ADDR item.
const Bytes kConfigWithBdAddr = Concat({{0x01, 0x08, 0x00}, Bytes(8, 0xC0), {0x40, 0x06, 0x00}, kBdAddrBefore});
// The same layout with another item in place of the BD_ADDR.
const Bytes kConfigWithoutBdAddr = Concat({{0x01, 0x08, 0x00}, Bytes(8, 0xC0), {0x41, 0x06, 0x00}, kBdAddrBefore});
// The 3-byte header of the first item, its 8 data bytes and the 3-byte header of the BD_ADDR item
// come to 14, where the six address bytes begin.
constexpr size_t kBdAddrOffset = 14;

class DownloadJobTest : public ::testing::Test {
 protected:
  // An invalid scratch folder aborts the test here, before any file is written.
  void SetUp() override { ASSERT_TRUE(m_scratch.Valid()); }

  // An Intel hex file holding the bytes at the address, 16 bytes a record.
  std::string WriteHex(const std::string& strName, uint32_t nAddress, const Bytes& data) {
    // The first line is an extended linear address record with the upper 16 bits; the data lines
    // then carry only the low 16 bits of each record's address.
    std::vector<std::string> lines = {hex_test::LinearLine(static_cast<uint16_t>(nAddress >> 16))};
    // Records hold at most 16 bytes, so 40 bytes become records of 16, 16 and 8.
    for (size_t i = 0; i < data.size(); i += 16) {
      const Bytes record(data.begin() + static_cast<long>(i),
                         data.begin() + static_cast<long>(std::min(data.size(), i + 16)));
      lines.push_back(hex_test::DataLine(static_cast<uint16_t>(nAddress + i), record));
    }
    // The end-of-file record; without it the reader reports the file as cut short.
    lines.push_back(":00000001FF");
    return m_scratch.Write(strName, hex_test::Lines(lines));
  }

  std::string WriteBinary(const std::string& strName, const Bytes& bytes) {
    return m_scratch.Write(strName, std::string(bytes.begin(), bytes.end()));
  }

  // Always the same name, so each call rewrites one file that neither the hex nor the HCD reader
  // accepts.
  std::string Garbage() { return m_scratch.Write("garbage.txt", "neither hex nor patch records\n"); }

  // The job is built from m_sources as it stands at the call, so every case sets the sources
  // first.
  CDownloadJob SondrelJob() {
    CDownloadJob job(m_sources, "chip.nwp");
    job.bSondrelCompatible = true;
    return job;
  }

  hex_test::CScratchDir m_scratch;
  CDownloadSourceSet m_sources;
};

// -1 marks a tri-state or value as not given, and 0xFFFFFFFF marks no launch address.
TEST_F(DownloadJobTest, FieldsStartAsNotGiven) {
  const CDownloadJob job(m_sources);
  EXPECT_FALSE(job.bSondrelCompatible);
  EXPECT_TRUE(job.bDownloadMinidriver);
  EXPECT_EQ(job.nLaunchAddress, 0xFFFFFFFFu);
  for (int nTriState :
       {job.nEnterDownloadMode, job.nErase, job.nWrite, job.nVerify, job.nCheckCrc, job.nReprogramOnError}) {
    EXPECT_EQ(nTriState, -1);
  }
  EXPECT_EQ(job.nWpValue, -1);
  EXPECT_EQ(job.nMinidriverChunkSize, 0u);
  EXPECT_EQ(job.nRebaudRate, 0u);
  EXPECT_EQ(job.ImageCount(), 0u);
}

TEST_F(DownloadJobTest, BuildsImagesInOrder) {
  const std::string strMinidriver = WriteHex("md.hex", 0x0D0000, {0xAA, 0xBB});
  const std::string strConfig = WriteHex("cfg.hex", 0x100000, kConfigWithBdAddr);
  const std::string strFirmware = WriteHex("fw.hex", 0x200000, hex_test::Bytes(40));
  // 0x200028 is 0x200000 + 40, so the second firmware starts right after the first and does not
  // overlap it.
  const std::string strFirmware2 = WriteHex("fw2.hex", 0x200028, hex_test::Bytes(40));
  m_sources.minidriverFiles = {strMinidriver};
  m_sources.configFiles = {strConfig};
  m_sources.firmwareFiles = {strFirmware, strFirmware2};
  CDownloadJob job = SondrelJob();
  ASSERT_EQ(job.BuildSondrelImages(), "");
  struct Expected {
    const char* pszTag;
    const char* pszDescription;
    std::string strPath;
    uint32_t nAddress;
    size_t nSize;
  };
  const Expected expected[] = {
      {"MINIDRIVER", "The minidriver code", strMinidriver, 0x0D0000, 2},
      {"CONFIG", "Configuration data", strConfig, 0x100000, kConfigWithBdAddr.size()},
      {"FIRMWARE", "Firmware code", strFirmware, 0x200000, 40},
      {"FIRMWARE", "Firmware code", strFirmware2, 0x200028, 40},
  };
  // Images come out as minidriver, then config, then firmware, in file order within each kind.
  ASSERT_EQ(job.ImageCount(), std::size(expected));
  for (size_t i = 0; i < job.ImageCount(); ++i) {
    const CMemoryBlockCollection& image = job.Image(i);
    EXPECT_EQ(image.Tag(), expected[i].pszTag);
    EXPECT_EQ(image.Description(), expected[i].pszDescription);
    EXPECT_EQ(image.SourcePath(), expected[i].strPath);
    ASSERT_EQ(image.BlockCount(), 1u);
    EXPECT_EQ(image.Block(0).loadAddress, expected[i].nAddress);
    EXPECT_EQ(image.Block(0).Size(), expected[i].nSize);
  }
  EXPECT_EQ(job.Image(1).Block(0).data, kConfigWithBdAddr);
  // The lower-case tag still matches FIRMWARE: 40 + 40 bytes give 80.
  EXPECT_EQ(job.TotalBytesOfImages("firmware"), 80u);
  EXPECT_EQ(job.nLaunchAddress, 0xFFFFFFFFu);  // Intel hex files carry no launch address for the job
}

TEST_F(DownloadJobTest, BuildErrors) {
  const std::string strHex = WriteHex("ok.hex", 0x1000, {1, 2, 3});
  const std::string strGarbage = Garbage();
  CMemoryBlockCollection probe;
  std::string strFirmwareLocation;
  // The expected firmware error is built from the hex reader's own text and location line for the
  // garbage file, so the case follows whatever that reader reports.
  const std::string strFirmwareError =
      WithDetailLine(strFirmwareLocation, probe.LoadIntelHex(strGarbage, true, false, &strFirmwareLocation));
  ASSERT_NE(strFirmwareLocation, "");
  struct Case {
    const char* pszName;
    std::vector<std::string> minidrivers, configs, firmwares;
    std::string strBdAddr;
    std::string strError;
    size_t nImagesKept;
  };
  // nImagesKept counts the images built before the failing step: "unreadable config" keeps the
  // minidriver, and "unreadable firmware" keeps the config and the first firmware, so 2. The
  // minidriver, BD_ADDR and "no data" checks fail with nothing kept, except "no BD_ADDR item",
  // which keeps its one config.
  const Case cases[] = {
      {"minidriver only", {strHex}, {}, {}, "", kNoDataText, 0},
      {"nothing at all", {}, {}, {}, "", kNoDataText, 0},
      {"two minidrivers", {strHex, strHex}, {strHex}, {}, "", "Cannot have multiple minidrivers in Sondrel mode.", 0},
      {"BDADDR without config",
       {},
       {},
       {strHex},
       "001122334455",
       "Override BDADDR specified but there are no config files.",
       0},
      {"unreadable minidriver", {strGarbage}, {strHex}, {}, "", "Failed to read the minidriver file " + strGarbage, 0},
      {"unreadable config", {strHex}, {strGarbage, strHex}, {strHex}, "", kNotHexOrHcd, 1},
      {"config is a directory", {}, {m_scratch.Dir()}, {}, "", kNotHexOrHcd, 0},
      {"missing config", {}, {m_scratch.Path("gone.hex")}, {}, "", kNotHexOrHcd, 0},
      {"unreadable firmware", {}, {strHex}, {strHex, strGarbage}, "", strFirmwareError, 2},
      {"no BD_ADDR item", {}, {strHex}, {}, "001122334455", BdAddrOverrideFailureText("001122334455"), 1},
  };
  for (const Case& c : cases) {
    m_sources.minidriverFiles = c.minidrivers;
    m_sources.configFiles = c.configs;
    m_sources.firmwareFiles = c.firmwares;
    CDownloadJob job = SondrelJob();
    // Cases without an override pass an empty string, which the job treats as no override.
    job.strBdAddrOverride = c.strBdAddr;
    EXPECT_EQ(job.BuildSondrelImages(), c.strError) << c.pszName;
    EXPECT_EQ(job.ImageCount(), c.nImagesKept) << c.pszName;
  }
}

TEST_F(DownloadJobTest, AFileThatYieldsNoDataIsRefusedByName) {
  // Each of these used to load as an empty image: the run ended well with nothing written, or
  // with the minidriver step skipped.
  const std::string strHex = WriteHex("ok.hex", 0x1000, {1, 2, 3});
  // A 0-byte file, one HCD file with only a launch record, and one whose write record carries no
  // data bytes; none of them yields a byte to load.
  const std::string strEmpty = WriteBinary("empty.bin", {});
  const std::string strLaunchOnly = WriteBinary("launch.hcd", HcdLaunch(0x1000));
  const std::string strEmptyWrite = WriteBinary("nodata.hcd", HcdWrite(0x1000, {}));
  struct Case {
    const char* pszName;
    std::vector<std::string> minidrivers, configs, firmwares;
    std::string strError;
  };
  // The text names the image kind and the path. The "second config" case shows that every config
  // is checked, not only the first.
  const Case cases[] = {
      {"0-byte minidriver", {strEmpty}, {strHex}, {}, "Minidriver file holds no data -- " + strEmpty},
      {"0-byte config", {}, {strEmpty}, {}, "Config file holds no data -- " + strEmpty},
      {"second config of 0 bytes", {}, {strHex, strEmpty}, {}, "Config file holds no data -- " + strEmpty},
      {"HCD config with only a launch", {}, {strLaunchOnly}, {}, "Config file holds no data -- " + strLaunchOnly},
      {"HCD minidriver with an empty write",
       {strEmptyWrite},
       {strHex},
       {},
       "Minidriver file holds no data -- " + strEmptyWrite},
  };
  for (const Case& c : cases) {
    m_sources.minidriverFiles = c.minidrivers;
    m_sources.configFiles = c.configs;
    m_sources.firmwareFiles = c.firmwares;
    CDownloadJob job = SondrelJob();
    EXPECT_EQ(job.BuildSondrelImages(), c.strError) << c.pszName;
  }
}

TEST_F(DownloadJobTest, ACutShortHcdFileIsNamedBeforeTheFixedText) {
  // Each write record of 4 data bytes takes 3 + 4 + 4 = 11 bytes, so the second record starts at
  // offset 0x0B.
  Bytes cut = Concat({HcdWrite(0x1000, {1, 2, 3, 4}), HcdWrite(0x1004, {5, 6, 7, 8})});
  cut.resize(cut.size() - 2);  // the second record at offset 0x0B loses two data bytes
  const std::string strCut = WriteBinary("cut.hcd", cut);
  // The HCD location line and the HCD reader's text come first, and the fixed text for the image
  // kind follows.
  const std::string strLine = "HCD file " + strCut + " is cut short inside record 2 (at offset 0xB)\n" +
                              "Not enough HCD data bytes in record\n";
  const std::string strHex = WriteHex("ok.hex", 0x1000, {1, 2, 3});
  m_sources.minidriverFiles = {strCut};
  m_sources.configFiles = {strHex};
  // A minidriver failure ends with the "Failed to read" line, and a config failure ends with
  // kNotHexOrHcd.
  EXPECT_EQ(SondrelJob().BuildSondrelImages(), strLine + "Failed to read the minidriver file " + strCut);
  m_sources.minidriverFiles = {};
  m_sources.configFiles = {strCut};
  EXPECT_EQ(SondrelJob().BuildSondrelImages(), strLine + kNotHexOrHcd);
  // A file that is no HCD at all gets no HCD line: it would only mislead.
  m_sources.configFiles = {Garbage()};
  EXPECT_EQ(SondrelJob().BuildSondrelImages(), kNotHexOrHcd);
}

TEST_F(DownloadJobTest, ImagesFromDifferentFilesMustNotWriteTheSameMemory) {
  // fw.hex covers 0x2000..0x201F, and fw2.hex covers 0x2010..0x2013, inside it.
  const std::string strFw = WriteHex("fw.hex", 0x2000, Bytes(32, 0x11));
  const std::string strFwInside = WriteHex("fw2.hex", 0x2010, Bytes(4, 0x22));
  const std::string strFwAfter = WriteHex("fw3.hex", 0x2020, Bytes(4, 0x33));  // touches, does not overlap
  // 0x1FF0 + 0x14 ends at 0x2003, so bytes 0x2000..0x2003 are shared with fw.hex.
  const std::string strCfg = WriteHex("cfg.hex", 0x1FF0, Bytes(0x14, 0x44));   // its last 4 bytes meet fw.hex
  // cfglow.hex covers 0x0FF0..0x1003 and lands on 0x1FF0..0x2003 only after a shift of 0x1000.
  const std::string strCfgLow = WriteHex("cfglow.hex", 0x0FF0, Bytes(0x14, 0x55));
  const std::string strMd = WriteHex("md.hex", 0x2000, Bytes(8, 0x66));
  struct Case {
    const char* pszName;
    std::vector<std::string> minidrivers, configs, firmwares;
    uint32_t nShift;
    std::string strError;
  };
  const std::string strFwPair = "FIRMWARE file " + strFw + " and FIRMWARE file " + strFwInside;
  // Files are named in source order, and the address given is the lowest shared byte. The "config
  // moved away" case passes with the shift at 0x100000: if the firmware were shifted too, both
  // files would still overlap, so the shift moves the CONFIG data only. A minidriver on the same
  // memory as the firmware raises no error.
  const Case cases[] = {
      {"firmware inside firmware",
       {},
       {},
       {strFw, strFwInside},
       0,
       strFwPair + " write the same chip memory\nData overlap at address 0x00002010"},
      {"named in command-line order",
       {},
       {},
       {strFwInside, strFw},
       0,
       "FIRMWARE file " + strFwInside + " and FIRMWARE file " + strFw +
           " write the same chip memory\nData overlap at address 0x00002010"},
      {"the same file twice",
       {},
       {},
       {strFw, strFw},
       0,
       "FIRMWARE file " + strFw + " and FIRMWARE file " + strFw +
           " write the same chip memory\nData overlap at address 0x00002000"},
      {"config against firmware",
       {},
       {strCfg},
       {strFw},
       0,
       "CONFIG file " + strCfg + " and FIRMWARE file " + strFw +
           " write the same chip memory\nData overlap at address 0x00002000"},
      {"config moved onto firmware",
       {},
       {strCfgLow},
       {strFw},
       0x1000,
       "CONFIG file " + strCfgLow + " and FIRMWARE file " + strFw +
           " write the same chip memory (CONFIG data moved by the shift address 0x00001000)\n"
           "Data overlap at address 0x00002000"},
      {"adjacent firmware", {}, {}, {strFw, strFwAfter}, 0, ""},
      {"config moved away from firmware", {}, {strCfg}, {strFw}, 0x100000, ""},
      {"minidriver under firmware", {strMd}, {}, {strFw}, 0, ""},
  };
  for (const Case& c : cases) {
    m_sources.minidriverFiles = c.minidrivers;
    m_sources.configFiles = c.configs;
    m_sources.firmwareFiles = c.firmwares;
    // Set on every case, so a shift from one case never carries into the next.
    m_sources.nShiftAddress = c.nShift;
    CDownloadJob job = SondrelJob();
    EXPECT_EQ(job.BuildSondrelImages(), c.strError) << c.pszName;
  }
}

TEST_F(DownloadJobTest, HexFaultsAreRefusedWithFileAndLineForEveryImageKind) {
  const std::string strGood = WriteHex("good.hex", 0x1000, {1, 2, 3});
  const std::string strBadLine =
      m_scratch.Write("bad.hex", hex_test::Lines({hex_test::DataLine(0x2000, {1}), hex_test::DataLine(0x2001, {2}),
                                                  ":0100000041BF", ":00000001FF"}));
  const std::string strCutShort =
      m_scratch.Write("cut.hex", hex_test::Lines({hex_test::DataLine(0x2000, {1}), hex_test::DataLine(0x2001, {2})}));
  // Two bytes: an HCD reader would take them for an empty patch file.
  const std::string strStub = m_scratch.Write("stub.hex", ":\n");
  const std::string strBadLineText =
      strBadLine +
      " line 3:\nInvalid intel hex data format: ValidateIntelHexLine: Checksum mismatch on line: :0100000041BF";
  const std::string strCutShortText =
      strCutShort + " line 2:\nInvalid intel hex data format: File cut short: no end-of-file record";
  const std::string strStubText =
      strStub + " line 1:\nInvalid file format: Invalid intel hex data format: ValidateIntelHexLine: Line too short: :";
  struct Case {
    const char* pszName;
    std::string strFile;
    std::string strReaderText;  // location line and the reader's error
  };
  const Case files[] = {{"bad line", strBadLine, strBadLineText},
                        {"cut short", strCutShort, strCutShortText},
                        {"two-byte stub", strStub, strStubText}};
  for (const Case& c : files) {
    struct Kind {
      const char* pszName;
      std::vector<std::string> minidrivers, configs, firmwares;
      std::string strFixedText;  // the last line, as before
    };
    // The same faulty file is tried in each role. A firmware failure carries no fixed text, so
    // only the reader's text is returned.
    const Kind kinds[] = {
        {"minidriver", {c.strFile}, {strGood}, {}, "Failed to read the minidriver file " + c.strFile},
        {"config", {}, {c.strFile}, {strGood}, kNotHexOrHcd},
        {"firmware", {}, {strGood}, {c.strFile}, ""},
    };
    for (const Kind& kind : kinds) {
      m_sources.minidriverFiles = kind.minidrivers;
      m_sources.configFiles = kind.configs;
      m_sources.firmwareFiles = kind.firmwares;
      CDownloadJob job = SondrelJob();
      // The line feed joins the two parts only when a fixed text follows.
      const std::string strExpected =
          kind.strFixedText.empty() ? c.strReaderText : c.strReaderText + "\n" + kind.strFixedText;
      EXPECT_EQ(job.BuildSondrelImages(), strExpected) << c.pszName << " as " << kind.pszName;
    }
  }
}

TEST_F(DownloadJobTest, HcdFilesForMinidriverAndConfig) {
  // The config image gets a launch record, and so does the minidriver, so the test can tell which
  // address the job keeps.
  const Bytes config = Concat({HcdWrite(0x300000, kConfigWithBdAddr), HcdLaunch(0x300000)});
  m_sources.minidriverFiles = {WriteBinary("md.hcd", Concat({HcdWrite(0x0D0000, {1, 2, 3}), HcdLaunch(0x0D0000)}))};
  m_sources.configFiles = {WriteBinary("cfg.hcd", config)};
  {
    CDownloadJob job = SondrelJob();
    ASSERT_EQ(job.BuildSondrelImages(), "");
    ASSERT_EQ(job.ImageCount(), 2u);
    EXPECT_EQ(job.Image(0).Block(0).data, (Bytes{1, 2, 3}));
    EXPECT_EQ(job.Image(1).Block(0).data, kConfigWithBdAddr);
    EXPECT_EQ(job.nLaunchAddress, 0x300000u);  // the config's, not the minidriver's
  }
  {
    CDownloadJob job = SondrelJob();
    job.nLaunchAddress = 0x400000;  // LAUNCHADDRESS given
    ASSERT_EQ(job.BuildSondrelImages(), "");
    EXPECT_EQ(job.nLaunchAddress, 0x400000u);
  }
  {
    // A config without a launch record names no launch address (not address 0).
    m_sources.configFiles = {WriteBinary("nolaunch.hcd", HcdWrite(0x0, kConfigWithBdAddr))};
    CDownloadJob job = SondrelJob();
    ASSERT_EQ(job.BuildSondrelImages(), "");
    EXPECT_EQ(job.nLaunchAddress, 0xFFFFFFFFu);
  }
}

// Only the first config that holds the BD_ADDR item is patched: a.hex has another tag in that
// place, and c.hex is left as read.
TEST_F(DownloadJobTest, BdAddrGoesIntoFirstConfigHoldingTheItem) {
  const std::string strWithout = WriteHex("a.hex", 0x100000, kConfigWithoutBdAddr);
  const std::string strWith = WriteHex("b.hex", 0x200000, kConfigWithBdAddr);
  const std::string strAlsoWith = WriteHex("c.hex", 0x300000, kConfigWithBdAddr);
  m_sources.configFiles = {strWithout, strWith, strAlsoWith};
  CDownloadJob job = SondrelJob();
  job.strBdAddrOverride = "0123456789AB";
  ASSERT_EQ(job.BuildSondrelImages(), "");
  ASSERT_EQ(job.ImageCount(), 3u);
  EXPECT_EQ(job.Image(0).Block(0).data, kConfigWithoutBdAddr);
  const Bytes& patched = job.Image(1).Block(0).data;
  // The twelve hex digits are written in reverse byte order: "0123456789AB" becomes AB 89 67 45 23
  // 01.
  EXPECT_EQ(Bytes(patched.begin() + kBdAddrOffset, patched.end()), (Bytes{0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}));
  EXPECT_EQ(job.Image(2).Block(0).data, kConfigWithBdAddr);
}

// One block of 16 bytes at 0x1000 in a firmware image and in the minidriver image.
class DataOverrideTest : public DownloadJobTest {
 protected:
  // One hex file serves as both minidriver and firmware, so both images hold the same all-zero
  // block and no config is given.
  void SetUp() override {
    DownloadJobTest::SetUp();
    m_strHex = WriteHex("fw.hex", kBlockStart, Bytes(kBlockSize, 0x00));
    m_sources.minidriverFiles = {m_strHex};
    m_sources.firmwareFiles = {m_strHex};
  }

  // 0xEE marks patched bytes, since the base block is all zero.
  static MemoryBlock Override(uint32_t nAddress, size_t nCount) {
    const Bytes data(nCount, 0xEE);
    return MemoryBlock(data.data(), data.size(), nAddress);
  }

  // Count of 0xEE bytes in the firmware image, -1 when the build failed.
  int PatchedBytes(std::vector<MemoryBlock> overrides, std::string* pError = nullptr) {
    m_sources.overrideData = std::move(overrides);
    CDownloadJob job = SondrelJob();
    const std::string strError = job.BuildSondrelImages();
    if (pError != nullptr) {
      *pError = strError;
    }
    if (!strError.empty()) {
      return -1;
    }
    int nPatched = 0;
    // FindImage gives the index of the firmware image, whose first block is then scanned.
    for (uint8_t nByte : job.Image(job.FindImage(std::nullopt, "FIRMWARE")).Block(0).data) {
      nPatched += nByte == 0xEE ? 1 : 0;
    }
    return nPatched;
  }

  static constexpr uint32_t kBlockStart = 0x1000;
  static constexpr size_t kBlockSize = 16;
  std::string m_strHex;
};

TEST_F(DataOverrideTest, ContainmentInTheBlock) {
  struct Case {
    const char* pszName;
    uint32_t nAddress;
    size_t nCount;
    int nPatched;
  };
  // An override must lie wholly inside a block: "one past the end" runs from 0x100D to 0x1010, one
  // byte past the last byte at 0x100F, and the job refuses it instead of clipping it. A refusal
  // returns -1 with the discrepancy text.
  const Case cases[] = {
      {"first byte", kBlockStart, 1, 1},
      {"whole block", kBlockStart, kBlockSize, 16},
      {"ends on the last byte", kBlockStart + 12, 4, 4},
      {"last byte alone", kBlockStart + kBlockSize - 1, 1, 1},
      {"one past the end", kBlockStart + 13, 4, -1},
      {"starts before", kBlockStart - 1, 2, -1},
      {"after the block", kBlockStart + kBlockSize, 1, -1},
  };
  for (const Case& c : cases) {
    std::string strError;
    EXPECT_EQ(PatchedBytes({Override(c.nAddress, c.nCount)}, &strError), c.nPatched) << c.pszName;
    EXPECT_EQ(strError, c.nPatched < 0 ? kDiscrepancyText : "") << c.pszName;
  }
}

TEST_F(DataOverrideTest, PatchesEveryImageThatHoldsIt) {
  m_sources.overrideData = {Override(kBlockStart + 2, 2)};
  CDownloadJob job = SondrelJob();
  ASSERT_EQ(job.BuildSondrelImages(), "");
  // Bytes 2 and 3 of the block, that is 0x1002 and 0x1003, change in both images, since both hold
  // that address.
  const Bytes expected = {0, 0, 0xEE, 0xEE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(job.Image(0).Block(0).data, expected);  // minidriver
  EXPECT_EQ(job.Image(1).Block(0).data, expected);  // firmware
}

TEST_F(DataOverrideTest, EveryOverrideMustLandInAnImage) {
  // One override that lands nowhere used to pass unnoticed as long as another one applied.
  std::string strError;
  // Two overrides miss and one applies: each miss gets its own line, and the build still fails.
  EXPECT_EQ(PatchedBytes({Override(0x9000, 1), Override(kBlockStart, 3), Override(0xA000, 2)}, &strError), -1);
  EXPECT_EQ(strError,
            "Override of 1 bytes at 0x00009000 lies inside no image block\n"
            "Override of 2 bytes at 0x0000A000 lies inside no image block\n"
            "Not every override was applied. Possible data discrepancy!");
  // All of them applying is the only success; none applying keeps its own text.
  EXPECT_EQ(PatchedBytes({Override(kBlockStart, 3), Override(kBlockStart + 8, 2)}), 5);
  // When none applies, only the discrepancy text is returned, without per-override lines.
  EXPECT_EQ(PatchedBytes({Override(0x9000, 1), Override(0xA000, 2)}, &strError), -1);
  EXPECT_EQ(strError, kDiscrepancyText);
}

TEST_F(DownloadJobTest, OverrideAtTheTopOfTheAddressSpace) {
  // The block covers 0xFFFFFFF0..0xFFFFFFFF, so an override at 0xFFFFFFFE lands on data indices 14
  // and 15.
  m_sources.firmwareFiles = {WriteHex("top.hex", 0xFFFFFFF0, Bytes(16, 0))};
  const Bytes patch = {0x12, 0x34};
  m_sources.overrideData = {MemoryBlock(patch.data(), patch.size(), 0xFFFFFFFE)};
  CDownloadJob job = SondrelJob();
  ASSERT_EQ(job.BuildSondrelImages(), "");
  EXPECT_EQ(job.Image(0).Block(0).data[14], 0x12);
  EXPECT_EQ(job.Image(0).Block(0).data[15], 0x34);
  // An override running past 4 GiB must not wrap onto the block's start.
  m_sources.overrideData = {MemoryBlock(patch.data(), patch.size(), 0xFFFFFFFF)};
  CDownloadJob wrapped = SondrelJob();
  // A 2-byte override at 0xFFFFFFFF would end one byte past the top, so it applies nowhere and the
  // build fails.
  EXPECT_EQ(wrapped.BuildSondrelImages(), kDiscrepancyText);
}

TEST_F(DownloadJobTest, ConfigTargeting) {
  struct Case {
    std::optional<std::string> value;
    bool bSondrel;
    std::string strExpected;
  };
  const Case cases[] = {
      {"Flash absolute", true, "FLASH"},
      {"eeprom", true, "EEPROM"},
      {"Ram", true, "RAM"},
      {"EEPROM or FLASH", true, "EEPROM"},
      {"flash in ram", true, "FLASH"},
      {"ROM", true, "???"},
      {"", true, ""},
      {std::nullopt, true, ""},
      {"Flash absolute", false, ""},
  };
  for (const Case& c : cases) {
    CDownloadParameterSet parameters;
    if (c.value) {
      parameters.Parameters().Add("DLConfigTargeting", *c.value);
    }
    m_sources.parameterSets = {parameters};
    // Built directly rather than through SondrelJob, since Sondrel mode varies by case.
    CDownloadJob job(m_sources);
    job.bSondrelCompatible = c.bSondrel;
    EXPECT_EQ(job.GetConfigTargeting(), c.strExpected) << c.value.value_or("(none)");
  }
}

TEST_F(DownloadJobTest, FindImage) {
  m_sources.minidriverFiles = {WriteHex("md.hex", 0x100, {1})};
  m_sources.configFiles = {WriteHex("cfg.hex", 0x200, {2, 3}), WriteHex("cfg2.hex", 0x210, {2, 3})};
  m_sources.firmwareFiles = {WriteHex("fw.hex", 0x300, {4, 5, 6, 7})};
  CDownloadJob job = SondrelJob();
  // The image indices below are 0 for MINIDRIVER, 1 and 2 for CONFIG, and 3 for FIRMWARE.
  ASSERT_EQ(job.BuildSondrelImages(), "");  // MINIDRIVER, CONFIG, CONFIG, FIRMWARE
  struct Case {
    std::optional<std::string_view> description;
    std::optional<std::string_view> tag;
    int nStart;
    int nExpected;
  };
  // Description and tag match regardless of case, and nullopt matches any value. When both are
  // given, both must match. The search starts at nStart, a negative start finds index 0, and a
  // start past the last image gives -1. "CONFIGX" shows the tag must match whole.
  const Case cases[] = {
      {std::nullopt, "config", 0, 1},     {std::nullopt, "CONFIG", 2, 2},
      {std::nullopt, "CONFIG", 3, -1},    {"configuration DATA", "Config", 0, 1},
      {"Firmware code", "CONFIG", 0, -1}, {"firmware code", std::nullopt, 0, 3},
      {std::nullopt, std::nullopt, 2, 2}, {std::nullopt, "MINIDRIVER", -5, 0},
      {std::nullopt, "CONFIGX", 0, -1},   {std::nullopt, std::nullopt, 4, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(job.FindImage(c.description, c.tag, c.nStart), c.nExpected)
        << c.description.value_or("-") << "/" << c.tag.value_or("-") << " from " << c.nStart;
  }
  // Two config images of 2 bytes each give 4, and an unknown tag gives 0.
  EXPECT_EQ(job.TotalBytesOfImages("CONFIG"), 4u);
  EXPECT_EQ(job.TotalBytesOfImages("NONE"), 0u);
}

// Only the first parameter set is consulted, and names match regardless of case. With no sets,
// lookups give nullopt and FirstParameterSet gives nullptr.
TEST_F(DownloadJobTest, ParametersComeFromTheFirstSet) {
  {
    CDownloadJob job(m_sources);
    EXPECT_EQ(job.FindParameter("DLMaxWriteSize"), std::nullopt);
    EXPECT_EQ(job.FirstParameterSet(), nullptr);
  }
  CDownloadParameterSet first;
  first.SetParameter("DLMaxWriteSize", "64", false);
  CDownloadParameterSet second;
  second.SetParameter("DLMaxWriteSize", "128", false);
  second.SetParameter("Only2nd", "x", false);
  m_sources.parameterSets = {first, second};
  CDownloadJob job(m_sources);
  EXPECT_EQ(job.FindParameter("dlmaxwritesize"), "64");
  EXPECT_EQ(job.FindParameter("Only2nd"), std::nullopt);
  ASSERT_NE(job.FirstParameterSet(), nullptr);
  EXPECT_EQ(job.FirstParameterSet()->Parameters().Find("DLMaxWriteSize"), "64");
}

TEST_F(DownloadJobTest, ParameterOverridesNeedExactlyOneSet) {
  CDownloadParameterSet rules;
  rules.SetParameter("DLMaxWriteSize", "240", false);
  // With 0 or 2 sets, ApplyParameterOverrides still returns "" but changes nothing. With exactly
  // one set, it both replaces existing values and adds new names.
  for (size_t nSets : {0u, 1u, 2u}) {
    m_sources.parameterSets.assign(nSets, rules);
    CDownloadJob job(m_sources);
    job.parameterOverrides.Add("dlmaxwritesize", "128");
    job.parameterOverrides.Add("NewOne", "7");
    EXPECT_EQ(job.ApplyParameterOverrides(), "");
    const bool bApplied = nSets == 1;
    EXPECT_EQ(job.FindParameter("DLMaxWriteSize"),
              nSets == 0 ? std::nullopt : std::optional<std::string>(bApplied ? "128" : "240"));
    EXPECT_EQ(job.FindParameter("NewOne"), bApplied ? std::optional<std::string>("7") : std::nullopt);
  }
  m_sources.parameterSets = {rules};
  CDownloadJob job(m_sources);
  job.parameterOverrides.Add("Empty", "");
  // A single override with an empty value makes the whole call fail with this text.
  EXPECT_EQ(job.ApplyParameterOverrides(), "NULL or empty parameter value");
}

TEST_F(DownloadJobTest, PickCustomDownloadType) {
  CDownloadParameterSet custom;
  custom.SetParameter("CustomDownload", "37410B4", false);
  CDownloadParameterSet plain;
  plain.SetParameter("DLMaxWriteSize", "64", false);
  struct Case {
    std::vector<CDownloadParameterSet> sets;
    std::string strType;
  };
  // A type is picked only when exactly one set is given and it holds CustomDownload. Two sets pick
  // nothing, even when the first holds it.
  const Case cases[] = {{{custom}, "37410B4"}, {{plain}, ""}, {{custom, plain}, ""}, {{}, ""}};
  for (const Case& c : cases) {
    m_sources.parameterSets = c.sets;
    CDownloadJob job(m_sources);
    job.bSondrelCompatible = true;
    job.PickCustomDownloadType();
    EXPECT_EQ(job.strCustomDownloadType, c.strType);
    // Picking a type turns Sondrel mode off, and picking none leaves it on.
    EXPECT_EQ(job.bSondrelCompatible, c.strType.empty());
  }
}

}  // namespace
