// The runner started on a tool-made game whose room creation code opens files
// that a local process planted in the save area as hard links to files
// outside it: the text read, the legacy append and the font are refused with
// a message, and the outside files keep their bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "Linux/RunnerProcess.h"

namespace {

namespace fs = std::filesystem;
using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class SaveAreaProcessTest : public runnerprocess::RunnerProcessTest {};

TEST_F(SaveAreaProcessTest, HardLinksPlantedInTheSaveAreaAreRefused) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/save_area_links.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  const fs::path area = folder_ / "home" / ".config" / "SaveAreaLinks";
  fs::create_directories(area);
  std::ofstream(folder_ / "secret.txt", std::ios::binary) << "outside text";
  std::ofstream(folder_ / "secret.ttf", std::ios::binary) << "outside font";
  ASSERT_EQ(0, link((folder_ / "secret.txt").c_str(), (area / "linked.txt").c_str()));
  ASSERT_EQ(0, link((folder_ / "secret.ttf").c_str(), (area / "linked.ttf").c_str()));

  RunResult r = Run({"-headless", "-noerrors"});
  const char* expected[] = {"linked.txt has other hard links: not read\n", "\n-1\n",
                            "linked.txt has other hard links: not written\n",
                            "linked.ttf has other hard links: not read\n", "\nroom done\n"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  EXPECT_EQ("outside text", ReadFile((folder_ / "secret.txt").c_str()));
  EXPECT_EQ("outside font", ReadFile((folder_ / "secret.ttf").c_str()));
  EXPECT_EQ(std::string::npos, r.output.find("outside text")) << r.output;
}

// Relative folders are made from their first component on: a relative path
// named with the sandbox off, and the save area under a relative HOME (both
// against the runner's folder, where it runs).
TEST_F(SaveAreaProcessTest, RelativeFoldersAreMadeFromTheirFirstComponent) {
  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/directory_create_relative.unx").c_str()));
  RunResult r = Run({"-headless", "-noerrors"});
  EXPECT_NE(std::string::npos, r.output.find("\n1\n1\n1\n")) << r.output;
  EXPECT_TRUE(fs::is_directory(folder_ / "a" / "b" / "c"));

  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/save_relative_home.unx").c_str()));
  home_ = "relhome";
  r = Run({"-headless", "-noerrors"});
  EXPECT_EQ(std::string::npos, r.output.find("cannot make the folders")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\n1\n")) << r.output;
  EXPECT_EQ("x", ReadFile((folder_ / "relhome" / ".config" / "SaveRelativeHome" / "s.txt").c_str()));
}

// A file search lists what lies in the save area whatever the home folder's
// name holds (".." or a wildcard character of the search), and never a match
// that a wildcard led out of it: "outside.txt" beside the save area.
TEST_F(SaveAreaProcessTest, FileSearchFindsTheSaveAreaUnderAnyHome) {
  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/file_find_home.unx").c_str()));
  fs::create_directories(folder_ / "sub");
  for (const char* home : {"sub/../dotted", "brackets[1]", "plain"}) {
    SCOPED_TRACE(home);
    home_ = (folder_ / home).string();
    fs::create_directories(folder_ / home / ".config");
    std::ofstream(folder_ / home / ".config" / "outside.txt") << "x";
    RunResult r = Run({"-headless", "-noerrors"});
    EXPECT_NE(std::string::npos, r.output.find("\nf1=probe.txt\nf2=\ng1=probe.txt\ng2=\n")) << r.output;
  }
}

}  // namespace
