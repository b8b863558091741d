/*
 * Checks the folder and path-text functions against a real file system and against tables of
 * expected results. The folder tests work below a temporary root that SetUp makes and TearDown
 * deletes with its contents. The text tests need no folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Platform/MemoryManager.h"
#include "Support/Paths.h"

namespace {

// Copies the text before releasing it, since the caller owns what the Filename_ functions return.
// A null becomes "<null>", so it cannot pass for an expected empty string.
std::string Take(char* text) {
  std::string s = text != nullptr ? text : "<null>";
  MemFree(text);
  return s;
}

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zq_paths_XXXXXX";
    // mkdtemp writes the real name over the X's, so pattern must be a writable array.
    ASSERT_NE(nullptr, mkdtemp(pattern));
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string root_;
};

}  // namespace

TEST_F(PathsTest, CreateAllMakesEveryMissingFolder) {
  std::string target = root_ + "/a/b/c/";
  EXPECT_TRUE(Directory_CreateAll(target.c_str()));
  EXPECT_TRUE(Directory_Exists((root_ + "/a").c_str()));
  EXPECT_TRUE(Directory_Exists((root_ + "/a/b").c_str()));
  EXPECT_TRUE(Directory_Exists((root_ + "/a/b/c").c_str()));
  EXPECT_TRUE(Directory_CreateAll(target.c_str()));  // already there
  // One slash and one backslash: finding x/y below shows that both separate folders.
  std::string mixed = root_ + "/x\\y";
  EXPECT_TRUE(Directory_CreateAll(mixed.c_str()));
  EXPECT_TRUE(Directory_Exists((root_ + "/x/y").c_str()));
  EXPECT_TRUE(Directory_CreateAll(""));
}

// A relative path's first folder is made too, however short its name.
TEST_F(PathsTest, CreateAllMakesTheFirstFolderOfARelativePath) {
  std::filesystem::path before = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is put back before the checks, which
  // use absolute paths.
  std::filesystem::current_path(root_);
  EXPECT_TRUE(Directory_CreateAll("a/b/c/"));
  EXPECT_TRUE(Directory_CreateAll("z"));
  std::filesystem::current_path(before);
  EXPECT_TRUE(Directory_Exists((root_ + "/a/b/c").c_str()));
  EXPECT_TRUE(Directory_Exists((root_ + "/z").c_str()));
}

TEST_F(PathsTest, CreateAllUnderTheSavePrefixDoubleSlash) {
  // The save prefix has the form "<home>/.config/<game>//".
  std::string target = root_ + "/.config/game//slots/deep";
  EXPECT_TRUE(Directory_CreateAll(target.c_str()));
  EXPECT_TRUE(Directory_Exists((root_ + "/.config/game/slots/deep").c_str()));
}

TEST_F(PathsTest, CreateAllFailsUnderAFile) {
  std::string file = root_ + "/plain";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fclose(f);
  EXPECT_FALSE(Directory_CreateAll((file + "/sub").c_str()));
  // A path that exists but is a plain file does not count as a folder.
  EXPECT_FALSE(Directory_Exists(file.c_str()));
}

TEST(Paths, FileNamePartsTable) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"archive.tar.gz", "", "archive.tar.gz", ".gz"},
      {"name.txt", "", "name.txt", ".txt"},
      {"saves/slot1.dat", "saves", "slot1.dat", ".dat"},
      {"a\\b\\c.ini", "a\\b", "c.ini", ".ini"},
      {"/root.txt", "", "root.txt", ".txt"},
      {"my.saves/data", "my.saves", "data", ""},
      {"folder/", "folder", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    // Take's std::string makes this compare text, not pointers.
    EXPECT_EQ(c.dir, Take(Filename_GetDir(c.path))) << c.path;
    EXPECT_EQ(c.name, Take(Filename_GetName(c.path))) << c.path;
    EXPECT_EQ(c.ext, Take(Filename_GetExt(c.path))) << c.path;
  }
}

TEST(Paths, SeparatorHelpers) {
  char a[] = "dir/";
  Path_StripTrailingSeparator(a);
  EXPECT_STREQ("dir", a);
  // A lone separator stays, as stripping it would turn the root into an empty path.
  char b[] = "/";
  Path_StripTrailingSeparator(b);
  EXPECT_STREQ("/", b);
  char c[] = "x\\\\";
  Path_StripTrailingSeparator(c);
  EXPECT_STREQ("x\\", c);  // only one
  // Index 0 gives false even though a separator stands there; index 3 below is the terminator.
  EXPECT_FALSE(Path_IsSeparatorAt("/a", 0));
  EXPECT_TRUE(Path_IsSeparatorAt("a/b", 1));
  EXPECT_TRUE(Path_IsSeparatorAt("a\\b", 1));
  EXPECT_FALSE(Path_IsSeparatorAt("a/b", 3));
  EXPECT_FALSE(Path_IsSeparatorAt("a/b", 2));
}
