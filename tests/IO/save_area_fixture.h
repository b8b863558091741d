// A temporary home and bundle for file tests: HOME points at <tmp>/home, the
// game is "fennet_test", and the working directory is <tmp>/game, whose
// "assets/" folder is the bundle. Everything is removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "IO/LoadSave.h"

class SaveAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zq_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "game" / "assets");
    const char* home = getenv("HOME");
    hadHome_ = home != nullptr;
    oldHome_ = hadHome_ ? home : "";
    oldCwd_ = std::filesystem::current_path();
    setenv("HOME", (root_ / "home").c_str(), 1);
    std::filesystem::current_path(root_ / "game");
    SaveArea_SetGameName("fennet_test");
    File_SetWorkingDirectory("assets/");
    File_SetAllowAll(false);
    prefix_ = (root_ / "home").string() + "/.config/fennet_test//";
    GetSavePrePend();  // makes the save folder
  }

  void TearDown() override {
    AllowedPaths_Clear(&AllowedPaths);
    File_SetAllowAll(false);
    std::filesystem::current_path(oldCwd_);
    if (hadHome_)
      setenv("HOME", oldHome_.c_str(), 1);
    else
      unsetenv("HOME");
    SaveArea_SetGameName("fennet_test");
    std::filesystem::remove_all(root_);
  }

  // The real folder of the save area (the prefix ends in "//").
  std::filesystem::path SaveDir() const { return root_ / "home" / ".config" / "fennet_test"; }
  std::filesystem::path BundleDir() const { return root_ / "game" / "assets"; }

  static std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }

  // Names in a folder, for checking that no temporary file is left behind.
  static int CountEntries(const std::filesystem::path& dir) {
    int n = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir)) {
      (void)entry;
      ++n;
    }
    return n;
  }

  std::filesystem::path root_;
  std::filesystem::path oldCwd_;
  std::string oldHome_;
  bool hadHome_ = false;
  std::string prefix_;
};
