// The examples a newcomer runs first: the HCD file the README downloads with rolkan goes into
// chipsim whole and is launched, and examples/make_examples.py still makes exactly the files that
// are checked in, so the README's examples and the generator cannot drift apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ferrowind_run.h"
#include "formats/hcd_file.h"
#include "formats/memory_block_collection.h"

namespace {

using namespace ferrowind_test;

// Checks the newcomer examples against what the programs really do. The first test confirms that
// the README still shows the HCD download. It loads examples/example.hcd as a single block with
// its launch address, runs rolkan's download under chipsim with a byte dump, and requires the dump
// to hold exactly that block's bytes and one launch. The second test runs make_examples.py into a
// temporary folder and requires every generated file to match its checked-in copy byte for byte.
constexpr int kRolkanSuccess = 1;
constexpr uint32_t kPatchAddress = 0x00220000;

// Three parent_path steps from tests/integration/<this file> reach the source tree's root, where
// README.md and examples/ live.
const std::filesystem::path kSourceRoot = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
const std::filesystem::path kExamples = kSourceRoot / "examples";

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(SetupExamplesTest, TheReadmeHcdDownloadWritesAndLaunchesTheWholePatch) {
  const std::string strReadme = ReadFile(kSourceRoot / "README.md");
  ASSERT_NE(
      strReadme.find("build/tools/chipsim/chipsim -- build/src/rolkan/rolkan download {port} examples/example.hcd"),
      std::string::npos)
      << "the README no longer shows the HCD download";

  const std::string strHcd = (kExamples / "example.hcd").string();
  CMemoryBlockCollection patch;
  uint32_t nLaunchAddress = 0;
  // An empty string means the load succeeded; nLaunchAddress is filled in by the loader, and the
  // launch check below compares against it.
  ASSERT_EQ(LoadHcdFile(patch, strHcd, nLaunchAddress, true), "");
  ASSERT_EQ(patch.Blocks().size(), 1u);
  EXPECT_EQ(nLaunchAddress, kPatchAddress);

  CTempFolder folder;
  const std::string strDump = folder.File("dump.txt");
  // Runs from the source root as working directory, matching the README's relative paths; the test
  // expects exit 1 from rolkan as its success code.
  const ProcessResult result =
      RunProcess({kChipsim, "--dump", strDump, "--", kRolkan, "download", "{port}", strHcd}, kSourceRoot.string());
  ASSERT_FALSE(result.bTimedOut);
  EXPECT_EQ(result.nExitCode, kRolkanSuccess) << result.strOut << result.strErr;
  EXPECT_NE(result.strOut.find("Download .hcd file success\n"), std::string::npos) << result.strOut;

  const ChipDump dump = ReadChipDump(strDump);
  ASSERT_TRUE(dump.bRead);
  const MemoryBlock& block = patch.Blocks().front();
  // Equal sizes plus every block address being found means no byte was written outside the block.
  EXPECT_EQ(dump.mapBytes.size(), block.data.size());
  for (size_t i = 0; i < block.data.size(); ++i) {
    const auto found = dump.mapBytes.find(block.loadAddress + static_cast<uint32_t>(i));
    ASSERT_NE(found, dump.mapBytes.end()) << "byte " << i << " not written";
    ASSERT_EQ(found->second, block.data[i]) << "byte " << i;
  }
  // Exactly one launch, at the patch address: a repeated or missing launch fails.
  EXPECT_EQ(dump.arLaunches, std::vector<uint32_t>{kPatchAddress});
}

TEST(SetupExamplesTest, TheGeneratorMakesExactlyTheCheckedInExamples) {
  // A missing interpreter skips the test rather than failing it.
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 runs the generator";
  CTempFolder folder;
  const ProcessResult result =
      RunProcess({"/usr/bin/python3", (kExamples / "make_examples.py").string(), folder.Path().string()});
  ASSERT_EQ(result.nExitCode, 0) << result.strErr;
  size_t nMade = 0;
  // Comparison runs from the generated side: each made file must exist under examples/ and be
  // identical.
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    SCOPED_TRACE(entry.path().filename().string());
    ++nMade;
    const std::filesystem::path checkedIn = kExamples / entry.path().filename();
    ASSERT_TRUE(std::filesystem::exists(checkedIn)) << "made but not checked in";
    EXPECT_TRUE(ReadFile(entry.path()) == ReadFile(checkedIn)) << "differs from the checked-in file";
  }
  // Without this and the count below, an empty output folder would pass the loop with nothing
  // compared.
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "example.hcd"));
  EXPECT_GE(nMade, 5u);
}

}  // namespace
