// Symbolic links planted inside the save area: whatever links stand there,
// the file built-ins neither read, write, delete nor list anything outside
// the area, and no link there is followed; nor is a hard link to an outside
// file read or written through.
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

// Each test starts from the same planted links in a fresh save area and judges the outcome mainly
// by rereading the outside folder from disk, so a built-in that reports failure but still writes
// is caught as well.
class SaveAreaLinksTest : public FileFamilyTest {
 protected:
  // The base set-up runs first because the paths below are built from its root_ and SaveDir().
  void SetUp() override {
    FileFamilyTest::SetUp();
    Buffer_Register();
    outside_ = root_ / "outside";
    WriteBytes(outside_ / "secret.txt", "outside");
    fs::create_directories(SaveDir() / "keep");
    fs::create_directory_symlink(outside_, SaveDir() / "out");
    fs::create_symlink(outside_ / "secret.txt", SaveDir() / "leak.txt");
    // The target does not exist, which a symbolic link allows. A write that followed the link
    // would create new.txt outside, and Outside() would then list a second entry.
    fs::create_symlink(outside_ / "new.txt", SaveDir() / "dangling.txt");
    // Unlike the other links, this one points back into the save area, so a check on where the
    // path ends up would let it through.
    fs::create_directory_symlink(SaveDir() / "keep", SaveDir() / "inner");
    WriteBytes(SaveDir() / "source.txt", "inside");
  }
  // Also runs after a failed assertion, so a search or ini file that a test left open is closed
  // before the base fixture tears down.
  void TearDown() override {
    Call("file_find_close");
    Call("ini_close");
    Buffer_FreeAll();
    FileFamilyTest::TearDown();
  }
  // What the outside folder holds, name and bytes.
  std::vector<std::string> Outside() const {
    // Directory order is unspecified, but the tests expect exactly one entry: a new file lengthens
    // the list, a deletion empties it, and a changed byte alters "secret.txt=outside".
    std::vector<std::string> seen;
    for (const auto& entry : fs::directory_iterator(outside_))
      seen.push_back(entry.path().filename().string() + "=" + ReadBytes(entry.path()));
    return seen;
  }
  // Runs one search to its end, marked by an empty name, and closes it so that the next call
  // starts with none open.
  static std::vector<std::string> Found(const char* pattern) {
    std::vector<std::string> names;
    for (std::string n = Call("file_find_first", {pattern, 0}).Text(); !n.empty(); n = Call("file_find_next").Text())
      names.push_back(n);
    Call("file_find_close");
    return names;
  }
  fs::path outside_;
};

// What the built-ins return is not compared here; the outside folder decides. The cases share one
// set-up, so each sees whatever the earlier ones left in the save area.
TEST_F(SaveAreaLinksTest, WritesThroughLinksToTheOutsideAreRefused) {
  struct Case {
    const char* what;
    void (*act)();
  };
  const Case cases[] = {
      {"file_text_open_write", [] {
         double f = Num("file_text_open_write", {"out/text.txt"});
         // A negative handle means the open was refused. Otherwise the case goes on to write and
         // close, so that an escape really reaches the disk and shows up in Outside().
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
         // The folder is examined only after the close, so a write put off until then is caught
         // too.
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
  // Results are collected while output is captured and checked only after the capture ends, so
  // failure messages are not swallowed.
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
  // Three ways to a link: named in the folder part, matched by a wildcard in the folder part, and
  // listed as an entry itself.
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
  // Guards the checks above, which an empty listing would also pass.
  EXPECT_NE(all.end(), std::find(all.begin(), all.end(), "source.txt"));
  EXPECT_NE(std::string::npos, log.find("through a link")) << log;
  EXPECT_EQ(std::vector<std::string>{"secret.txt=outside"}, Outside());
}

// Files in the save area are opened without following any link, so even a
// link that stays inside the area is refused, and nothing is written through it.
TEST_F(SaveAreaLinksTest, ALinkThatStaysInsideTheAreaIsNotFollowed) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, Num("file_text_open_write", {"inner/kept.txt"}));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, printed.find("through a link")) << printed;
  // Looks under the real folder keep, where a write through inner would have landed.
  EXPECT_FALSE(fs::exists(SaveDir() / "keep" / "kept.txt"));
  EXPECT_EQ(0, Num("file_exists", {"inner/kept.txt"}));
  EXPECT_EQ(0, Num("directory_create", {"inner/deeper"}));
  EXPECT_FALSE(fs::exists(SaveDir() / "keep" / "deeper"));
}

// A hard link planted in the save area to an outside file: the built-ins that
// would read it or append to it are refused with a message, and the outside
// file keeps its bytes.
TEST_F(SaveAreaLinksTest, AHardLinkToAnOutsideFileIsRefused) {
  // A hard link is a second name for the same file, so there is no symbolic link to detect, and
  // appending through linked.txt would turn secret.txt into "outsideappended". Asserted because
  // the cases mean nothing without the link; link() fails across file systems.
  ASSERT_EQ(0, link((outside_ / "secret.txt").c_str(), (SaveDir() / "linked.txt").c_str()));
  struct Case {
    const char* what;
    std::string (*act)();  // what the game got
    const char* expected;
  };
  const Case cases[] = {
      {"file_text_open_read", [] {
         const double f = Num("file_text_open_read", {"linked.txt"});
         if (f < 0) return std::string("-1");
         std::string text = Call("file_text_read_string", {f}).Text();
         Call("file_text_close", {f});
         return text;
       }, "-1"},
      {"file_text_open_append", [] {
         const double f = Num("file_text_open_append", {"linked.txt"});
         if (f < 0) return std::string("-1");
         Call("file_text_write_string", {f, "appended"});
         Call("file_text_close", {f});
         return std::string("opened");
       }, "-1"},
      {"file_open_append", [] {
         Call("file_open_append", {"linked.txt"});
         Call("file_write_string", {"appended"});
         Call("file_close");
         // This form yields no handle to compare, so the fixed "-" always matches and the printed
         // message and the outside bytes decide.
         return std::string("-");
       }, "-"},
      {"file_open_read", [] {
         Call("file_open_read", {"linked.txt"});
         std::string text = Call("file_read_string").Text();
         Call("file_close");
         // Refusal shows as an empty string; a successful read would give "outside".
         return text;
       }, ""},
      {"file_bin_open for reading", [] {
         // Without the cast to int, to_string would format the double as "-1.000000" and never
         // match.
         return std::to_string(int(Num("file_bin_open", {"linked.txt", 0})));
       }, "-1"},
  };
  for (const Case& c : cases) {
    // Captured afresh for each case, so a message printed by an earlier one cannot satisfy the
    // check.
    testing::internal::CaptureStdout();
    const std::string got = c.act();
    const std::string printed = testing::internal::GetCapturedStdout();
    Raised();
    EXPECT_EQ(c.expected, got) << c.what;
    EXPECT_NE(std::string::npos, printed.find("linked.txt has other hard links")) << c.what << ": " << printed;
    EXPECT_EQ(std::vector<std::string>{"secret.txt=outside"}, Outside()) << c.what;
  }
}

}  // namespace
