// Texture groups read from a TGIN chunk in a file image: versions, the
// skeleton sprites' atlas pages appended to a group's textures, the texture
// remap that touches only the file's numbers, the lookups, and the texture
// debug messages of a real page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Graphics/Graphics_TextureGroups.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

namespace {

// Builds a file image in memory. Names, lists and group records are appended first and return
// their offsets from the start of the image; Load then appends the chunk that refers to the groups
// and hands both to the loader.
class TginImage {
 public:
  // Eight leading bytes keep every name, list and record away from offset 0.
  TginImage() : bytes_(8, 0) {}
  // The text keeps its terminator and is padded to a multiple of four, so the words after it stay
  // aligned: "Level" takes 6 bytes and fills 8.
  uint32_t Text(const char* text) {
    uint32_t at = Size();
    bytes_.insert(bytes_.end(), text, text + strlen(text) + 1);
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    return at;
  }
  void Word(uint32_t w) {
    uint8_t b[4];
    memcpy(b, &w, 4);
    bytes_.insert(bytes_.end(), b, b + 4);
  }
  uint32_t List(const std::vector<int32_t>& ids) {
    uint32_t at = Size();
    Word(static_cast<uint32_t>(ids.size()));
    for (int32_t id : ids) Word(static_cast<uint32_t>(id));
    return at;
  }
  // The name and lists are written before the record because the record holds their offsets.
  // Callers pass five lists: textures first, sprites second, skeleton sprites third and tilesets
  // fifth.
  uint32_t Group(const char* name, const std::vector<std::vector<int32_t>>& lists) {
    uint32_t n = Text(name);
    std::vector<uint32_t> at;
    for (const auto& l : lists) at.push_back(List(l));
    uint32_t record = Size();
    Word(n);
    for (uint32_t a : at) Word(a);
    return record;
  }
  // The chunk is the version, the group count and one offset a group. A claimed value other than
  // UINT32_MAX replaces the true count, which lets a test promise groups that are not there.
  bool Load(uint32_t version, const std::vector<uint32_t>& groups, uint32_t claimed = UINT32_MAX) {
    chunk_ = Size();
    Word(version);
    Word(claimed != UINT32_MAX ? claimed : static_cast<uint32_t>(groups.size()));
    for (uint32_t g : groups) Word(g);
    // The addresses are taken after the last append, since growing the vector can move its bytes.
    return TextureGroups_Load(bytes_.data() + chunk_, Size() - chunk_, bytes_.data(), Size());
  }
  uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t chunk_ = 0;
};

// Skeleton sprites 7 and 9 have three atlas pages each: 70.. and 90...
int AtlasPages(int32_t sprite, int32_t* pages, int max) {
  if (sprite != 7 && sprite != 9) return 0;
  // Writes at most max pages but still returns the full number: sprite 7 with max 2 gets 70 and 71
  // and the answer 3.
  for (int k = 0; k < 3 && k < max; ++k) pages[k] = sprite * 10 + k;
  return 3;
}

class TextureGroupsTest : public ::testing::Test {
 protected:
  // The hook must be in place before a load, because the atlas pages are appended to the textures
  // there.
  void SetUp() override { TextureGroup_SkeletonAtlasPages = AtlasPages; }
  void TearDown() override {
    TextureGroups_Free();
    TextureGroup_SkeletonAtlasPages = nullptr;
  }
};

TEST_F(TextureGroupsTest, AtlasPagesFollowTheFileTexturesAndOnlyThoseAreRemapped) {
  TginImage image;
  const uint32_t g0 = image.Group("Default", {{0, 1}, {3, 4}, {7, 9}, {}, {2}});
  const uint32_t g1 = image.Group("Level", {{2}, {}, {}, {5}, {}});
  ASSERT_TRUE(image.Load(1, {g0, g1}));
  ASSERT_EQ(TextureGroup_Count(), 2);
  const TextureGroup* g = TextureGroup_Find("Default");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->spriteCount, 2);
  EXPECT_EQ(g->skeletonCount, 2);
  EXPECT_EQ(g->tilesetCount, 1);
  // Two textures from the file plus three atlas pages for each of two skeleton sprites make 2 + 2
  // * 3 = 8.
  ASSERT_EQ(g->textureCount, 8);
  EXPECT_EQ(std::vector<int32_t>(g->textures, g->textures + 8), (std::vector<int32_t>{0, 1, 70, 71, 72, 90, 91, 92}));

  // Texture 0 became page 10, 1 page 11, 2 page 12; numbers past the table stay.
  const int32_t pages[] = {10, 11, 12};
  TextureGroups_RemapTextures(pages, 3);
  EXPECT_EQ(std::vector<int32_t>(g->textures, g->textures + 8),
            (std::vector<int32_t>{10, 11, 70, 71, 72, 90, 91, 92}));
  EXPECT_EQ(TextureGroup_Find("Level")->textures[0], 12);
  EXPECT_EQ(TextureGroup_FindByTexture(91), g);
  EXPECT_EQ(TextureGroup_FindByTexture(12), TextureGroup_Find("Level"));
  // The 5 stands in the fourth list of "Level", not among its textures, so no group is found for
  // it.
  EXPECT_EQ(TextureGroup_FindByTexture(5), nullptr);
  // Names are matched with regard to case, and a null name finds nothing.
  EXPECT_EQ(TextureGroup_Find("level"), nullptr);
  EXPECT_EQ(TextureGroup_Find(nullptr), nullptr);
}

TEST_F(TextureGroupsTest, BadChunksFail) {
  struct Case {
    const char* what;
    uint32_t version;
    bool withGroup;
    uint32_t claimed;
    bool ok;
  };
  // A count of 50 with no offsets behind it must fail, while a count of zero is a valid chunk.
  const Case cases[] = {
      {"version 0", 0, true, UINT32_MAX, true},
      {"version 2", 2, true, UINT32_MAX, false},
      {"count past the chunk", 1, false, 50, false},
      {"no groups", 1, false, UINT32_MAX, true},
  };
  for (const Case& c : cases) {
    TginImage image;
    std::vector<uint32_t> groups;
    if (c.withGroup) groups.push_back(image.Group("G", {{1}, {}, {}, {}, {}}));
    EXPECT_EQ(image.Load(c.version, groups, c.claimed), c.ok) << c.what;
    // Nothing is freed between cases, so the failing second case also shows that a failed load
    // leaves no groups from the load before it.
    EXPECT_EQ(TextureGroup_Count(), c.ok ? static_cast<int>(groups.size()) : 0) << c.what;
  }
  // A group record or list outside the file.
  TginImage image;
  EXPECT_FALSE(image.Load(1, {0xFFFFFF00u}));
  TginImage huge;
  const uint32_t list = huge.List({1, 2});
  // The record is written by hand here. The argument runs first, so the name is in the image
  // before the word that holds its offset.
  huge.Word(huge.Text("X"));
  // The first list offset points 0x100000 bytes past the real list, far outside this small image.
  for (int k = 0; k < 5; ++k) huge.Word(k == 0 ? list + 0x100000 : 0);
  // The record is six words, one name and five lists, so it starts 24 bytes before the end. The
  // size is read before Load appends the chunk.
  EXPECT_FALSE(huge.Load(1, {huge.Size() - 24}));
}

// The texture debug messages through a real page's release and upload.
class TextureGroupLogTest : public GLTest {
 protected:
  void TearDown() override {
    TextureGroups_Free();
    // Logging is turned off here as well, because a failed ASSERT can leave the loop before its
    // own reset.
    TextureGroup_LogEnabled = 0;
    GLTest::TearDown();
  }
};

TEST_F(TextureGroupLogTest, ReleaseAndUploadNameTheGroupOfThePage) {
  const int grouped = Texture_Create(4, 2), lone = Texture_Create(8, 8);
  ASSERT_GE(grouped, 0);
  ASSERT_GE(lone, 0);
  TginImage image;
  ASSERT_TRUE(image.Load(1, {image.Group("Hud", {{grouped}, {}, {}, {}, {}})}));
  struct Case {
    int level, page;
    std::string expected;
  };
  // Level 1 reports pages that belong to a group and is silent about the lone page; level 2
  // reports that one too, with None as its group.
  const Case cases[] = {
      {1, grouped,
       "Texture flushed - Group: \"Hud\", Texture ID: " + std::to_string(grouped) + ", Width: 4, Height 2\n" +
           "Texture unpacked - Group: \"Hud\", Texture ID: " + std::to_string(grouped) + ", Width: 4, Height 2\n"},
      {1, lone, ""},
      {2, lone,
       "Texture flushed - Group: None, Texture ID: " + std::to_string(lone) + ", Width: 8, Height 8\n" +
           "Texture unpacked - Group: None, Texture ID: " + std::to_string(lone) + ", Width: 8, Height 8\n"},
  };
  for (const Case& c : cases) {
    CGLTexture* t = Texture_GetGLTexture(c.page);
    ASSERT_NE(t, nullptr);
    t->Prefetch();  // resident before the case starts
    TextureGroup_LogEnabled = c.level;
    testing::internal::CaptureStdout();
    // Unload gives the "flushed" line and the Prefetch after it the "unpacked" line, in the order
    // the expected text has them.
    t->Unload();
    t->Prefetch();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << c.level << " " << c.page;
    TextureGroup_LogEnabled = 0;
  }
  Texture_Free(grouped);
  Texture_Free(lone);
}

}  // namespace
