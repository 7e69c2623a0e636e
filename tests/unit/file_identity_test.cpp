// Which file a path names: every path to one file gives one identity.
#include "platform/file_identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A relative path with "..", one with ".", a symbolic link in a subfolder and a hard link all
// reach a.bin, so the identity must follow the file, not the path text.
TEST(FileIdentity, EveryPathToOneFileIsTheSameFile) {
  const fs::path folder = fs::path(testing::TempDir()) / "file_identity_test";
  // Clearing what an earlier run left behind matters here, because create_symlink and
  // create_hard_link fail when their names already exist.
  fs::remove_all(folder);
  fs::create_directories(folder / "sub");
  const fs::path file = folder / "a.bin";
  std::ofstream(file) << "a";
  std::ofstream(folder / "b.bin") << "b";
  fs::create_symlink(file, folder / "sub" / "link.bin");
  fs::create_hard_link(file, folder / "hard.bin");

  FileIdentity original;
  ASSERT_TRUE(GetFileIdentity(file.string(), original));
  for (const fs::path& other :
       {folder / "sub" / ".." / "a.bin", folder / "sub" / "link.bin", folder / "hard.bin", folder / "." / "a.bin"}) {
    FileIdentity identity;
    ASSERT_TRUE(GetFileIdentity(other.string(), identity)) << other;
    EXPECT_EQ(identity, original) << other;
  }
  FileIdentity different;
  ASSERT_TRUE(GetFileIdentity((folder / "b.bin").string(), different));
  EXPECT_NE(different, original);
  ASSERT_TRUE(GetFileIdentity(folder.string(), different));  // a folder has one too
  EXPECT_NE(different, original);

  // Nonzero starting values let the last check show that a failed lookup, for a missing file or an
  // empty path, leaves its output as it was.
  FileIdentity untouched{7, 9};
  EXPECT_FALSE(GetFileIdentity((folder / "missing.bin").string(), untouched));
  EXPECT_FALSE(GetFileIdentity("", untouched));
  EXPECT_EQ(untouched, (FileIdentity{7, 9}));
  fs::remove_all(folder);
}

}  // namespace
