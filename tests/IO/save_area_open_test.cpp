// Opening files in the save area while another local process works against
// it: a folder swapped for a link to the outside in a loop while the file
// layer writes, reads and makes folders there, and hard links planted in the
// area that name outside files. Nothing outside is read, written, truncated
// or made.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "IO/LoadSave.h"
#include "IO/LoadSaveFOpen.h"
#include "IO/save_area_fixture.h"
#include "Platform/MemoryManager.h"

namespace {

namespace fs = std::filesystem;

class SaveAreaOpen : public SaveAreaTest {
 protected:
  void SetUp() override {
    SaveAreaTest::SetUp();
    outside_ = root_ / "outside";
    WriteBytes(outside_ / "secret.txt", "outside");
  }
  // What the outside folder holds, name and bytes, folders included.
  std::vector<std::string> Outside() const {
    std::vector<std::string> seen;
    for (const auto& entry : fs::recursive_directory_iterator(outside_))
      seen.push_back(entry.path().lexically_relative(outside_).string() + "=" +
                     (entry.is_directory() ? std::string("/") : ReadBytes(entry.path())));
    return seen;
  }
  // The bytes the file layer reads at `path`; "-" when it reads nothing.
  static std::string ReadThrough(const std::string& path) {
    size_t size = 0;
    char* data = File_ReadWhole(path.c_str(), &size);
    if (data == nullptr) return "-";
    std::string text(data, size);
    MemFree(data);
    return text;
  }
  // A thread that swaps the folder `d` for a link to the outside folder and
  // back `swaps` times, each an atomic exchange with the link `aside`, so `d`
  // always exists (a folder made at `d` in between cannot stop the swaps);
  // then sets `done`. False in `*swapped` when an exchange failed.
  std::thread SwapForALink(const fs::path& d, const fs::path& aside, int swaps, std::atomic<bool>* done,
                           std::atomic<bool>* swapped) const {
    fs::create_directory_symlink(outside_, aside);
    return std::thread([=, this] {
      bool ok = true;
      for (int i = 0; i < 2 * swaps && ok; ++i)
        ok = renameat2(AT_FDCWD, d.c_str(), AT_FDCWD, aside.c_str(), RENAME_EXCHANGE) == 0;
      *swapped = ok;
      *done = true;
    });
  }
  fs::path outside_;
};

// Another thread swaps the save area's folder "d" for a link to the outside
// and back, a bounded number of times, while this one writes, appends,
// truncates, reads and makes folders in "d" by paths mapped while it was a
// folder: a check by name and an open by name would be raced here.
TEST_F(SaveAreaOpen, AFolderSwappedForALinkNeverLeadsOutside) {
  constexpr int kSwaps = 5000;
  constexpr int kMaxRounds = 1000000;
  const fs::path d = SaveDir() / "d", aside = SaveDir() / "aside";
  WriteBytes(d / "secret.txt", "inside");
  const std::string folder = prefix_ + "d/";
  const std::string secret = folder + "secret.txt", written = folder + "w.txt", log = folder + "log.txt";
  const std::string made = folder + "sub/made.txt";

  bool readOutside = false;
  const std::vector<std::function<void()>> operations = {
      [&] { _WriteFile(written.c_str(), "w", 1); },
      [&] { File_WriteSave("d/saved.txt", "s", 1); },
      [&] { File_MakeParentDirs(made.c_str()); },
      [&] { readOutside = readOutside || ReadThrough(secret) == "outside"; },
      [&] {
        size_t size = 0;
        char* data = File_ReadSave("d/secret.txt", &size);
        readOutside = readOutside || (data != nullptr && std::string(data, size) == "outside");
        MemFree(data);
      },
      [&] {
        if (FILE* f = File_OpenStream(log.c_str(), "a")) {
          fputs("a", f);
          fclose(f);
        }
      },
      [&] {
        const int fd = File_Open(secret.c_str(), O_WRONLY | O_TRUNC);
        if (fd >= 0) close(fd);
      },
  };

  std::atomic<bool> done{false}, swapped{false};
  std::thread swapper = SwapForALink(d, aside, kSwaps, &done, &swapped);
  testing::internal::CaptureStdout();  // every refused link is reported
  int rounds = 0;
  for (; !done && rounds < kMaxRounds; ++rounds) operations[rounds % operations.size()]();
  swapper.join();
  const std::string printed = testing::internal::GetCapturedStdout();

  EXPECT_TRUE(swapped);
  EXPECT_FALSE(readOutside);
  EXPECT_EQ(std::vector<std::string>{"secret.txt=outside"}, Outside()) << rounds << " rounds";
  // The folder itself is back and the layer still works in it.
  EXPECT_TRUE(_WriteFile(written.c_str(), "end", 3));
  EXPECT_EQ("end", ReadBytes(d / "w.txt"));
  if (printed.find("not followed") == std::string::npos) GTEST_LOG_(INFO) << "no open met the link in this run";
}

// A folder removed with all it holds while another thread swaps the folder
// above it for a link to an outside folder that holds a folder of the same
// name: only the save area's own folder ever goes.
TEST_F(SaveAreaOpen, AFolderRemovedWhileItsParentIsSwappedStaysInside) {
  constexpr int kSwaps = 3000;
  constexpr int kMaxRounds = 1000000;
  const fs::path d = SaveDir() / "d", aside = SaveDir() / "aside";
  WriteBytes(outside_ / "tree" / "keep.txt", "keep");
  const std::string tree = prefix_ + "d/tree", inner = prefix_ + "d/tree/inner";
  fs::create_directories(d);

  std::atomic<bool> done{false}, swapped{false};
  std::thread swapper = SwapForALink(d, aside, kSwaps, &done, &swapped);
  testing::internal::CaptureStdout();
  int removed = 0, rounds = 0;
  for (; !done && rounds < kMaxRounds; ++rounds) {
    File_MakeFolders(inner.c_str());
    removed += File_RemoveFolder(tree.c_str()) ? 1 : 0;
  }
  swapper.join();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(swapped);

  std::vector<std::string> seen = Outside();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ((std::vector<std::string>{"secret.txt=outside", "tree/keep.txt=keep", "tree=/"}), seen)
      << rounds << " rounds, " << removed << " removed";
  ASSERT_TRUE(File_MakeFolders(inner.c_str()));
  WriteBytes(d / "tree" / "inner" / "f.txt", "f");
  EXPECT_TRUE(File_RemoveFolder(tree.c_str()));
  EXPECT_FALSE(fs::exists(d / "tree"));
  EXPECT_FALSE(File_RemoveFolder(prefix_.c_str()));  // never the area itself
  EXPECT_TRUE(fs::is_directory(SaveDir()));
}

// A hard link planted in the save area names an outside file: every way the
// file layer opens it is refused with a message, and the file stays as it was.
TEST_F(SaveAreaOpen, AFileWithOtherHardLinksIsRefused) {
  ASSERT_EQ(0, link((outside_ / "secret.txt").c_str(), (SaveDir() / "linked.txt").c_str()));
  const std::string path = prefix_ + "linked.txt";
  struct Case {
    const char* what;
    std::function<bool()> refused;
    const char* message;
  };
  const Case cases[] = {
      {"File_ReadSave", [] { return File_ReadSave("linked.txt", nullptr) == nullptr; }, "other hard links: not read"},
      {"File_ReadWhole", [&] { return ReadThrough(path) == "-"; }, "other hard links: not read"},
      {"File_OpenStream r", [&] { return File_OpenStream(path.c_str(), "r") == nullptr; }, "not read"},
      {"File_OpenStream a", [&] { return File_OpenStream(path.c_str(), "a") == nullptr; }, "not written"},
      {"File_Open with O_TRUNC",
       [&] { return File_Open(path.c_str(), O_WRONLY | O_TRUNC) < 0 && errno == EMLINK; }, "not written"},
      {"BufferedFile_Open a+", [] { return BufferedFile_Open("linked.txt", "a+", true) == nullptr; }, "not read"},
      {"BufferedFile_Open rt", [] { return BufferedFile_Open("linked.txt", "rt") == nullptr; }, "not read"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    const bool refused = c.refused();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(refused) << c.what;
    EXPECT_NE(std::string::npos, printed.find(path + " has other hard links: ")) << c.what << ": " << printed;
    EXPECT_NE(std::string::npos, printed.find(c.message)) << c.what << ": " << printed;
    EXPECT_EQ(std::vector<std::string>{"secret.txt=outside"}, Outside()) << c.what;
  }
  // A file with one name is opened as before.
  WriteBytes(SaveDir() / "single.txt", "one");
  EXPECT_EQ("one", ReadThrough(prefix_ + "single.txt"));
}

// A link anywhere below the save area's folder is not followed, even one that
// stays inside; the area's own folder may be reached through links.
TEST_F(SaveAreaOpen, LinksBelowTheAreaAreNotFollowed) {
  WriteBytes(SaveDir() / "keep" / "kept.txt", "kept");
  fs::create_directory_symlink(SaveDir() / "keep", SaveDir() / "inner");
  fs::create_symlink(SaveDir() / "keep" / "kept.txt", SaveDir() / "file.txt");
  for (const char* name : {"inner/kept.txt", "file.txt"}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ("-", ReadThrough(prefix_ + name)) << name;
    EXPECT_EQ(nullptr, File_OpenStream((prefix_ + name).c_str(), "w")) << name;
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, printed.find("a link in the save area is not followed")) << printed;
  }
  EXPECT_FALSE(File_MakeFolders((prefix_ + "inner/deeper").c_str()));
  EXPECT_FALSE(fs::exists(SaveDir() / "keep" / "deeper"));
  EXPECT_EQ("kept", ReadBytes(SaveDir() / "keep" / "kept.txt"));
  // Folders are made one by one below the area's folder.
  EXPECT_TRUE(File_MakeFolders((prefix_ + "a/b/c").c_str()));
  EXPECT_TRUE(fs::is_directory(SaveDir() / "a" / "b" / "c"));
}

}  // namespace
