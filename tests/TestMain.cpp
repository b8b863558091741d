// The main of every test program. Before any test runs, HOME points at a
// fresh folder of the program's own, removed when the program ends: a save
// area, a high-score file or a shader cache that a test (or a runner it
// starts) writes lands there, never in the user's home folder; the XDG
// folders are set inside it too. CTest runs each test as a program of its
// own, so no test sees another's files.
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

// Libraries that keep files by the XDG folders (fontconfig, OpenAL Soft's
// settings) are pointed inside the home folder by name. Leaving a variable
// unset is not enough: with XDG_CACHE_HOME unset, Mesa takes its shader cache
// folder from the account's password entry, not from HOME, and so wrote into
// the user's real home. Mesa's own variables win over XDG_CACHE_HOME, so they
// point at the same place (Mesa reads the older MESA_GLSL_CACHE_DIR only
// when MESA_SHADER_CACHE_DIR is unset). Processes the tests start inherit
// all of these.
void KeepFilesInHome(const std::string& home) {
  const struct {
    const char* name;
    const char* below;
  } folders[] = {
      {"XDG_CONFIG_HOME", "/.config"},
      {"XDG_CACHE_HOME", "/.cache"},
      {"XDG_DATA_HOME", "/.local/share"},
      {"XDG_STATE_HOME", "/.local/state"},
      {"MESA_SHADER_CACHE_DIR", "/.cache"},
  };
  for (const auto& f : folders) setenv(f.name, (home + f.below).c_str(), 1);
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
    KeepFilesInHome(folder);
  }
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  if (own) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  return result;
}
