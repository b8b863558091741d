// The main of every test program. Before any test runs, HOME points at a
// fresh folder of the program's own, removed when the program ends: a save
// area, a high-score file or a shader cache that a test (or a runner it
// starts) writes lands there, never in the user's home folder. CTest runs
// each test as a program of its own, so no test sees another's files.
//
// A death test's child starts this program again; it keeps the home folder
// it inherits, which its parent removes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

// The X server's authority file is found through HOME when XAUTHORITY is
// unset (a desktop session); the tests still reach the user's display.
void KeepDisplayAuthority() {
  const char* home = getenv("HOME");
  if (getenv("XAUTHORITY") != nullptr || home == nullptr) return;
  std::string authority = std::string(home) + "/.Xauthority";
  if (access(authority.c_str(), R_OK) == 0) setenv("XAUTHORITY", authority.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  bool own = true;
  for (int i = 1; i < argc; ++i)
    if (strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) own = false;
  std::string folder;
  if (own) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/zq-home-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      perror(("no temporary home folder " + pattern).c_str());
      return 1;
    }
    folder = pattern;
    KeepDisplayAuthority();
    setenv("HOME", folder.c_str(), 1);
    // Libraries that keep files by the XDG folders (Mesa's shader cache,
    // fontconfig) then use the same folder.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) unsetenv(name);
  }
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  if (own) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  return result;
}
