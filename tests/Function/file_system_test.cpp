// File tests, folders, file names, search, processes, parameters, the
// environment, zip archives and CSV files through the real function table,
// on a temporary save area and bundle.
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "FileFamilyTestSupport.h"
#include "Run/Startup_State.h"

using namespace dstest;

namespace {

class FileSystemTest : public FileFamilyTest {
 protected:
  void TearDown() override {
    Call("file_find_close");
    FileFamilyTest::TearDown();
  }
  static std::string Str(const char* name, std::vector<Value> args = {}) { return Call(name, std::move(args)).Text(); }

  // Writes a zip archive holding the entries (a name ending in '/' is a folder).
  static void MakeZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(nullptr, z);
    for (const auto& [name, bytes] : entries) {
      if (!name.empty() && name.back() == '/') {
        zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8);
        continue;
      }
      zip_source_t* source = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
      ASSERT_GE(zip_file_add(z, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE), 0) << name;
    }
    ASSERT_EQ(0, zip_close(z));
  }
};

TEST_F(FileSystemTest, FamilyOrderAroundTheIniAndJsonGroups) {
  const char* names[] = {"file_writeln", "file_exists", "file_delete", "file_rename", "file_copy",
                         "directory_exists", "directory_create", "directory_destroy", "file_find_first",
                         "file_find_next", "file_find_close", "file_attributes", "filename_name",
                         "filename_path", "filename_dir", "filename_drive", "filename_ext",
                         "filename_change_ext", "execute_program", "execute_shell", "parameter_count",
                         "parameter_string", "environment_get_variable", "ini_open_from_string"};
  int32_t previous = -1;
  for (const char* n : names) {
    int32_t index = -1;
    ASSERT_TRUE(Function_Find(n, &index)) << n;
    if (previous >= 0) {
      EXPECT_EQ(previous + 1, index) << n;
    }
    previous = index;
  }
  int32_t json = -1, zip = -1, csv = -1;
  ASSERT_TRUE(Function_Find("json_decode", &json));
  ASSERT_TRUE(Function_Find("zip_unzip", &zip));
  ASSERT_TRUE(Function_Find("load_csv", &csv));
  EXPECT_EQ(json + 1, zip);
  EXPECT_EQ(zip + 1, csv);
  EXPECT_EQ(csv + 1, Function_Count());
}

TEST_F(FileSystemTest, WholeFilesInBothAreas) {
  WriteBytes(BundleDir() / "both.txt", "bundle");
  WriteBytes(SaveDir() / "both.txt", "save");
  EXPECT_EQ(1, Num("file_exists", {"both.txt"}));
  EXPECT_EQ(1, Num("file_delete", {"both.txt"}));
  EXPECT_EQ(1, Num("file_exists", {"both.txt"}));  // the bundle copy remains
  EXPECT_EQ(0, Num("file_delete", {"both.txt"}));
  EXPECT_EQ(0, Num("file_exists", {"never.txt"}));

  EXPECT_EQ(0, Num("file_copy", {"both.txt", "sub/x.dat"}));
  EXPECT_EQ("bundle", ReadBytes(SaveDir() / "sub" / "x.dat"));
  EXPECT_EQ(-1, Num("file_copy", {"never.txt", "y.dat"}));
  EXPECT_EQ(1, Num("file_rename", {"sub/x.dat", "sub/z.dat"}));
  EXPECT_EQ("bundle", ReadBytes(SaveDir() / "sub" / "z.dat"));
  EXPECT_TRUE(Call("file_rename", {"never.txt", "q"}).IsUndefined());  // no result
  EXPECT_EQ(0, Num("file_attributes", {"both.txt", 0}));

  // Nothing outside the areas is reached.
  const std::string outside = (root_ / "outside.txt").string();
  WriteBytes(outside, "keep");
  EXPECT_EQ(0, Num("file_delete", {"../../../outside.txt"}));
  EXPECT_EQ(-1, Num("file_copy", {"both.txt", "../../../../outside.txt"}));
  EXPECT_EQ("keep", ReadBytes(outside));
}

TEST_F(FileSystemTest, Folders) {
  std::filesystem::create_directories(BundleDir() / "levels");
  EXPECT_EQ(1, Num("directory_exists", {"levels"}));
  EXPECT_EQ(0, Num("directory_exists", {"saves"}));
  EXPECT_EQ(1, Num("directory_create", {"saves/slot1"}));
  EXPECT_TRUE(std::filesystem::is_directory(SaveDir() / "saves" / "slot1"));
  EXPECT_EQ(1, Num("directory_exists", {"saves"}));
  Call("directory_destroy", {"saves/slot1"});
  EXPECT_FALSE(std::filesystem::exists(SaveDir() / "saves" / "slot1"));
  EXPECT_TRUE(std::filesystem::is_directory(SaveDir() / "saves"));
}

// directory_destroy removes a save-area folder with its contents, and nothing
// outside the save area: not the bundle's folders, not what links lead to.
TEST_F(FileSystemTest, DirectoryDestroyStaysInsideTheSaveArea) {
  std::filesystem::create_directories(BundleDir() / "levels");
  const std::filesystem::path outside = SaveDir().parent_path() / "outside";
  std::filesystem::create_directories(outside);
  { std::ofstream(outside / "keep.txt") << "keep"; }
  ASSERT_EQ(1, Num("directory_create", {"saves/slot1/deep"}));
  { std::ofstream(SaveDir() / "saves" / "slot1" / "deep" / "save.dat") << "data"; }
  std::filesystem::create_directory_symlink(outside, SaveDir() / "saves" / "slot1" / "link");
  std::filesystem::create_directory_symlink(outside, SaveDir() / "out");
  Call("directory_destroy", {"saves/slot1"});
  EXPECT_FALSE(std::filesystem::exists(SaveDir() / "saves" / "slot1"));
  EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));  // the link went, not its target
  Call("directory_destroy", {"out"});
  EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
  Call("directory_destroy", {"levels"});
  EXPECT_TRUE(std::filesystem::is_directory(BundleDir() / "levels"));
  Call("directory_destroy", {""});
  Call("directory_destroy", {"."});
  EXPECT_TRUE(std::filesystem::is_directory(SaveDir()));
  EXPECT_TRUE(std::filesystem::is_directory(SaveDir() / "saves"));
}

TEST_F(FileSystemTest, FileNames) {
  struct Case {
    const char* function;
    std::vector<Value> args;
    const char* expected;
  } cases[] = {
      {"filename_change_ext", {"a.txt", ".png"}, "a.png"}, {"filename_change_ext", {"a.txt", "png"}, "apng"},
      {"filename_change_ext", {"a", "png"}, "a.png"},      {"filename_change_ext", {"a", ".png"}, "a.png"},
      {"filename_change_ext", {"a", ""}, "a"},             {"filename_ext", {"dir.b/file"}, ".b/file"},
      {"filename_ext", {"file"}, ""},                      {"filename_name", {"a/b\\c"}, "c"},
      {"filename_name", {"plain"}, "plain"},               {"filename_path", {"a/b/c.txt"}, "a/b/"},
      {"filename_dir", {"a/b/c.txt"}, "a/b"},              {"filename_drive", {"x:/y"}, "x:/y"},
      {"filename_path", {"nowhere.txt"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Str(c.function, c.args)) << c.function << " " << c.args[0].Text();
  // A bare name found in an area gives that area's folder.
  WriteBytes(SaveDir() / "found.txt", "x");
  EXPECT_EQ(prefix_, Str("filename_path", {"found.txt"}));
}

TEST_F(FileSystemTest, SearchListsSaveAreaMatchesFirstWithoutRepeats) {
  WriteBytes(SaveDir() / "b.sav", "1");
  WriteBytes(SaveDir() / "d.sav", "1");
  WriteBytes(BundleDir() / "a.sav", "1");
  WriteBytes(BundleDir() / "b.sav", "1");
  WriteBytes(BundleDir() / "c.txt", "1");
  std::vector<std::string> found;
  for (std::string n = Str("file_find_first", {"*.sav", 0}); !n.empty(); n = Str("file_find_next")) found.push_back(n);
  EXPECT_EQ((std::vector<std::string>{"b.sav", "d.sav", "a.sav"}), found);
  EXPECT_EQ("", Str("file_find_next"));
  Call("file_find_close");
  EXPECT_EQ("", Str("file_find_next"));
  EXPECT_EQ("", Str("file_find_first", {"*.none", 0}));
}

TEST_F(FileSystemTest, ProcessesParametersAndEnvironment) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, Num("execute_shell", {"xdg-open", "file"}));
  EXPECT_EQ(-1, Num("execute_program", {"ls", "-l", 1}));
  EXPECT_EQ(0, Num("execute_shell", {"", ""}));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Cannot execute xdg-open\n")) << out;
  EXPECT_NE(std::string::npos, out.find("Cannot execute ls\n")) << out;

  Arguments_Clear();
  for (const char* word : {"/games/runner", "-noaudio", "-game", "game.unx"}) Arguments_Append(word);
  EXPECT_EQ(4, Num("parameter_count"));
  EXPECT_EQ("game.unx", Str("parameter_string", {3}));
  EXPECT_EQ("", Str("parameter_string", {-1}));
  EXPECT_EQ("", Str("parameter_string", {4}));
  Arguments_Clear();

  setenv("ZQ_TEST_VARIABLE", "value 1", 1);
  EXPECT_EQ("value 1", Str("environment_get_variable", {"ZQ_TEST_VARIABLE"}));
  unsetenv("ZQ_TEST_VARIABLE");
  EXPECT_EQ("", Str("environment_get_variable", {"ZQ_TEST_VARIABLE"}));
}

TEST_F(FileSystemTest, ZipUnpacksIntoTheSaveAreaAndSkipsClimbingEntries) {
  MakeZip(BundleDir() / "pack.zip", {{"A.TXT", "alpha"}, {"sub/", ""}, {"sub/b.txt", "beta"}});
  EXPECT_EQ(3, Num("zip_unzip", {"pack.zip", "out"}));
  EXPECT_EQ("alpha", ReadBytes(SaveDir() / "out" / "a.txt"));
  EXPECT_EQ("beta", ReadBytes(SaveDir() / "out" / "sub" / "b.txt"));

  MakeZip(SaveDir() / "evil.zip", {{"../x.txt", "up"}, {"/abs.txt", "abs"}, {"c:\\win.txt", "w"}, {"ok.txt", "fine"}});
  testing::internal::CaptureStdout();
  EXPECT_EQ(4, Num("zip_unzip", {"evil.zip", "safe"}));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("UNZIP: skipped entry ../x.txt")) << out;
  EXPECT_EQ("fine", ReadBytes(SaveDir() / "safe" / "ok.txt"));
  EXPECT_FALSE(std::filesystem::exists(SaveDir() / "x.txt"));
  EXPECT_FALSE(std::filesystem::exists(SaveDir() / "safe" / "x.txt"));

  testing::internal::CaptureStdout();
  EXPECT_EQ(0, Num("zip_unzip", {"absent.zip", "out"}));
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("for decompression")) << out;
  WriteBytes(SaveDir() / "broken.zip", "PK\x03\x04 not really");
  EXPECT_EQ(0, Num("zip_unzip", {"broken.zip", "out"}));
}

TEST_F(FileSystemTest, CsvIntoAGrid) {
  DS_Register();
  WriteBytes(SaveDir() / "t.csv", "a,\"b,c\"\n1,2\n");
  int grid = static_cast<int>(Num("load_csv", {"t.csv"}));
  ASSERT_GE(grid, 0);
  EXPECT_EQ(2, Num("ds_grid_width", {grid}));
  EXPECT_EQ(3, Num("ds_grid_height", {grid}));
  EXPECT_EQ("b,c", Str("ds_grid_get", {grid, 1, 0}));
  EXPECT_EQ("2", Str("ds_grid_get", {grid, 1, 1}));
  Call("ds_grid_destroy", {grid});
  EXPECT_EQ(-1, Num("load_csv", {"absent.csv"}));
  EXPECT_EQ(-1, Num("load_csv", {5}));
  EXPECT_EQ("load_csv - parameter should be a filename", Raised());
  DS_DestroyAll();
}

}  // namespace
