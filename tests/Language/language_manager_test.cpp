#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Language/Language_Manager.h"
#include "Platform/MemoryManager.h"

namespace {

// A small data file: texts first (offset 0 stays unused), then a LANG chunk.
class LangImage {
 public:
  LangImage() { bytes_.push_back(0); }
  uint32_t Text(const std::string& text) {
    uint32_t at = uint32_t(bytes_.size());
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    return at;
  }
  // Appends the chunk and returns its offset.
  uint32_t Chunk(const std::vector<uint32_t>& words) {
    chunk_ = uint32_t(bytes_.size());
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(w >> (8 * i)));
    length_ = uint32_t(words.size() * 4);
    bytes_.push_back(0);  // the NUL that follows a loaded image
    return chunk_;
  }
  bool Load(uint32_t length, char* error) {
    return Language_Load(bytes_.data() + chunk_, length, bytes_.data(), uint32_t(bytes_.size() - 1), error, 256);
  }
  bool Load(char* error) { return Load(length_, error); }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t chunk_ = 0, length_ = 0;
};

std::string Owned(char* text) {
  std::string s = text ? text : "(null)";
  MemFree(text);
  return s;
}

class LanguageTest : public ::testing::Test {
 protected:
  void TearDown() override { Language_Free(); }
  // Languages (en, ""), (en, US), (de, DE) with two entries; the second
  // entry of English has no text.
  void LoadThree() {
    uint32_t en = image_.Text("en"), us = image_.Text("US"), de = image_.Text("de"), deRegion = image_.Text("DE");
    uint32_t empty = image_.Text("");
    uint32_t hello = image_.Text("hello"), bye = image_.Text("bye");
    uint32_t howdy = image_.Text("howdy"), hallo = image_.Text("hallo"), tschuess = image_.Text("tschuess");
    image_.Chunk({0, 3, 2, hello, bye, en, empty, hello, 0, en, us, howdy, bye, de, deRegion, hallo, tschuess});
    char error[256] = "";
    ASSERT_TRUE(image_.Load(error)) << error;
  }
  std::string Current() {
    char *name = nullptr, *region = nullptr;
    Language_GetCurrent(&name, &region);
    return Owned(name) + "/" + Owned(region);
  }
  LangImage image_;
};

TEST_F(LanguageTest, LoadsTablesAndStartsWithTheFirstLanguage) {
  LoadThree();
  EXPECT_EQ(Language_Count(), 3);
  EXPECT_EQ(Language_EntryCount(), 2);
  EXPECT_EQ(Language_CurrentIndex(), 0);
  EXPECT_STREQ(Language_EntryName(1), "bye");
  EXPECT_STREQ(Language_Text(0), "hello");
  EXPECT_EQ(Language_Text(1), nullptr);  // an offset of 0 is no text
  EXPECT_EQ(Language_Text(2), nullptr);
  EXPECT_EQ(Language_Text(-1), nullptr);
  EXPECT_EQ(Current(), "en/");
}

TEST_F(LanguageTest, Selection) {
  LoadThree();
  struct Case {
    const char* name;
    const char* region;
    int32_t expected;
  } cases[] = {
      {"en", "US", 1},       // name and region
      {"en", "GB", 0},       // the one with an empty region
      {"de", "AT", 2},       // the first with the name
      {"fr", "FR", 0},       // no such name: language 0
      {"de", "DE", 2},
  };
  for (const auto& c : cases) {
    Language_Select("en", "US");  // start away from the expected one where possible
    Language_Select(c.name, c.region);
    EXPECT_EQ(Language_CurrentIndex(), c.expected) << c.name << "/" << c.region;
  }
  Language_Select("de", "DE");
  EXPECT_STREQ(Language_Text(1), "tschuess");
  EXPECT_EQ(Current(), "de/DE");
  Language_Select(nullptr, "DE");  // null arguments change nothing
  Language_Select("en", nullptr);
  EXPECT_EQ(Language_CurrentIndex(), 2);
}

TEST_F(LanguageTest, EmptyAndDamagedChunks) {
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    int lengthCut;  // bytes taken off the chunk's length
    bool ok;
  } cases[] = {
      {"no languages", {0, 0, 1, 0}, 0, true},
      {"no entries", {0, 2, 0, 0, 0, 0, 0}, 0, true},
      {"negative count", {0, 0x80000000u, 1, 0}, 0, true},
      {"shorter than its head", {0, 1, 1}, 4, false},
      {"shorter than its counts", {0, 1, 1, 0, 0, 0, 0}, 4, false},
      {"text outside the file", {0, 1, 1, 0, 0x7FFFFFFFu, 0, 0}, 0, false},
      // The size these counts need passes 2^64 and wraps to 4 in 64 bits.
      {"counts whose size passes 64 bits", {0, 0x7FFFFFFFu, 0x7FFFFFFEu, 0, 0, 0, 0}, 0, false},
  };
  for (const auto& c : cases) {
    LangImage image;
    image.Chunk(c.words);
    char error[256] = "";
    EXPECT_EQ(image.Load(uint32_t(c.words.size() * 4 - size_t(c.lengthCut)), error), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_NE(std::string(error).find("Chunk LANG"), std::string::npos) << c.what;
    }
    EXPECT_EQ(Language_CurrentIndex(), -1) << c.what;
    EXPECT_EQ(Language_Count(), 0) << c.what;
    char *name = reinterpret_cast<char*>(1), *region = reinterpret_cast<char*>(1);
    Language_GetCurrent(&name, &region);
    EXPECT_EQ(name, nullptr) << c.what;
    EXPECT_EQ(region, nullptr) << c.what;
    Language_Select("en", "US");  // nothing loaded: nothing to select
    EXPECT_EQ(Language_CurrentIndex(), -1) << c.what;
  }
}

}  // namespace
