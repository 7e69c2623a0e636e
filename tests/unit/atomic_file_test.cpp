#include "platform/atomic_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string strTemplate = (fs::temp_directory_path() / "atomic_file_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(strTemplate.data()), nullptr);
    m_folder = strTemplate;
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(m_folder, error);
  }
  std::string PathOf(const std::string& strName) const { return (m_folder / strName).string(); }
  static std::string Read(const std::string& strPath) {
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // The names in the folder, so a test sees any temporary file left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> arNames;
    for (const auto& entry : fs::directory_iterator(m_folder)) arNames.push_back(entry.path().filename().string());
    std::sort(arNames.begin(), arNames.end());
    return arNames;
  }

  fs::path m_folder;
};

TEST_F(AtomicFileTest, CreatesAndReplacesTheFileLeavingNothingElse) {
  const std::string strPath = PathOf("result.json");
  ASSERT_EQ(ReplaceFileAtomically(strPath, "first, longer text\n"), "");
  EXPECT_EQ(Read(strPath), "first, longer text\n");
  ASSERT_EQ(ReplaceFileAtomically(strPath, "second\n"), "");
  EXPECT_EQ(Read(strPath), "second\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"result.json"});
}

TEST_F(AtomicFileTest, TheFileGetsTheUsualPermissionsNotThoseOfATemporaryFile) {
  const mode_t nOldMask = umask(022);
  const std::string strError = ReplaceFileAtomically(PathOf("r.json"), "{}\n");
  umask(nOldMask);
  ASSERT_EQ(strError, "");
  struct stat info {};
  ASSERT_EQ(stat(PathOf("r.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// A leftover temporary file of a killed run with the same process id is neither reused nor
// removed; the next name is taken.
TEST_F(AtomicFileTest, AStaleTemporaryFileIsPassedOver) {
  const std::string strStale = PathOf(".r.json." + std::to_string(getpid()) + "-0.tmp");
  std::ofstream(strStale) << "stale";
  ASSERT_EQ(ReplaceFileAtomically(PathOf("r.json"), "new\n"), "");
  EXPECT_EQ(Read(PathOf("r.json")), "new\n");
  EXPECT_EQ(Read(strStale), "stale");
}

TEST_F(AtomicFileTest, FailuresNameTheCauseAndLeaveNoTemporaryFile) {
  fs::create_directory(m_folder / "a folder");
  std::ofstream(PathOf("plain file")) << "x";
  struct Case {
    std::string strPath;
    std::string strErrorStart;
    std::string strErrorEnd;
  };
  const Case arCases[] = {
      {PathOf("missing/r.json"), "Cannot create " + PathOf("missing/.r.json."), ": No such file or directory"},
      {PathOf("a folder"), "Cannot rename the temporary file to " + PathOf("a folder"), ": Is a directory"},
      {PathOf("a folder/"), "Cannot write " + PathOf("a folder/"), ": Is a directory"},
      {PathOf("plain file/r.json"), "Cannot create " + PathOf("plain file/.r.json."), ": Not a directory"},
      {"", "Cannot write a file without a name", ""},
  };
  for (const Case& c : arCases) {
    const std::string strError = ReplaceFileAtomically(c.strPath, "{}\n");
    EXPECT_EQ(strError.rfind(c.strErrorStart, 0), 0u) << strError;
    EXPECT_TRUE(strError.size() >= c.strErrorEnd.size() &&
                strError.compare(strError.size() - c.strErrorEnd.size(), c.strErrorEnd.size(), c.strErrorEnd) == 0)
        << strError;
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"a folder", "plain file"}));
  EXPECT_TRUE(fs::is_empty(m_folder / "a folder"));
  EXPECT_EQ(Read(PathOf("plain file")), "x");
}

}  // namespace
