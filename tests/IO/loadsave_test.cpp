/*
 * Checks how file names given by a game become paths in the save area or the bundle, and how files
 * there are read, tested for and written. Mapping comes first in each call: a name is resolved,
 * then placed in an area, matched against the allow list or refused, and a refused name touches no
 * file. HOME, the game name, the allow list and the allow-all switch are state outside the calls,
 * so tests set them before mapping. The later tests go to the disk and also count folder entries,
 * to show that a write leaves nothing beside its target.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "IO/LoadSave.h"
#include "IO/save_area_fixture.h"
#include "Platform/MemoryManager.h"

namespace {

using LoadSave = SaveAreaTest;

TEST_F(LoadSave, SavePrefixIsBuiltFromHomeAndMade) {
  EXPECT_EQ(prefix_, GetSavePrePend());
  EXPECT_TRUE(std::filesystem::is_directory(SaveDir()));
  // The bundle prefix is relative, so bundle paths are resolved against the working folder of the
  // process.
  EXPECT_STREQ("assets/", GetAssetsPrefix());
}

TEST_F(LoadSave, SavePrefixIsEmptyWithoutHomeOrName) {
  unsetenv("HOME");
  // The name is set after HOME has changed, so the prefix asked for next is built from the new
  // values of both.
  SaveArea_SetGameName("fennet_test");
  EXPECT_STREQ("", GetSavePrePend());
  setenv("HOME", (root_ / "home").c_str(), 1);
  SaveArea_SetGameName("");
  EXPECT_STREQ("", GetSavePrePend());
}

TEST_F(LoadSave, SavePathMapping) {
  struct Case {
    const char* name;
    const char* expected;  // after the save prefix; null: refused
  };
  // Backslashes become slashes, letters are lowered, a leading "assets/" is dropped and dots are
  // resolved. Only a part that is exactly ".." climbs, so "...txt" and "..hidden" are plain names.
  // Climbing back to the top is allowed, past it is not: "dir/sub/../../x.txt" ends at "x.txt",
  // but "assets/../x" loses its "assets/" first and then has nothing left to climb from.
  const Case cases[] = {
      {"Data\\Level1.TXT", "data/level1.txt"},
      {"assets/Foo.txt", "foo.txt"},
      {"plain.sav", "plain.sav"},
      {"a/./b/../C.txt", "a/c.txt"},
      {"dir/sub/../../x.txt", "x.txt"},
      {"...txt", "...txt"},
      {"..hidden/x", "..hidden/x"},
      {"/abs/Path.txt", "/abs/path.txt"},
      {"../../x", nullptr},
      {"..\\escape.txt", nullptr},
      {"a/../../x", nullptr},
      {"assets/../x", nullptr},
      {"..", nullptr},
  };
  for (const Case& c : cases) {
    char out[FILE_PATH_MAX];
    int length = File_SavePath(out, c.name);
    if (c.expected == nullptr) {
      // A refusal gives -1 and also empties the buffer, so a caller that overlooks the result does
      // not go on with an old path.
      EXPECT_EQ(-1, length) << c.name;
      EXPECT_STREQ("", out) << c.name;
    } else {
      std::string expected = prefix_ + c.expected;
      EXPECT_EQ(expected, out) << c.name;
      EXPECT_EQ(static_cast<int>(expected.size()), length) << c.name;
    }
  }
  char out[FILE_PATH_MAX];
  EXPECT_EQ(-1, File_SavePath(out, nullptr));
  // A name already under the save prefix keeps it once.
  std::string inside = prefix_ + "Sub/X.txt";
  File_SavePath(out, inside.c_str());
  EXPECT_EQ(prefix_ + "sub/x.txt", out);
  // Starting with the save prefix gives no freedom to climb: the dots are counted from the end of
  // the prefix.
  std::string climbing = prefix_ + "../outside";
  EXPECT_EQ(-1, File_SavePath(out, climbing.c_str()));
}

TEST_F(LoadSave, BundlePathMapping) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // Here "assets/" is added when missing instead of dropped, and the dots are counted from inside
  // it: "a/../B" becomes "assets/b", while "../secret" would leave the bundle.
  const Case cases[] = {
      {"assets/Foo.txt", "assets/foo.txt"},
      {"Music\\Theme.OGG", "assets/music/theme.ogg"},
      {"a/../B", "assets/b"},
      {"../secret", nullptr},
      {"assets/../../x", nullptr},
  };
  for (const Case& c : cases) {
    char out[FILE_PATH_MAX];
    int length = File_BundlePath(out, c.name);
    EXPECT_STREQ(c.expected != nullptr ? c.expected : "", out) << c.name;
    EXPECT_EQ(c.expected != nullptr ? static_cast<int>(strlen(c.expected)) : -1, length) << c.name;
  }
}

TEST_F(LoadSave, OverlongNameIsRefusedNotOverrun) {
  // A name that cannot fit is refused whole. Cutting it to size would give the path of some other
  // file.
  std::string name(FILE_PATH_MAX + 100, 'a');
  char out[FILE_PATH_MAX];
  EXPECT_EQ(-1, File_SavePath(out, name.c_str()));
  EXPECT_EQ(-1, File_BundlePath(out, name.c_str()));
  EXPECT_FALSE(File_WriteSave(name.c_str(), "x", 1));
}

TEST_F(LoadSave, AllowListAndAllowAll) {
  char out[FILE_PATH_MAX];
  // Typed by a script without the dialog: inside the save area.
  File_SavePath(out, "/picked/File.txt");
  EXPECT_EQ(prefix_ + "/picked/file.txt", out);

  // The last argument chooses between one exact file (false) and everything below a prefix (true).
  // A file entry matches in any case and the result keeps the caller's spelling, but it never
  // counts as a prefix match.
  AllowedPaths_Add(&AllowedPaths, "/picked/File.txt", false);
  File_SavePath(out, "/PICKED/file.txt");
  EXPECT_STREQ("/PICKED/file.txt", out);
  EXPECT_FALSE(AllowedPaths_MatchPrefix(AllowedPaths, "/picked/File.txt"));

  AllowedPaths_Add(&AllowedPaths, "/steam/cloud/", true);
  EXPECT_TRUE(AllowedPaths_Match(AllowedPaths, "/steam/cloud/Slot1.SAV"));
  EXPECT_TRUE(AllowedPaths_MatchPrefix(AllowedPaths, "/steam/cloud/Slot1.SAV"));
  EXPECT_FALSE(AllowedPaths_Match(AllowedPaths, "/STEAM/cloud/x"));  // prefixes are exact
  File_SavePath(out, "/steam/cloud/Slot1.SAV");
  EXPECT_STREQ("/steam/cloud/Slot1.SAV", out);

  // With everything allowed, a path outside the areas has only its slashes turned and keeps its
  // case and drive letter.
  File_SetAllowAll(true);
  File_SavePath(out, "C:\\Games\\Save.DAT");
  EXPECT_STREQ("C:/Games/Save.DAT", out);
  File_SavePath(out, "assets/Foo.txt");  // the areas still come first
  EXPECT_EQ(prefix_ + "foo.txt", out);
}

// Names that try to reach past what the user picked: they are resolved
// before matching and land in the save area (or are refused) instead.
TEST_F(LoadSave, AllowListCannotBeEscaped) {
  AllowedPaths_Add(&AllowedPaths, "/steam/cloud/", true);
  AllowedPaths_Add(&AllowedPaths, "/games/Slot", true);
  AllowedPaths_Add(&AllowedPaths, "/picked/File.txt", false);
  struct Case {
    const char* name;
    const char* expected;  // a path of its own, or "~" + the rest in the save area; null: refused
  };
  // Matching works on the resolved name: "/steam/cloud/../../etc/passwd" becomes "/etc/passwd",
  // which no entry covers, so it lands below the save prefix. A prefix must end where a folder
  // name ends, so "/games/Slot" does not cover "/games/SlotMachine". The bytes C0 80, an overlong
  // UTF-8 zero, do not end the name: they stay part of "File.txt", which then differs from the
  // picked file.
  const Case cases[] = {
      {"/steam/cloud/Slot1.SAV", "/steam/cloud/Slot1.SAV"},
      {"/steam/cloud/./a/../Slot1.SAV", "/steam/cloud/Slot1.SAV"},
      {"/steam/cloud/../../etc/passwd", "~/etc/passwd"},
      {"/steam/cloud/../cloudy/x", "~/steam/cloudy/x"},
      {"/steam/cloud/../../../x", nullptr},
      {"/games/Slot/1.sav", "/games/Slot/1.sav"},
      {"/games/Slot", "/games/Slot"},
      {"/games/SlotMachine/1.sav", "~/games/slotmachine/1.sav"},
      {"/picked/File.txt", "/picked/File.txt"},
      {"/picked/sub/../File.txt", "/picked/File.txt"},
      {"/picked/File.txt\xC0\x80/../../etc/passwd", "~/etc/passwd"},
      {"/picked/File.txt\xC0\x80", "~/picked/file.txt\xC0\x80"},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    char out[FILE_PATH_MAX];
    int length = File_SavePath(out, name.c_str());
    if (c.expected == nullptr) {
      EXPECT_EQ(-1, length) << c.name;
      EXPECT_STREQ("", out) << c.name;
      continue;
    }
    std::string expected = c.expected;
    if (expected[0] == '~') expected = prefix_ + expected.substr(1);
    EXPECT_EQ(expected, out) << c.name;
    EXPECT_EQ(static_cast<int>(expected.size()), length) << c.name;
  }
  EXPECT_FALSE(AllowedPaths_MatchPrefix(AllowedPaths, "/steam/cloud/../../etc/passwd"));
  // The backslash is turned into a slash before the prefix is compared.
  EXPECT_TRUE(AllowedPaths_MatchPrefix(AllowedPaths, "/steam/cloud\\Slot1.SAV"));
}

TEST_F(LoadSave, NothingIsMappedWithoutASaveArea) {
  AllowedPaths_Add(&AllowedPaths, "/picked/", true);
  for (bool allowAll : {false, true}) {
    File_SetAllowAll(allowAll);
    // There are two ways to have no save area: no HOME with a name set, and a HOME with an empty
    // name. Both must refuse every save path, even with an allow-list entry or with everything
    // allowed.
    for (const char* home : {"", "set"}) {
      if (home[0] == 0) {
        unsetenv("HOME");
        SaveArea_SetGameName("fennet_test");
      } else {
        setenv("HOME", (root_ / "home").c_str(), 1);
        SaveArea_SetGameName("");
      }
      std::string outside = (root_ / "outside.txt").string();
      for (const char* name : {outside.c_str(), "slot.sav", "assets/x.txt", "/picked/x"}) {
        char out[FILE_PATH_MAX];
        EXPECT_EQ(-1, File_SavePath(out, name)) << name << allowAll << home;
        EXPECT_STREQ("", out) << name;
      }
      // The path is absolute and lies in a folder the test can write to, so a write that fell back
      // to the bare name would succeed and leave the file.
      EXPECT_FALSE(File_WriteSave(outside.c_str(), "x", 1));
      EXPECT_FALSE(std::filesystem::exists(outside));
      char bundle[FILE_PATH_MAX];
      // The bundle does not depend on the save area and goes on mapping.
      EXPECT_EQ(static_cast<int>(strlen("assets/x.txt")), File_BundlePath(bundle, "x.txt"));
    }
  }
}

// A special file is refused at once: a FIFO without a writer would block an
// open for reading for ever. Each read runs in a child process that an alarm
// ends, so a read that waits shows as a killed child, not a stuck test.
TEST_F(LoadSave, SpecialFilesAreRefusedWithoutWaiting) {
  std::string fifo = (BundleDir() / "pipe.ini").string();
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  std::filesystem::create_directories(BundleDir() / "folder.ini");
  const struct {
    std::string path;
    bool bundleName;  // read through the bundle mapping by its short name
  } cases[] = {{fifo, false}, {"pipe.ini", true}, {(BundleDir() / "folder.ini").string(), false}, {"/dev/zero", false}};
  // The FIFO is read both by full path and through the bundle mapping, so both ways in have to
  // check the file type. "/dev/zero" would not wait but would never come to an end.
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      // The child's standard output goes into the pipe, so that the parent can look for the
      // message that names the refusal.
      dup2(fds[1], 1);
      alarm(10);
      // Starts at a wrong value to show that a failed read sets the size to 0 itself.
      size_t size = 99;
      char* data = c.bundleName ? File_ReadBundle(c.path.c_str(), &size) : File_ReadWhole(c.path.c_str(), &size);
      // _exit does not flush stdio, so without this the message would be lost in the buffer. _exit
      // is used because a plain exit would run the test program's own exit handlers in the child.
      fflush(stdout);
      _exit(data == nullptr && size == 0 ? 0 : 1);
    }
    // The parent has to close its copy of the write end, or the read loop would never see the end
    // of the pipe. Reading to the end before waitpid also keeps the child from blocking on a full
    // pipe.
    close(fds[1]);
    std::string printed;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // The alarm's signal kills the child, which then did not exit by itself, so a read that waited
    // fails here and not at the exit code.
    ASSERT_TRUE(WIFEXITED(status)) << c.path << " was still waiting when the alarm came";
    EXPECT_EQ(0, WEXITSTATUS(status)) << c.path;
    EXPECT_NE(std::string::npos, printed.find("is not a regular file: not read\n")) << c.path << ": " << printed;
  }
}

// One thread renames the game (a new pass) while another reads the prefix:
// every text read is one whole prefix, never a mix of two.
TEST_F(LoadSave, SavePrefixIsNeverTornByARename) {
  const std::string home = (root_ / "home").string();
  // The two prefixes differ greatly in length and content, so a text made of parts of both equals
  // neither.
  const std::string a = home + "/.config/a//";
  const std::string b = home + "/.config/" + std::string(300, 'b') + "//";
  std::atomic<bool> done{false};
  testing::internal::CaptureStdout();
  std::thread renamer([&] {
    for (int n = 0; n < 10000; ++n) {
      SaveArea_SetGameName(n % 2 == 0 ? "a" : std::string(300, 'b').c_str());
      GetSavePrePend();
    }
    done = true;
  });
  int torn = 0;
  int reads = 0;
  std::string first;
  // Reads go on until the renamer is done and at least 1000 were made, so a renamer that finishes
  // early still leaves something to judge.
  while (!done || reads < 1000) {
    std::string seen = GetSavePrePend();
    ++reads;
    // An empty text and the fixture's own prefix, seen before the first rename, are whole values
    // too. Every other text is counted, but only the first is kept for the message.
    if (!seen.empty() && seen != a && seen != b && seen != prefix_ && ++torn == 1) first = seen;
  }
  renamer.join();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(0, torn) << "of " << reads << " reads, the first: " << first;
}

TEST_F(LoadSave, WriteThenReadBackByteForByte) {
  // The length is given because the data holds a zero byte, at which a plain C string would end.
  // The 17 bytes include the literal's closing zero.
  std::string data("bin\0ary\r\n\xff\x01 data", 17);
  ASSERT_TRUE(File_WriteSave("Slots/Deep/Game1.SAV", data.data(), data.size()));
  EXPECT_EQ(data, ReadBytes(SaveDir() / "slots" / "deep" / "game1.sav"));
  EXPECT_TRUE(File_ExistsSave("slots/deep/GAME1.sav"));
  // File_Exists finds a file in either area, while the two narrower checks look only in their own.
  EXPECT_TRUE(File_Exists("slots/deep/game1.sav"));
  EXPECT_FALSE(File_ExistsBundle("slots/deep/game1.sav"));

  size_t size = 0;
  char* back = File_ReadSave("SLOTS\\deep\\game1.sav", &size);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(data.size(), size);
  EXPECT_EQ(data, std::string(back, size));
  // One zero byte follows the data and is not counted in the size, so text can be used as a C
  // string. The buffer belongs to the caller, who gives it back with MemFree.
  EXPECT_EQ(0, back[size]);
  MemFree(back);

  // Replacing keeps no temporary file beside it.
  ASSERT_TRUE(File_WriteSave("slots/deep/game1.sav", "new", 3));
  EXPECT_EQ("new", ReadBytes(SaveDir() / "slots" / "deep" / "game1.sav"));
  EXPECT_EQ(1, CountEntries(SaveDir() / "slots" / "deep"));

  // An empty file gives a buffer and size 0, which keeps it apart from a failed read, where the
  // pointer is null.
  ASSERT_TRUE(File_WriteSave("empty.txt", "", 0));
  back = File_ReadSave("empty.txt", &size);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(0u, size);
  EXPECT_EQ(0, back[0]);
  MemFree(back);
}

// A name up to the longest a folder takes is written whole, and its
// temporary file (cut short beside it) is gone afterwards; a UTF-8 name is
// never cut inside a character.
TEST_F(LoadSave, NamesUpToTheLongestAFolderTakesAreWritten) {
  // 125 characters of two bytes each make 250 bytes. In the last name the leading 'x' moves every
  // character by one byte, so a cut at a fixed length that falls between characters in one name
  // falls inside a character in the other.
  std::string twoByte;
  for (int i = 0; i < 125; ++i) twoByte += "\xc3\xa9";
  const std::string names[] = {std::string(200, 'a'), std::string(250, 'b'), std::string(255, 'c'), twoByte,
                               std::string(1, 'x') + twoByte.substr(0, 252)};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    ASSERT_TRUE(File_WriteSave(name.c_str(), "data", 4));
    EXPECT_EQ("data", ReadBytes(SaveDir() / name));
    // The second write replaces an existing file, the first made a new one; neither may leave its
    // temporary file behind.
    ASSERT_TRUE(File_WriteSave(name.c_str(), "again", 5));
    EXPECT_EQ("again", ReadBytes(SaveDir() / name));
    EXPECT_EQ(1, CountEntries(SaveDir()));
    std::filesystem::remove(SaveDir() / name);
  }
}

// Each failure gives null and size 0, whether the file is missing, is a folder or has a name that
// climbs out, so callers need only one check.
TEST_F(LoadSave, ReadsOfMissingFilesAndFoldersGiveNull) {
  size_t size = 123;
  EXPECT_EQ(nullptr, File_ReadSave("nothing.txt", &size));
  EXPECT_EQ(0u, size);
  EXPECT_EQ(nullptr, File_ReadWhole(SaveDir().c_str(), &size));
  EXPECT_EQ(nullptr, File_ReadSave("../../escape", &size));
  EXPECT_FALSE(File_Exists("nothing.txt"));
}

TEST_F(LoadSave, BundleReads) {
  // The file is stored under a lower-case name because the mapping lowers whatever is asked for;
  // on a case-sensitive disk a bundle file with capitals would not be found.
  WriteBytes(BundleDir() / "levels" / "one.txt", "bundle bytes");
  size_t size = 0;
  char* data = File_ReadBundle("Levels/ONE.txt", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ("bundle bytes", std::string(data, size));
  MemFree(data);
  EXPECT_TRUE(File_ExistsBundle("assets/levels/one.txt"));
  EXPECT_TRUE(File_Exists("levels/one.txt"));
  EXPECT_FALSE(File_ExistsSave("levels/one.txt"));
  // The name is refused as soon as it climbs out of the bundle, even though the rest of it names
  // the bundle's folders again.
  EXPECT_FALSE(File_ExistsBundle("../game/assets/levels/one.txt"));
}

TEST_F(LoadSave, EscapingWriteIsRefusedAndWritesNothing) {
  // The save folder lies two levels below the home folder, so if followed, both names would end at
  // "escaped.txt" in the home folder: in the second, "a/.." cancels out and two climbs remain.
  EXPECT_FALSE(File_WriteSave("../../escaped.txt", "x", 1));
  EXPECT_FALSE(File_WriteSave("a/../../../escaped.txt", "x", 1));
  EXPECT_FALSE(std::filesystem::exists(root_ / "home" / "escaped.txt"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "home" / ".config" / "escaped.txt"));
}

TEST_F(LoadSave, UnwritableSaveFailsAndKeepsOldFile) {
  ASSERT_TRUE(File_WriteSave("blocker", "i am a file", 11));
  // A folder is needed where a file stands.
  EXPECT_FALSE(File_WriteSave("blocker/child.txt", "x", 1));
  EXPECT_EQ("i am a file", ReadBytes(SaveDir() / "blocker"));
  // A folder stands where the file should go.
  std::filesystem::create_directories(SaveDir() / "folder.txt");
  EXPECT_FALSE(File_WriteSave("folder.txt", "x", 1));
  EXPECT_TRUE(std::filesystem::is_directory(SaveDir() / "folder.txt"));
  // The blocker and the folder are the two entries; a third would be a temporary file left by a
  // failed write.
  EXPECT_EQ(2, CountEntries(SaveDir()));
  // _WriteFile takes a finished path and makes no missing folders, unlike File_WriteSave, which
  // made "slots/deep" for its file.
  EXPECT_FALSE(_WriteFile((root_ / "no" / "such" / "dir" / "f").c_str(), "x", 1));
}

TEST_F(LoadSave, TruncatedWriteFailsAndKeepsOldFile) {
  // The old file of 1000 bytes fits under the limit of 4096 set below, and the new one of 100000
  // does not, so only the second write is stopped.
  std::string old(1000, 'o');
  ASSERT_TRUE(File_WriteSave("progress.sav", old.data(), old.size()));

  // A file-size limit makes the write stop part way, as a full disk would.
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the code
  // under test can handle.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  // Only the soft limit is lowered, since a process without privileges could not raise the hard
  // limit again.
  limited.rlim_cur = 4096;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
  std::string fresh(100000, 'n');
  bool wrote = File_WriteSave("progress.sav", fresh.data(), fresh.size());
  bool wroteRaw = _WriteFile((SaveDir() / "progress.sav").c_str(), fresh.data(), fresh.size());
  // The limit is lifted before any result is checked, so that the test program's own output is not
  // cut by it.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(wrote);
  EXPECT_FALSE(wroteRaw);
  EXPECT_EQ(old, ReadBytes(SaveDir() / "progress.sav"));
  EXPECT_EQ(1, CountEntries(SaveDir()));  // the temporary file is gone
}

TEST_F(LoadSave, WriteFileKeepsPermissionsOfReplacedFile) {
  std::filesystem::path target = root_ / "plain.cfg";
  WriteBytes(target, "old");
  // 0640 is set explicitly because a write that puts a new file in place of the old one would
  // otherwise bring in the new file's own mode.
  std::filesystem::permissions(target, std::filesystem::perms(0640));
  ASSERT_TRUE(_WriteFile(target.c_str(), "newer", 5));
  EXPECT_EQ("newer", ReadBytes(target));
  EXPECT_EQ(std::filesystem::perms(0640),
            std::filesystem::status(target).permissions() & std::filesystem::perms::mask);
}

TEST_F(LoadSave, MakeParentDirs) {
  std::string path = (root_ / "x" / "y" / "z" / "file.txt").string();
  // Makes each folder up to the last slash but not the file itself. A name without a slash needs
  // no folder and counts as success.
  EXPECT_TRUE(File_MakeParentDirs(path.c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "x" / "y" / "z"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "x" / "y" / "z" / "file.txt"));
  EXPECT_TRUE(File_MakeParentDirs("file-without-folder"));
}

}  // namespace
