// Source files the programs cannot read whole and unambiguously, run for real against chipsim:
// ferrowind and rolkan must refuse each with its cause and the failure exit code, and nothing may
// reach the chip (chipsim's packet log stays empty, so not even a reset was sent).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../unit/ncd_test_builder.h"
#include "ferrowind_run.h"

namespace {

using namespace ferrowind_test;
using Args = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Rolkan reports through its exit status the other way round from ferrowind: 0 is the failure
// these cases expect.
constexpr int kRolkanFailure = 0;  // Rolkan's success is 1

// Copies the bytes one for one, zero bytes included, so a binary image can be written through the
// folder's text-based Write.
std::string Text(const Bytes& arBytes) { return std::string(arBytes.begin(), arBytes.end()); }

// Each test gets a fresh temporary folder that holds the input files and chipsim's packet log.
class ImagesTest : public ::testing::Test {
 protected:
  // chipsim, logging every packet it receives, running the program with the arguments.
  ProcessResult RunWithChip(const std::string& strProgram, const Args& arArgs) {
    // chipsim's own options come before "--" and the program with its arguments after it; a
    // literal "{port}" in the arguments is left for chipsim to fill in with its pty.
    Args arCommand{kChipsim, "--log", m_folder.File("packets.txt"), "--", strProgram};
    arCommand.insert(arCommand.end(), arArgs.begin(), arArgs.end());
    ProcessResult result = RunProcess(arCommand, m_folder.Path().string());
    // The captured output is streamed with the failure so that a hung run shows how far it got.
    EXPECT_FALSE(result.bTimedOut) << result.strOut << result.strErr;
    return result;
  }
  // An empty log means chipsim received no packet at all, not even the reset.
  std::string PacketsReceived() const { return m_folder.Read("packets.txt"); }

  // A Sondrel-compatible download with the write-only rule file and no minidriver unless given.
  Args Sondrel(const Args& arMore) {
    // Every case shares these fixed arguments; the caller's extras follow them, and the tolerant
    // limits are appended last of all.
    Args arArgs{
        "-SONDRELMODE", "-PORT", "{port}", "-BAUDRATE", "115200", "-NWP", m_folder.Write("t.nwp", kWriteOnlyNwp)};
    arArgs.insert(arArgs.end(), arMore.begin(), arMore.end());
    arArgs.insert(arArgs.end(), kLoadTolerantLimits.begin(), kLoadTolerantLimits.end());
    return arArgs;
  }

  // A single Intel HEX block of nSize filler bytes at nAddress, with the filler seeded by the
  // address.
  std::string Firmware(const std::string& strName, uint32_t nAddress, size_t nSize) {
    return m_folder.Write(strName, IntelHex({{nAddress, Filler(nSize, nAddress)}}));
  }

  CTempFolder m_folder;
};

TEST_F(ImagesTest, FerrowindRefusesWhatItCannotLoadWholeBeforeSendingAnything) {
  // fw.hex covers 0x00100000 to 0x001003E7 (1000 bytes), so the 16 bytes of fw2.hex at 0x00100100
  // fall inside it, and the overlap is reported at that address.
  const std::string strFw = Firmware("fw.hex", 0x00100000, 1000);
  const std::string strFwOver = Firmware("fw2.hex", 0x00100100, 16);
  // A single empty file serves both as the 0-byte config and as the 0-byte minidriver.
  const std::string strEmpty = m_folder.Write("empty.hcd", "");
  std::string strCut = HcdFile(0x00000100, Filler(300, 4), 0x00004000);
  strCut.resize(strCut.size() - 3);  // the launch record loses part of its address
  const std::string strCutPath = m_folder.Write("cut.hcd", strCut);
  struct Case {
    const char* pszWhat;
    Args arArgs;
    std::string strErr;
  };
  // In the override case the first override (2 bytes at 0x00100010) lies inside fw.hex and the
  // second (1 byte at 0x00300000) lies outside every block, so only the second one is named.
  const Case arCases[] = {
      {"two firmware files over the same memory",
       {"-NODLMINIDRIVER", "-FIRMWARE", strFw, "-FIRMWARE", strFwOver},
       "FIRMWARE file " + strFw + " and FIRMWARE file " + strFwOver +
           " write the same chip memory\nData overlap at address 0x00100100\n"},
      {"a 0-byte config",
       {"-NODLMINIDRIVER", "-CONFIG", strEmpty, "-FIRMWARE", strFw},
       "Config file holds no data -- " + strEmpty + "\n"},
      {"a 0-byte minidriver",
       {"-MINIDRIVER", strEmpty, "-FIRMWARE", strFw},
       "Minidriver file holds no data -- " + strEmpty + "\n"},
      {"one override outside every image",
       {"-NODLMINIDRIVER", "-FIRMWARE", strFw, "-OVERRIDEDLDATA", "0x00100010", "A55A", "-OVERRIDEDLDATA", "0x00300000",
        "C3"},
       "Override of 1 bytes at 0x00300000 lies inside no image block\n"
       "Not every override was applied. Possible data discrepancy!\n"},
      {"a cut HCD config",
       {"-NODLMINIDRIVER", "-CONFIG", strCutPath, "-FIRMWARE", strFw},
       "HCD file " + strCutPath +
           " is cut short inside record 3 (at offset 0x13A)\n"
           "Wrong HCD file format trying to read 32-bit address\nNOT_IMPLEMENTED_CGS_TO_BINARY_CONVERSION\n"},
  };
  for (const Case& c : arCases) {
    SCOPED_TRACE(c.pszWhat);
    // Every case runs through Sondrel(), so all of them share the port, the baud rate, the
    // write-only rule file and the tolerant limits.
    const ProcessResult result = RunWithChip(kFerrowind, Sondrel(c.arArgs));
    EXPECT_EQ(result.nExitCode, kShellDownloadFailed);
    EXPECT_EQ(result.strErr, c.strErr);
    EXPECT_EQ(result.strOut.find("Completed successfully"), std::string::npos) << result.strOut;
    // Refusal has to happen before the transport sends anything, so the packet log stays empty.
    EXPECT_EQ(PacketsReceived(), "");
  }
}

TEST_F(ImagesTest, FerrowindRefusesAPatchSetCutInsideARecordsFixedPart) {
  const uint8_t nRfu = ncd_test::kRfuWithPid;
  const Bytes arFirst = ncd_test::SignatureRecord(nRfu, 20, 1);
  Bytes arFile = ncd_test::File(nRfu, {arFirst, ncd_test::PatchRecord(nRfu, 30, 2)});
  // The patch record is the file's last record and takes 5 fixed bytes plus its 30-byte payload,
  // so subtracting both from the size gives the offset where it starts.
  const size_t nSecondAt = arFile.size() - (5 + 30);
  arFile.resize(nSecondAt + 3);  // three of the second record's five fixed bytes
  const std::string strPath = m_folder.Write("cut.ncd", Text(arFile));
  // This case passes its own rule file instead of going through Sondrel(), so the write-only rule
  // file is not used.
  const std::string strNwp = m_folder.Write("secure.nwp", "DevicePreset = \"secure\"\nCustomDownload = \"37410B3\"\n");
  const ProcessResult result = RunWithChip(
      kFerrowind, {"-SONDRELMODE", "-PORT", "{port}", "-BAUDRATE", "115200", "-CONFIG", strPath, "-NWP", strNwp});
  EXPECT_EQ(result.nExitCode, kShellDownloadFailed);
  char szOffset[16];
  // The offset is printed as uppercase hex to match the "at offset" text in the error message.
  std::snprintf(szOffset, sizeof szOffset, "0x%zX", nSecondAt);
  EXPECT_EQ(result.strErr, "NCD file " + strPath + " is cut short inside record 2 (at offset " + szOffset + ")\n" +
                               "Not enough NCD bytes for the fixed part of a record -- 5 bytes expected\n");
  EXPECT_EQ(PacketsReceived(), "");
}

TEST_F(ImagesTest, RolkanRefusesAnEmptyOrCutHcdFileBeforeTheReset) {
  const std::string strEmpty = m_folder.Write("empty.hcd", "");
  // The single byte appended after the two valid records begins a third record that then stops, at
  // offset 0x1E.
  const std::string strCut = m_folder.Write("cut.hcd", HcdFile(0x1000, Filler(16, 1), 0x1000) + "\x4C");
  struct Case {
    const char* pszWhat;
    std::string strPath;
    std::string strLines;
  };
  const Case arCases[] = {
      {"no record", strEmpty, "HCD file " + strEmpty + " holds no record\n"},
      {"a stray byte after the last record", strCut,
       "HCD file " + strCut +
           " is cut short inside record 3 (at offset 0x1E)\n"
           "Wrong HCD file format trying to read the command information\n"},
  };
  for (const Case& c : arCases) {
    SCOPED_TRACE(c.pszWhat);
    const ProcessResult result = RunWithChip(kRolkan, {"download", "{port}", c.strPath});
    EXPECT_EQ(result.nExitCode, kRolkanFailure);
    const std::string strEnd = c.strLines + "Failed to send *.hcd file\n";
    // substr throws when its position is past the end, so the length is asserted before the tail
    // is taken.
    ASSERT_GE(result.strOut.size(), strEnd.size()) << result.strOut;
    // Only the last lines are compared, because rolkan may print other lines before the refusal.
    EXPECT_EQ(result.strOut.substr(result.strOut.size() - strEnd.size()), strEnd);
    EXPECT_EQ(result.strOut.find("success"), std::string::npos) << result.strOut;
    EXPECT_EQ(PacketsReceived(), "");
  }
}

}  // namespace
