// Symbolic links planted inside the save area: whatever links stand there,
// the file built-ins neither read, write, delete nor list anything outside
// the area, while a link that stays inside it still works.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Buffer/Buffer_Manager.h"
#include "FileFamilyTestSupport.h"

using namespace dstest;

namespace {

namespace fs = std::filesystem;

class SaveAreaLinksTest : public FileFamilyTest {
 protected:
  void SetUp() override {
    FileFamilyTest::SetUp();
    Buffer_Register();
    outside_ = root_ / "outside";
    WriteBytes(outside_ / "secret.txt", "outside");
    fs::create_directories(SaveDir() / "keep");
    fs::create_directory_symlink(outside_, SaveDir() / "out");
    fs::create_symlink(outside_ / "secret.txt", SaveDir() / "leak.txt");
    fs::create_symlink(outside_ / "new.txt", SaveDir() / "dangling.txt");
    fs::create_directory_symlink(SaveDir() / "keep", SaveDir() / "inner");
    WriteBytes(SaveDir() / "source.txt", "inside");
  }
  void TearDown() override {
    Call("file_find_close");
    Call("ini_close");
    Buffer_FreeAll();
    FileFamilyTest::TearDown();
  }
  // What the outside folder holds, name and bytes.
  std::vector<std::string> Outside() const {
    std::vector<std::string> seen;
    for (const auto& entry : fs::directory_iterator(outside_))
      seen.push_back(entry.path().filename().string() + "=" + ReadBytes(entry.path()));
    return seen;
  }
  static std::vector<std::string> Found(const char* pattern) {
    std::vector<std::string> names;
    for (std::string n = Call("file_find_first", {pattern, 0}).Text(); !n.empty(); n = Call("file_find_next").Text())
      names.push_back(n);
    Call("file_find_close");
    return names;
  }
  fs::path outside_;
};

TEST_F(SaveAreaLinksTest, WritesThroughLinksToTheOutsideAreRefused) {
  struct Case {
    const char* what;
    void (*act)();
  };
  const Case cases[] = {
      {"file_text_open_write", [] {
         double f = Num("file_text_open_write", {"out/text.txt"});
         if (f >= 0) {
           Call("file_text_write_string", {f, "escaped"});
           Call("file_text_close", {f});
         }
       }},
      {"file_text_open_write through a dangling link", [] {
         double f = Num("file_text_open_write", {"dangling.txt"});
         if (f >= 0) {
           Call("file_text_write_string", {f, "escaped"});
           Call("file_text_close", {f});
         }
       }},
      {"buffer_save", [] {
         double b = Num("buffer_create", {16, 1, 1});
         Call("buffer_write", {b, 13, "escaped"});
         Call("buffer_save", {b, "out/buffer.bin"});
         Call("buffer_delete", {b});
       }},
      {"ini_open and ini_close", [] {
         Call("ini_open", {"out/settings.ini"});
         Call("ini_write_string", {"s", "k", "escaped"});
         Call("ini_close");
       }},
      {"file_copy's destination", [] { Call("file_copy", {"source.txt", "out/copy.txt"}); }},
      {"file_delete", [] {
         Call("file_delete", {"out/secret.txt"});
         Call("file_delete", {"leak.txt"});
       }},
      {"file_text_open_append", [] {
         double f = Num("file_text_open_append", {"leak.txt"});
         if (f >= 0) {
           Call("file_text_write_string", {f, "escaped"});
           Call("file_text_close", {f});
         }
       }},
  };
  for (const Case& c : cases) {
    c.act();
    Raised();
    EXPECT_EQ(std::vector<std::string>{"secret.txt=outside"}, Outside()) << c.what;
  }
}

TEST_F(SaveAreaLinksTest, ReadsAndSearchesDoNotReachTheOutside) {
  testing::internal::CaptureStdout();
  const double throughFolder = Num("file_exists", {"out/secret.txt"});
  const double throughFile = Num("file_exists", {"leak.txt"});
  double f = Num("file_text_open_read", {"leak.txt"});
  std::string text = f >= 0 ? Call("file_text_read_string", {f}).Text() : "";
  if (f >= 0) Call("file_text_close", {f});
  double b = Num("buffer_load", {"out/secret.txt"});
  double loaded = b >= 0 ? Num("buffer_get_size", {b}) : 0;
  if (b >= 0) Call("buffer_delete", {b});
  Call("ini_open", {"leak.txt"});
  std::string section = Call("ini_read_string", {"s", "k", "none"}).Text();
  Call("ini_close");
  Raised();
  std::vector<std::string> inFolder = Found("out/*"), byPattern = Found("o*/*"), all = Found("*");
  std::string log = testing::internal::GetCapturedStdout();

  EXPECT_EQ(0, throughFolder);
  EXPECT_EQ(0, throughFile);
  EXPECT_EQ("", text);
  EXPECT_EQ(0, loaded);
  EXPECT_EQ("none", section);
  EXPECT_EQ(std::vector<std::string>{}, inFolder);
  EXPECT_EQ(std::vector<std::string>{}, byPattern);
  for (const char* hidden : {"out", "leak.txt", "dangling.txt"})
    EXPECT_EQ(all.end(), std::find(all.begin(), all.end(), hidden)) << hidden;
  EXPECT_NE(all.end(), std::find(all.begin(), all.end(), "source.txt"));
  EXPECT_NE(std::string::npos, log.find("through a link")) << log;
  EXPECT_EQ(std::vector<std::string>{"secret.txt=outside"}, Outside());
}

TEST_F(SaveAreaLinksTest, ALinkThatStaysInsideTheAreaStillWorks) {
  double f = Num("file_text_open_write", {"inner/kept.txt"});
  ASSERT_GE(f, 0);
  Call("file_text_write_string", {f, "kept"});
  Call("file_text_close", {f});
  EXPECT_EQ("kept", ReadBytes(SaveDir() / "keep" / "kept.txt"));
  EXPECT_EQ(1, Num("file_exists", {"inner/kept.txt"}));
  EXPECT_EQ(std::vector<std::string>{"kept.txt"}, Found("inner/*"));
}

}  // namespace
