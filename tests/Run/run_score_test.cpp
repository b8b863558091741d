// The high-score table and its file "hiscore.dat" in a temporary save area.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "IO/save_area_fixture.h"
#include "Run/Run_Score.h"

namespace {

std::string Le32(uint32_t v) {
  std::string s;
  for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>(v >> (8 * k)));
  return s;
}

std::string Record(const std::string& name, int32_t score) {
  std::string pad((4 - name.size() % 4) % 4, '\xF0');
  return Le32(static_cast<uint32_t>(name.size())) + name + pad + Le32(static_cast<uint32_t>(score));
}

// A whole file: the mark, its length, the records given (no more than ten).
std::string File(const std::vector<std::string>& records) {
  std::string body;
  for (const std::string& r : records) body += r;
  return "HISC" + Le32(static_cast<uint32_t>(8 + body.size())) + body;
}

class HighScoreTest : public SaveAreaTest {
 protected:
  void SetUp() override {
    SaveAreaTest::SetUp();
    HighScore_SetStrings(nullptr, "<nobody>", nullptr);
    HighScore_Init();
    HighScore_SetDirty(false);
  }
  std::filesystem::path Path() const { return SaveDir() / "hiscore.dat"; }
};

TEST_F(HighScoreTest, AddingOrdersAndMarksChangedOnlyWhenEntered) {
  HighScore_Add("first", 100);
  EXPECT_EQ(100, HighScore_GetValue(1));
  EXPECT_STREQ("first", HighScore_GetName(1));
  EXPECT_STREQ("<nobody>", HighScore_GetName(10));
  EXPECT_TRUE(HighScore_Dirty());

  HighScore_Add("second", 50);
  HighScore_Add("third", 50);  // equal scores go after the ones there
  EXPECT_STREQ("second", HighScore_GetName(2));
  EXPECT_STREQ("third", HighScore_GetName(3));

  for (int k = 0; k < 7; ++k) HighScore_Add("filler", 10);
  HighScore_SetDirty(false);
  HighScore_Add("late", 10);  // beats nothing: not entered
  EXPECT_FALSE(HighScore_Dirty());
  EXPECT_STREQ("filler", HighScore_GetName(10));
}

TEST_F(HighScoreTest, FileIsByteExact) {
  HighScore_Add("abcde", 300);  // 5 bytes: 3 padding bytes
  HighScore_Add("abcd", 200);   // 4 bytes: none
  HighScore_Add(nullptr, 100);  // no name: length 0, score 0
  HighScore_Add("", 50);        // an empty name: length 0, its score (it was written as 0)
  ASSERT_TRUE(HighScore_Save());
  EXPECT_FALSE(HighScore_Dirty());
  std::vector<std::string> records = {Record("abcde", 300), Record("abcd", 200), Record("", 0), Record("", 50)};
  for (int k = 0; k < 6; ++k) records.push_back(Record("<nobody>", 0));
  EXPECT_EQ(File(records), ReadBytes(Path()));
  EXPECT_EQ(std::string("abcde\xF0\xF0\xF0", 8), File(records).substr(12, 8));
}

TEST_F(HighScoreTest, SaveThenLoadRestoresTheTable) {
  HighScore_Add("ann", 70);
  HighScore_Add("bob", 90);
  ASSERT_TRUE(HighScore_Save());
  HighScore_Init();
  HighScore_Load();
  EXPECT_STREQ("bob", HighScore_GetName(1));
  EXPECT_EQ(90, HighScore_GetValue(1));
  EXPECT_STREQ("ann", HighScore_GetName(2));
  EXPECT_EQ(70, HighScore_GetValue(2));
  EXPECT_FALSE(HighScore_Dirty());
}

// What a save writes comes back from the load as it was and is written again
// the same: an empty name keeps its score, a name past 256 bytes is read
// whole and the places below it are read too.
TEST_F(HighScoreTest, EmptyAndLongNamesReadBackAsSaved) {
  const std::string longName(300, 'n');
  HighScore_Add("bob", 100);
  HighScore_Add(longName.c_str(), 80);
  HighScore_Add("", 50);
  ASSERT_TRUE(HighScore_Save());
  const std::string saved = ReadBytes(Path());
  HighScore_Init();
  HighScore_Load();
  EXPECT_EQ(100, HighScore_GetValue(1));
  EXPECT_EQ(longName, HighScore_GetName(2));
  EXPECT_EQ(80, HighScore_GetValue(2));
  EXPECT_STREQ("", HighScore_GetName(3));
  EXPECT_EQ(50, HighScore_GetValue(3));
  EXPECT_STREQ("<nobody>", HighScore_GetName(4));
  HighScore_SetDirty(true);
  ASSERT_TRUE(HighScore_Save());
  EXPECT_EQ(saved, ReadBytes(Path()));
}

TEST_F(HighScoreTest, NothingWrittenWhenUnchanged) {
  EXPECT_TRUE(HighScore_Save());
  EXPECT_FALSE(std::filesystem::exists(Path()));
}

TEST_F(HighScoreTest, ClearIsSaved) {
  WriteBytes(Path(), File({Record("kept", 5)}));
  HighScore_Load();
  ASSERT_STREQ("kept", HighScore_GetName(1));
  HighScore_Clear();
  EXPECT_TRUE(HighScore_Dirty());
  ASSERT_TRUE(HighScore_Save());
  HighScore_Load();
  EXPECT_STREQ("<nobody>", HighScore_GetName(1));
  EXPECT_EQ(0, HighScore_GetValue(1));
}

TEST_F(HighScoreTest, FailedWriteKeepsTheScoresForTheNextSave) {
  // A folder where the file belongs: the replacement cannot take its place.
  std::filesystem::create_directories(Path() / "blocker");
  HighScore_Add("kept", 42);
  EXPECT_FALSE(HighScore_Save());
  EXPECT_TRUE(HighScore_Dirty());
  EXPECT_EQ(42, HighScore_GetValue(1));
  EXPECT_EQ(1, CountEntries(SaveDir()));  // no temporary file left behind
  std::filesystem::remove_all(Path());
  EXPECT_TRUE(HighScore_Save());
  HighScore_Init();
  HighScore_Load();
  EXPECT_STREQ("kept", HighScore_GetName(1));
}

TEST_F(HighScoreTest, DamagedFiles) {
  const std::string two = File({Record("one", 9), Record("two", 8)});
  struct Case {
    const char* what;
    std::string bytes;
    const char* first;  // name at place 1 afterwards
    const char* second;
  };
  std::string longName = File({Record("one", 9), Le32(300) + std::string(260, 'x') + Le32(1)});
  std::string negative = File({Record("one", 9), Le32(0xFFFFFFFFu) + Le32(1)});
  std::string cut = two.substr(0, two.size() - 2);
  cut.replace(4, 4, Le32(static_cast<uint32_t>(cut.size())));
  const Case cases[] = {
      {"a good file", two, "one", "two"},
      {"wrong mark", "HISK" + two.substr(4), "<nobody>", "<nobody>"},
      {"length beyond the end", two.substr(0, 4) + Le32(static_cast<uint32_t>(two.size() + 1)) + two.substr(8),
       "<nobody>", "<nobody>"},
      {"shorter than the header", "HIS", "<nobody>", "<nobody>"},
      {"name length past the end", longName, "one", "<nobody>"},
      {"negative name length", negative, "one", "<nobody>"},
      {"last record cut short", cut, "one", "<nobody>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HighScore_Init();
    WriteBytes(Path(), c.bytes);
    HighScore_Load();
    EXPECT_STREQ(c.first, HighScore_GetName(1));
    EXPECT_STREQ(c.second, HighScore_GetName(2));
  }
}

}  // namespace
