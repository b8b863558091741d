// The Linux operating-system layer: URL opener, version, machine identity, language.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Support/Linux/OS.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a temporary directory of its own as HOME and puts the environment back
// afterwards. Save records a variable before it is changed, and TearDown replays the records in
// order, so a variable saved a second time after a change would end up with the changed value.
class OSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/os_test_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
    Save("HOME");
    Save("PATH");
    Save("LC_ALL");
    Save("LC_MESSAGES");
    Save("LANG");
    setenv("HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    // The opener outlives the test, and a script set by it lies in the directory removed below.
    OS_SetURLOpener(nullptr);
    for (auto& [name, value] : saved_) {
      // A variable that was unset must be unset again: setting it to an empty text would leave it
      // present in the environment.
      if (value.first) setenv(name.c_str(), value.second.c_str(), 1);
      else unsetenv(name.c_str());
    }
    fs::remove_all(dir_);
  }
  void Save(const char* name) {
    // The value is copied into a string, because a later setenv may invalidate the pointer that
    // getenv returned.
    const char* value = getenv(name);
    saved_.emplace_back(name, std::make_pair(value != nullptr, value != nullptr ? value : ""));
  }
  std::string Script(const std::string& name, const std::string& body) {
    std::string path = dir_ + "/" + name;
    // The stream is a temporary that closes at the end of the statement. The script is then
    // complete and no longer open for writing, which Linux requires before it lets a file be
    // executed.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
    return path;
  }
  // A file that is missing or cannot be read gives an empty text, which the machine identity test
  // uses to try the next path.
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
  // Each entry is a name, whether the variable was set, and its value.
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

TEST_F(OSTest, OpenURLHandsTheURLAsOneArgumentWithoutAShell) {
  std::string out = dir_ + "/args";
  // The script prints its argument count and first argument to a side file and then renames it.
  // The rename makes the output appear complete in one step, so the wait below cannot read half a
  // file.
  OS_SetURLOpener(Script("opener", "printf '%s|' \"$#\" \"$1\" > \"" + out + ".part\"; mv \"" + out + ".part\" \"" +
                                        out + "\"\n").c_str());
  // A shell would split this at the space and the semicolon and run the substitutions. Passed as
  // one argument it arrives unchanged, with the count 1 in front of it.
  const char* url = "http://example.invalid/a b;touch \"$HOME/pwned\" $(touch x)&c=`id`";
  ASSERT_TRUE(OS_OpenURL(url));
  // The opener runs on its own after OS_OpenURL returns, so the test polls for up to 500 x 10 ms =
  // 5 seconds.
  for (int i = 0; i < 500 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(std::string("1|") + url + "|", ReadAll(out));
  EXPECT_FALSE(fs::exists(dir_ + "/pwned"));
}

TEST_F(OSTest, OpenURLLeavesNoZombies) {
  OS_SetURLOpener("/bin/true");
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(OS_OpenURL("http://example.invalid/"));
  // Every child of this process has been reaped: none is left to wait for.
  errno = 0;
  // waitpid would give 0 for a child still running and a process id for a zombie. Only -1 with
  // ECHILD means that no child is left.
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
  EXPECT_EQ(ECHILD, errno);
}

TEST_F(OSTest, OpenURLWithAMissingOpenerReturnsAndLeavesNoZombie) {
  OS_SetURLOpener((dir_ + "/no-such-opener").c_str());
  // A true result does not mean that the opener ran: a missing program gives true, and so does a
  // null URL.
  EXPECT_TRUE(OS_OpenURL("http://example.invalid/"));
  EXPECT_TRUE(OS_OpenURL(nullptr));
  errno = 0;
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
  EXPECT_EQ(ECHILD, errno);
}

TEST_F(OSTest, VersionSkipsTheLabelOfTheLastLine) {
  struct Case {
    const char* printed;
    double version;
  };
  // In the two-line output only the last line counts. A line without a label is read as it stands,
  // and text that is no number gives 0.
  const Case cases[] = {
      {"Release:\t20.04\n", 20.04},
      {"No LSB modules are available.\nRelease:\t22.10\n", 22.10},
      {"12\n", 12.0},
      {"Release:\tn/a\n", 0.0},
  };
  for (const Case& c : cases) {
    // The text becomes the shell printf's format inside single quotes, so an entry of the table
    // must hold neither a percent sign nor a single quote.
    Script("lsb_release", std::string("printf '") + c.printed + "'\n");
    // The test's directory comes first, so its lsb_release hides an installed one, while the
    // system's tools stay reachable.
    setenv("PATH", (dir_ + ":/usr/bin:/bin").c_str(), 1);
    EXPECT_DOUBLE_EQ(c.version, OS_GetVersion()) << c.printed;
  }
  // The shell starts, but the command is nowhere on the path.
  setenv("PATH", "/nonexistent", 1);
  // A command that cannot be found gives -1, which keeps it apart from the 0 of an unreadable
  // version.
  EXPECT_DOUBLE_EQ(-1.0, OS_GetVersion());
}

TEST_F(OSTest, MachineIdIsAStableKeyedHashNeverTheIdItself) {
  const std::string id = "0123456789abcdef0123456789abcdef\n";
  // The hash is 40 characters long, and the last byte is for the terminator.
  char first[41], again[41], other[41];
  OS_HashMachineId(id.data(), id.size(), first);
  OS_HashMachineId(id.data(), id.size(), again);
  // Only the last digit before the newline differs, and the length is the same.
  OS_HashMachineId("0123456789abcdef0123456789abcdee\n", id.size(), other);
  EXPECT_STREQ(first, again);
  EXPECT_STRNE(first, other);
  EXPECT_EQ(40u, std::strlen(first));
  EXPECT_EQ(std::string::npos, std::string(first).find("0123456789abcdef"));

  char* machine = OS_GetMachineId();
  char* machineAgain = OS_GetMachineId();
  EXPECT_STREQ(machine, machineAgain);
  std::string text = ReadAll("/etc/machine-id");
  if (text.empty()) text = ReadAll("/var/lib/dbus/machine-id");
  if (text.empty()) {
    EXPECT_STREQ("NOT YET SUPPORTED", machine);
  } else {
    char expected[41];
    // At most 256 bytes of the file enter the hash, so the expected value has to be cut at the
    // same length to match.
    OS_HashMachineId(text.data(), std::min<size_t>(text.size(), 256), expected);
    EXPECT_STREQ(expected, machine);
    EXPECT_EQ(std::string::npos, std::string(machine).find(text.substr(0, 8)));
  }
  // Each call returns a malloc block of its own that the caller frees.
  free(machine);
  free(machineAgain);
}

// The language is the first two characters of the name that
// setlocale(LC_ALL, "") gives the environment's locale on this machine; a
// locale that is not installed (no name) leaves the previous answer. The
// process's own locale stays as it was.
TEST_F(OSTest, LanguageIsWhatSetlocaleNamesAndLeavesTheProcessLocale) {
  // Each environment sets one variable (or none) over an environment without
  // locale variables.
  const std::pair<const char*, const char*> environments[] = {
      {nullptr, nullptr},         {"LANG", "xx_YY.UTF-8"},        {"LANG", "POSIX"},    {"LC_ALL", "C.UTF-8"},
      {"LC_MESSAGES", "xx_YY.UTF-8"}, {"LC_CTYPE", "C.UTF-8"}, {"LC_ALL", ""},
  };
  std::vector<std::string> variables = {"LANG"};
  // The names are copied out first, because the loop below changes the environment that environ
  // points into.
  for (char** e = environ; *e != nullptr; ++e)
    if (strncmp(*e, "LC_", 3) == 0) variables.emplace_back(*e, strcspn(*e, "="));
  for (const std::string& name : variables) Save(name.c_str());
  // The text that setlocale returns may be overwritten by the next call, so it is kept as a
  // string.
  const std::string allBefore = setlocale(LC_ALL, nullptr);
  // The answer before any change is what a first environment without a usable locale would have to
  // keep.
  std::string expected = OS_GetLanguage();
  for (const auto& [variable, value] : environments) {
    for (const std::string& name : variables) unsetenv(name.c_str());
    if (variable != nullptr) setenv(variable, value, 1);
    // No name (a locale that is not installed) keeps the previous answer.
    if (const char* named = setlocale(LC_ALL, "")) expected = std::string(named).substr(0, 2);
    // The process's locale is put back before OS_GetLanguage runs, so the function has to consult
    // the environment itself.
    setlocale(LC_ALL, allBefore.c_str());
    EXPECT_EQ(expected, OS_GetLanguage()) << (variable != nullptr ? variable : "(none)");
    if (variable == nullptr) {
      // Without locale variables setlocale names the locale "C", which has just one character to
      // give.
      EXPECT_EQ("C", expected);
    }
    EXPECT_EQ(allBefore, setlocale(LC_ALL, nullptr));
  }
}

TEST_F(OSTest, RegionAndPlayerName) {
  EXPECT_STREQ("us", OS_GetRegion());
  EXPECT_STREQ("player", OS_GetPlayerName());
}

}  // namespace

namespace {

// The callback gets back the list pointer given to OS_FindFiles and copies each name into that
// vector.
void Collect(void* list, const char* name) { static_cast<std::vector<std::string>*>(list)->emplace_back(name); }

}  // namespace

TEST_F(OSTest, FindFilesListsTheSaveAreaFirstEachSortedAndConvertsNamesFromLANGsCharset) {
  fs::create_directories(dir_ + "/save");
  fs::create_directories(dir_ + "/bundle");
  // b.txt is created before a.txt, so the expected order comes from sorting and not from creation.
  for (const char* name : {"b.txt", "a.txt"}) std::ofstream(dir_ + "/save/" + name) << "x";
  // The accented name is stored as Latin-1 bytes, 0xE9 for each accented letter. Converted to
  // UTF-8, each of them becomes the two bytes 0xC3 0xA9.
  for (const char* name : {"c.txt", "a.txt", "\xE9t\xE9.txt"}) std::ofstream(dir_ + "/bundle/" + name) << "x";
  const std::string save = dir_ + "/save/*.txt", bundle = dir_ + "/bundle/*.txt";

  const struct {
    const char* lang;  // null: unset
    const char* accented;
  } kCases[] = {
      {nullptr, "\xE9t\xE9.txt"},                       // UTF-8: handed on as it is
      {"POSIX", "\xE9t\xE9.txt"},                       // no '.': UTF-8 as well
      {"de_DE.ISO-8859-1", "\xC3\xA9t\xC3\xA9.txt"},    // Latin-1 converted
      {"de_DE.ISO-8859-1@euro", "\xC3\xA9t\xC3\xA9.txt"},
      {"xx_XX.NO-SUCH-SET", "\xE9t\xE9.txt"},           // unknown set: unconverted
  };
  for (const auto& c : kCases) {
    if (c.lang != nullptr) setenv("LANG", c.lang, 1);
    else unsetenv("LANG");
    std::vector<std::string> names;
    OS_FindFiles(Collect, &names, save.c_str(), bundle.c_str());
    // a.txt appears twice because a name found in both areas is not merged. The accented name
    // comes last, as its first byte sorts after the ASCII letters.
    const std::vector<std::string> expected = {"a.txt", "b.txt", "a.txt", "c.txt", c.accented};
    EXPECT_EQ(expected, names) << (c.lang != nullptr ? c.lang : "unset");
  }

  std::vector<std::string> names;
  // A null pattern is skipped, and a directory that does not exist yields no names.
  OS_FindFiles(Collect, &names, nullptr, (dir_ + "/none/*").c_str());
  EXPECT_TRUE(names.empty());
}
