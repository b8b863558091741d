// The paths that Workshop items bring in: install folders before they reach
// the allow-list, and download destinations before they are joined to the
// save area. Both refuse "..", normalise separators and "." components.
#include <gtest/gtest.h>

#include <string>

#include "Steam/Steam_UGC.h"

namespace {

// Runs tables of input paths through the two normalisers and checks both the return value and the
// text written; a null expected text stands for a refusal. The two differ on a leading slash:
// install folders need one, while destinations lose it and become relative.
struct PathCase {
  const char* input;
  const char* expected;  // null: refused
};

// Runs a normaliser over a table of cases.
template <size_t N>
void Check(bool (*normalise)(const char*, char*, size_t), const PathCase (&cases)[N]) {
  for (const PathCase& c : cases) {
    // The marker text shows up in the comparison if a normaliser reports success without writing
    // its result.
    char out[1024] = "untouched";
    bool ok = normalise(c.input, out, sizeof(out));
    const char* shown = c.input != nullptr ? c.input : "(null)";
    EXPECT_EQ(c.expected != nullptr, ok) << shown;
    if (c.expected != nullptr && ok) {
      EXPECT_STREQ(c.expected, out) << shown;
    }
  }
}

TEST(SteamUgcPaths, InstallFoldersAreNormalisedAbsolutePathsWithoutClimbing) {
  // 1,101 characters do not fit the 1,024-byte output, and the path is refused, not cut to a
  // shorter folder.
  const std::string tooLong = "/" + std::string(1100, 'a');
  const PathCase cases[] = {
      {"/home/u/ws/content/480/123", "/home/u/ws/content/480/123"},
      {"/home/u//ws/./123/", "/home/u/ws/123"},
      {"\\data\\ws\\1", "/data/ws/1"},
      {"/a/..b/c..", "/a/..b/c.."},
      {"/home/u/ws/../../etc", nullptr},
      {"/home/u/ws/..", nullptr},
      {"/home/u/ws\\..\\x", nullptr},
      {"ws/123", nullptr},
      {"./ws", nullptr},
      {"/", nullptr},
      {"//.//", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
      {tooLong.c_str(), nullptr},
  };
  // Only a component that is exactly ".." is refused, so "..b" and "c.." pass.
  Check(SteamUGC_NormaliseFolder, cases);
}

TEST(SteamUgcPaths, DownloadDestinationsStayInsideTheSaveArea) {
  const PathCase cases[] = {
      {"mods/a.bin", "mods/a.bin"},
      {"/abs/a.bin", "abs/a.bin"},
      {"a\\b.bin", "a/b.bin"},
      {"./a//b/./c.bin", "a/b/c.bin"},
      {"...", "..."},
      {"../x.bin", nullptr},
      {"a/../../x.bin", nullptr},
      {"a/..", nullptr},
      {"a\\..\\b", nullptr},
      {"", nullptr},
      {"/", nullptr},
      {nullptr, nullptr},
  };
  Check(SteamUGC_NormaliseDestination, cases);
}

TEST(SteamUgcPaths, UpdateStatusNames) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "Invalid"},
      {1, "PreparingConfig"},
      {2, "PreparingContent"},
      {3, "UploadingContent"},
      {4, "UploadingPreviewFile"},
      {5, "CommittingChanges"},
      {6, "unknown"},
      {7, "unknown"},
      {-1, "unknown"},
  };
  // Values outside 0 to 5, negative ones included, must give a printable name because the
  // library's number is passed on unchecked.
  for (const auto& [status, name] : cases) EXPECT_STREQ(name, SteamUGC_UpdateStatusName(status)) << status;
}

}  // namespace
