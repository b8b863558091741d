// Skeleton sprites: records of both versions with their page textures made on
// the real GL back end (reuse of the last texture, extra textures unused,
// freed with the sprite), atlas texture ids, paths split into name and
// folder, files read from the bundle and the save area, the name lists, the
// lengths of a record bounded by the data, and features the rig refuses.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Animation/Rig_Data.h"
#include "Animation/Skeleton_Main.h"
#include "Animation/Skeleton_Sprite.h"
#include "Animation/SkeletonFixtures.h"
#include "Function/Function_Data_Structures.h"
#include "Graphics/Graphics_Texture.h"
#include "IO/LoadSave.h"
#include "Support/Support_Data_Structures.h"

namespace {

using namespace skeleton_fixtures;

// Common ground for the tests that build sprites from records in memory. GLTest supplies the GL
// context, so that pages become real textures whose ids can be checked with Texture_Exists.
// SkeletonFilesTest builds on the same set-up and adds folders on disk.
class SkeletonSpriteTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // A skip raised in the base class's SetUp only returns from that function, so it has to be
    // asked for here before anything that relies on the context runs.
    if (IsSkipped()) return;
    Animation_RegisterServices();
  }
  // googletest makes a new fixture object for each test, so each one starts with its own 8 x 8
  // image. Records may state other sizes for it, which lets a test tell a size taken from the
  // record from the size of the image.
  std::vector<uint8_t> png_ = TwoColourPNG(8, 8, 0x0000FF, 0x00FF00);
};

TEST_F(SkeletonSpriteTest, VersionOneRecordMakesItsPageFromTheRecordTexture) {
  CSkeletonSprite s;
  const std::string json = kHeroJson, atlas = kHeroAtlas;
  std::vector<uint8_t> area = Record1(json, atlas, png_);
  // The three lengths divide the area into JSON, atlas text and image, while area.size() is the
  // limit they are held against. 32 x 16 differs on purpose from the 8 x 8 image, so the page
  // sizes below can only match if the arguments were used.
  ASSERT_TRUE(s.LoadFromRecord1(area.data(), area.size(), uint32_t(json.size()), uint32_t(atlas.size()),
                                uint32_t(png_.size()), 32, 16))
      << Skeleton_ErrorText();
  ASSERT_TRUE(s.IsValid());
  EXPECT_EQ(1, s.GetNumAtlasTextures());
  const int32_t id = s.GetAtlasTextureID(0);
  EXPECT_TRUE(Texture_Exists(id));
  // The record's width and height stand for the page's.
  EXPECT_EQ(32, s.atlas->pages[0]->width);
  EXPECT_EQ(16, s.atlas->pages[0]->height);
  // The hero's bones are root, body and arm.
  EXPECT_EQ(3, int(s.data->bones.size()));
  EXPECT_EQ("default", s.data->defaultSkin->name);
}

// Two textures for three pages: the third page is made from the second
// texture's data too (a texture of its own, so each page frees its own).
// Three textures for one page: only the first is made.
TEST_F(SkeletonSpriteTest, VersionTwoRecordsHandTexturesToPagesInOrder) {
  const std::string json = kThreePageJson, atlas = kThreePageAtlas;
  const std::vector<uint8_t> other = TwoColourPNG(8, 8, 0xFF0000, 0xFF0000);
  {
    CSkeletonSprite s;
    // The entries state different sizes, 8 x 8 and 16 x 4, although both images are 8 x 8. A
    // page's size therefore shows which entry it was made from: 16 wide on pages 1 and 2 means the
    // second entry served both.
    std::vector<uint8_t> area = Record2(json, atlas, {{8, 8, png_}, {16, 4, other}});
    ASSERT_TRUE(s.LoadFromRecord2(area.data(), area.size(), uint32_t(json.size()), uint32_t(atlas.size()), 2))
        << Skeleton_ErrorText();
    ASSERT_EQ(3, s.GetNumAtlasTextures());
    const int32_t first = s.GetAtlasTextureID(0), second = s.GetAtlasTextureID(1);
    EXPECT_NE(first, second);
    const int32_t third = s.GetAtlasTextureID(2);
    // Equal sizes alone would also fit one texture shared by both pages; the differing ids rule
    // that out, and with it a double free when the sprite goes.
    EXPECT_NE(second, third);
    EXPECT_TRUE(Texture_Exists(third));
    EXPECT_EQ(16, s.atlas->pages[1]->width);
    EXPECT_EQ(16, s.atlas->pages[2]->width);
    EXPECT_EQ(4, s.atlas->pages[2]->height);
    // Index 0, below 0 and at the page count all give the first page's id.
    EXPECT_EQ(first, s.GetAtlasTextureID(-3));
    EXPECT_EQ(first, s.GetAtlasTextureID(3));
  }
  const std::string onePage = "one.png\nsize: 8, 8\na\n  xy: 0, 0\n  size: 8, 8\n";
  const std::string oneJson = R"({"bones": [{"name": "root"}]})";
  // Counts the textures that exist at this moment by walking the whole table, since ids given out
  // earlier may no longer be in use. Comparing two counts shows how many textures a load made
  // without knowing their ids.
  auto live = [] {
    int n = 0;
    for (int i = 0; i < Texture_Count(); ++i) n += Texture_Exists(i) ? 1 : 0;
    return n;
  };
  // Taken after the inner block has closed, so the first sprite's three pages are already released
  // and cannot disturb the difference.
  const int before = live();
  CSkeletonSprite s;
  std::vector<uint8_t> area = Record2(oneJson, onePage, {{8, 8, png_}, {8, 8, other}, {8, 8, other}});
  ASSERT_TRUE(s.LoadFromRecord2(area.data(), area.size(), uint32_t(oneJson.size()), uint32_t(onePage.size()), 3));
  EXPECT_EQ(1, s.GetNumAtlasTextures());
  // Three entries for one page must add exactly one texture; before + 3 would mean the unused
  // entries had been made as well and belonged to no page.
  EXPECT_EQ(before + 1, live());
}

TEST_F(SkeletonSpriteTest, DestroyingASpriteFreesItsPagesAndHandBuiltAtlasesFreeNone) {
  const std::string json = kThreePageJson, atlas = kThreePageAtlas;
  std::vector<uint8_t> area = Record2(json, atlas, {{8, 8, png_}, {8, 8, png_}, {8, 8, png_}});
  // Held by pointer so that the test decides when the destructor runs and can look at the textures
  // on both sides of it.
  auto* s = new CSkeletonSprite();
  ASSERT_TRUE(s->LoadFromRecord2(area.data(), area.size(), uint32_t(json.size()), uint32_t(atlas.size()), 3));
  // Copied out now, because the sprite can no longer be asked for its ids once it is deleted.
  const int32_t ids[3] = {s->GetAtlasTextureID(0), s->GetAtlasTextureID(1), s->GetAtlasTextureID(2)};
  for (int32_t id : ids) EXPECT_TRUE(Texture_Exists(id));
  // An atlas built by hand over the first page is disposed without freeing it.
  delete RigAtlas::CreateSingle("page", ids[0], Texture_Serial(ids[0]), 8, 8, "region", 8, 8, 0, 0, 1, 1);
  // The sprite still draws from this page, so deleting the second atlas over the same texture must
  // leave it alive.
  EXPECT_TRUE(Texture_Exists(ids[0]));
  delete s;
  for (int32_t id : ids) EXPECT_FALSE(Texture_Exists(id)) << id;
}

TEST_F(SkeletonSpriteTest, WithoutAnAtlasTheIdsAreMinusOneAndTheCountZero) {
  CSkeletonSprite s;
  EXPECT_FALSE(s.IsValid());
  EXPECT_EQ(0, s.GetNumAtlasTextures());
  // -1 is the answer when there is no atlas at all. With an atlas, an index out of range falls
  // back to the first page instead, as the version two test shows.
  EXPECT_EQ(-1, s.GetAtlasTextureID(0));
}

// Lengths read from the record are checked against the data that holds it.
TEST_F(SkeletonSpriteTest, RecordLengthsPastTheDataAreRefused) {
  const std::string json = kHeroJson, atlas = kHeroAtlas;
  std::vector<uint8_t> one = Record1(json, atlas, png_);
  std::vector<uint8_t> two = Record2(json, atlas, {{8, 8, png_}});
  // The field "available" is the size the loader is told, apart from the buffer's real size. The
  // field "third" depends on the version: the byte length of the texture in version one, the
  // number of texture entries in version two. The values close to the top of 32 bits would wrap
  // round to small numbers if an offset were added, or an entry size multiplied, in 32-bit
  // arithmetic. With two.size() - 1 an intact record is announced one byte short, so its last
  // entry no longer fits.
  struct Case {
    const char* what;
    bool version2;
    size_t available;
    uint32_t jsonLength, atlasLength, third;
  } cases[] = {
      {"texture past the end", false, one.size(), uint32_t(json.size()), uint32_t(atlas.size()),
       uint32_t(png_.size() + 1)},
      {"JSON length past the end", false, one.size(), 0xFFFFFFF0u, uint32_t(atlas.size()), 0},
      {"atlas length past the end", true, two.size(), uint32_t(json.size()), 0x7FFFFFFFu, 1},
      {"texture count past the end", true, two.size(), uint32_t(json.size()), uint32_t(atlas.size()), 2},
      {"huge texture count", true, two.size(), uint32_t(json.size()), uint32_t(atlas.size()), 0xFFFFFFFFu},
      {"entry length past the end", true, two.size() - 1, uint32_t(json.size()), uint32_t(atlas.size()), 1},
  };
  for (const Case& c : cases) {
    CSkeletonSprite s;
    const bool ok = c.version2
                        ? s.LoadFromRecord2(two.data(), c.available, c.jsonLength, c.atlasLength, c.third)
                        : s.LoadFromRecord1(one.data(), c.available, c.jsonLength, c.atlasLength, c.third, 8, 8);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_FALSE(s.IsValid()) << c.what;
    // Asks for the reason too, so that a case cannot pass because the load failed over something
    // else, such as bad JSON.
    EXPECT_NE(std::string::npos, std::string(Skeleton_ErrorText()).find("past the end")) << c.what;
  }
}

TEST_F(SkeletonSpriteTest, PathsSplitIntoNameAndFolder) {
  struct Case {
    const char* path;
    const char* name;
    const char* directory;
  } cases[] = {
      {"dir/sub/hero.json", "hero", "dir/sub/"},
      {"dir\\sub\\hero.json", "hero", "dir\\sub\\"},
      {"hero.json", "hero", ""},
      {"a.b/hero.json", "hero", "a.b/"},
      {"dir/hero", "hero", "dir/"},
      {"/hero.json", "hero", "/"},
  };
  for (const Case& c : cases) {
    std::string name, directory;
    // Both kinds of slash end a folder, and the folder keeps its last one, so folder + name +
    // extension gives a path again. The dot is looked for in the name only: "a.b/hero.json" gives
    // "a.b/" and "hero", and "dir/hero" without a dot keeps its whole name.
    CSkeletonSprite::SplitPath(c.path, &name, &directory);
    EXPECT_EQ(c.name, name) << c.path;
    EXPECT_EQ(c.directory, directory) << c.path;
  }
}

// Files in a temporary bundle and save area (HOME pointed at a temporary folder).
class SkeletonFilesTest : public SkeletonSpriteTest {
 protected:
  // The order matters: the old HOME and current folder are noted before they are changed, the
  // folders exist before the process moves into them, and the save path is asked for last, when
  // HOME and the game's name are both set.
  void SetUp() override {
    SkeletonSpriteTest::SetUp();
    if (IsSkipped()) return;
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zq_skeleton_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    root_ = pattern;
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "game" / "assets" / "dir" / "sub");
    oldHome_ = getenv("HOME") != nullptr ? getenv("HOME") : "";
    oldCwd_ = std::filesystem::current_path();
    setenv("HOME", (root_ / "home").c_str(), 1);
    std::filesystem::current_path(root_ / "game");
    SaveArea_SetGameName("skeleton_test");
    File_SetWorkingDirectory("assets/");
    save_ = GetSavePrePend();
  }
  // googletest calls this even when SetUp skipped. In that case nothing was changed and oldCwd_ is
  // empty, so there is nothing to restore. Otherwise the process leaves the temporary folder
  // before it is deleted.
  void TearDown() override {
    if (IsSkipped()) return;
    std::filesystem::current_path(oldCwd_);
    setenv("HOME", oldHome_.c_str(), 1);
    std::filesystem::remove_all(root_);
  }
  // The stream is a temporary that closes at the end of its statement, so the file is complete on
  // disk before a test loads it. Binary mode keeps image bytes as they are.
  static void Write(const std::filesystem::path& path, const void* data, size_t size) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
  }
  void WriteBundle(const std::string& name, const std::string& text) {
    Write(root_ / "game" / "assets" / name, text.data(), text.size());
  }
  std::filesystem::path root_;
  std::string oldHome_, save_;
  std::filesystem::path oldCwd_;
};

TEST_F(SkeletonFilesTest, APathLoadsTheAtlasAndJsonBesideItAndThePageImage) {
  WriteBundle("dir/sub/hero.json", kHeroJson);
  WriteBundle("dir/sub/hero.atlas", kHeroAtlas);
  const std::vector<uint8_t> image = TwoColourPNG(32, 32, 0x0000FF, 0x00FF00);
  Write(root_ / "game" / "assets" / "dir" / "sub" / "hero.png", image.data(), image.size());
  // The backslash form must lead to the same three files, although a backslash is an ordinary
  // character in a POSIX file name.
  for (const char* path : {"dir/sub/hero.json", "dir\\sub\\hero.json"}) {
    CSkeletonSprite s;
    testing::internal::CaptureStdout();
    s.LoadFromPath(path);
    // Ends the capture before the first assertion, so that a failing load can show what it printed
    // and does not leave the output captured.
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(s.IsValid()) << path << "\n" << out << Skeleton_ErrorText();
    EXPECT_NE(std::string::npos, out.find("First region name: body, x: 0, y: 0\n")) << out;
    EXPECT_NE(std::string::npos, out.find("First page name: hero.png, size: 32, 32\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Default skin name: default\n")) << out;
    EXPECT_TRUE(Texture_Exists(s.GetAtlasTextureID(0))) << path;
  }
}

TEST_F(SkeletonFilesTest, TheSaveAreaComesFirstAndAMissingFileFails) {
  // A name without a folder, its files in the save area; the page image is missing.
  Write(std::filesystem::path(save_) / "solo.json", kHeroJson, strlen(kHeroJson));
  // "solo" is written to the save area and not to the bundle, so a successful load shows that its
  // files were found there.
  Write(std::filesystem::path(save_) / "solo.atlas", kHeroAtlas, strlen(kHeroAtlas));
  {
    CSkeletonSprite s;
    testing::internal::CaptureStdout();
    s.LoadFromPath("solo.json");
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(s.IsValid()) << Skeleton_ErrorText();
    EXPECT_EQ(-1, s.GetAtlasTextureID(0));  // no page image: no texture, the load goes on
  }
  WriteBundle("lonely.json", kHeroJson);
  CSkeletonSprite s;
  // The JSON exists here but its atlas does not, and the load must fail as a whole; "absent"
  // further down has neither file.
  EXPECT_FALSE(s.LoadFiles("lonely", ""));
  EXPECT_FALSE(s.IsValid());
  EXPECT_EQ(nullptr, s.atlas);  // nothing built without the atlas
  EXPECT_FALSE(s.LoadFiles("absent", ""));
}

TEST_F(SkeletonSpriteTest, ListsAppendNamesInDataOrderWithoutClearing) {
  CSkeletonSprite s;
  ASSERT_TRUE(LoadHero(&s)) << Skeleton_ErrorText();
  const int32_t list = DSList_Create();
  // Called twice on one list to show that names are added behind what is already there: three
  // animations become six entries.
  s.ListAnimations(DSList_Get(list));
  s.ListAnimations(DSList_Get(list));
  const char* twice[] = {"spin", "idle", "blink", "spin", "idle", "blink"};
  ASSERT_EQ(6, DSList_Size(list));
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(twice[i], DSList_GetString(list, i));
  DSList_Clear(list);
  s.ListSkins(DSList_Get(list));
  s.ListBones(DSList_Get(list));
  s.ListSlots(DSList_Get(list));
  // Two skins, three bones and three slots, in the order of the calls. "body" and "arm" appear
  // twice because a bone and a slot share each name.
  const char* names[] = {"default", "alt", "root", "body", "arm", "body", "arm", "hitbox"};
  ASSERT_EQ(8, DSList_Size(list));
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(names[i], DSList_GetString(list, i));
  DSList_Clear(list);
  s.ListSlotData(DSList_Get(list));
  ASSERT_EQ(3, DSList_Size(list));
  // Each slot adds a map, stored in the list as its id in number form. Index 2 is the last slot,
  // the hit box.
  const int32_t map = int32_t(DSList_GetReal(list, 2));
  CDS_Map* m = DSMap_Get(map);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(3, m->Size());
  DSList_Destroy(list);
}

// Files using what the rig does not have fail with a message naming it.
TEST_F(SkeletonSpriteTest, UnsupportedFeaturesAreRefusedWithTheirMessage) {
  struct Case {
    const char* what;
    std::string json;
    const char* atlas;
    const char* message;
  } cases[] = {
      {"constraints", R"({"bones": [{"name": "root"}], "ik": []})", kHeroAtlas,
       "the skeleton uses \"ik\", which is not supported"},
      {"shear", R"({"bones": [{"name": "root", "shearX": 3}]})", kHeroAtlas,
       "bone \"root\" uses \"shearX\", which is not supported"},
      {"weighted mesh",
       R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}], "skins": [{"name": "default",
          "attachments": {"s": {"m": {"type": "mesh", "path": "body", "uvs": [0, 0, 1, 0, 1, 1],
          "triangles": [0, 1, 2], "vertices": [3, 0, 1, 2, 1, 1, 0, 1, 5, 5, 1, 0, 1, 2, 1, 1, 0, 1]}}}}]})",
       kHeroAtlas, "the vertices are weighted or do not match the uvs, which is not supported"},
      {"linked mesh",
       R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}], "skins": [{"name": "default",
          "attachments": {"s": {"m": {"type": "linkedmesh"}}}}]})",
       kHeroAtlas, "is of type \"linkedmesh\", which is not supported"},
      {"bezier curve",
       R"({"bones": [{"name": "root"}], "animations": {"a": {"bones": {"root": {"rotate": [
          {"time": 0, "angle": 0, "curve": [0.25, 0, 0.75, 1]}]}}}}})",
       kHeroAtlas, "curves other than linear and \"stepped\" are not supported"},
      {"draw order keys", R"({"bones": [{"name": "root"}], "animations": {"a": {"drawOrder": []}}})", kHeroAtlas,
       "animation \"a\" uses \"drawOrder\", which is not supported"},
      {"rotated region", R"({"bones": [{"name": "root"}]})", "p.png\nsize: 8, 8\nr\n  rotate: true\n",
       "region \"r\" is rotated, which is not supported"},
      {"bad JSON", "{\"bones\": [", kHeroAtlas, "the skeleton is not valid JSON"},
      {"missing region",
       R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}], "skins": [{"name": "default",
          "attachments": {"s": {"ghost": {}}}}]})",
       kHeroAtlas, "region \"ghost\" is not in the atlas"},
  };
  // The records carry no texture, since each case must be refused for its JSON or its atlas text.
  // The meshes that name the region "body" get past the atlas lookup and fail on their own fault:
  // the weighted one has 6 uv numbers, so plain vertices would also be 6 numbers, but it lists 18.
  for (const Case& c : cases) {
    CSkeletonSprite s;
    std::vector<uint8_t> area = Record1(c.json, c.atlas, {});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s.LoadFromRecord1(area.data(), area.size(), uint32_t(c.json.size()), uint32_t(strlen(c.atlas)), 0,
                                   8, 8))
        << c.what;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(s.IsValid()) << c.what;
    // Only part of the message is compared, so the text around it may change; the names and the
    // feature quoted in it may not.
    EXPECT_NE(std::string::npos, std::string(Skeleton_ErrorText()).find(c.message))
        << c.what << ": " << Skeleton_ErrorText();
    EXPECT_NE(std::string::npos, out.find("Error: ")) << c.what;
  }
}

// Integers of the file (event values, a mesh's hull) are read as integers:
// the whole 32-bit range exactly, a fraction dropped, anything beyond refused
// with a message rather than converted.
TEST(SkeletonJsonTest, IntegersBeyondTheirRangeAreRefused) {
  // The integers are kept as text and pasted into the JSON, so that values an int32_t cannot hold,
  // and spellings such as 7e9, reach the reader unchanged. The fields eventValue and keyValue
  // matter only where the message is empty.
  struct Case {
    const char* what;
    const char* eventInt;
    const char* keyInt;
    const char* message;  // "" when the file loads
    int32_t eventValue, keyValue;
  } cases[] = {
      {"the range's ends", "2147483647", "-2147483648", "", INT32_MAX, INT32_MIN},
      {"a fraction", "2.75", "-2.75", "", 2, -2},
      {"an event beyond", "3333333335", "1", "event \"hit\": \"int\" is beyond the 32-bit integers", 0, 0},
      {"an event below", "-2147483649", "1", "event \"hit\": \"int\" is beyond the 32-bit integers", 0, 0},
      {"a key beyond", "1", "7e9", "\"int\" is beyond the 32-bit integers", 0, 0},
  };
  std::string error;
  // Each rig is built with a bare pointer to this atlas. Declared before them all, it is destroyed
  // after the last of them.
  std::unique_ptr<RigAtlas> atlas(RigAtlas::Create(kHeroAtlas, strlen(kHeroAtlas), "", &error));
  ASSERT_NE(nullptr, atlas) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string json = std::string(R"({"bones": [{"name": "root"}], "events": {"hit": {"int": )") + c.eventInt +
                             R"(}}, "animations": {"a": {"events": [{"time": 0, "name": "hit", "int": )" + c.keyInt +
                             "}]}}}";
    // Emptied for each case, so that a message left by the one before cannot satisfy the search.
    error.clear();
    std::unique_ptr<RigSkeletonData> rig(Rig_ReadSkeletonJson(json.data(), json.size(), atlas.get(), &error));
    if (*c.message != '\0') {
      EXPECT_EQ(nullptr, rig);
      EXPECT_NE(std::string::npos, error.find(c.message)) << error;
      continue;
    }
    ASSERT_NE(nullptr, rig) << error;
    // The event's default and the key's own value are separate numbers and are checked apart.
    // -2.75 becomes -2, towards zero, not down to -3. 2147483647 must come back exactly, which a
    // 32-bit float could not do: it would round to 2147483648.
    EXPECT_EQ(c.eventValue, rig->events.at(0)->intValue);
    EXPECT_EQ(c.keyValue, rig->animations.at(0)->timelines.at(0).events.at(0).intValue);
  }
  // A hull of more vertices than the mesh has.
  const std::string mesh = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}], "skins": [{
      "name": "default", "attachments": {"s": {"m": {"type": "mesh", "path": "body", "uvs": [0, 0, 1, 0, 1, 1],
      "triangles": [0, 1, 2], "vertices": [0, 0, 4, 0, 4, 4], "hull": 3e9}}}}]})";
  // Apart from its hull the mesh is in order, with three uv pairs, three vertices and a region
  // that exists. 3e9 is above 2147483647, so it is refused as an integer.
  std::unique_ptr<RigSkeletonData> rig(Rig_ReadSkeletonJson(mesh.data(), mesh.size(), atlas.get(), &error));
  EXPECT_EQ(nullptr, rig);
  EXPECT_NE(std::string::npos, error.find("\"hull\" is beyond the 32-bit integers")) << error;
}

TEST_F(SkeletonSpriteTest, ScramblingIsItsOwnInverseAndHidesTheText) {
  std::string text = kHeroJson;
  std::vector<uint8_t> bytes(text.begin(), text.end());
  // Works in place on a copy, leaving the text to compare with. Because a second pass restores the
  // bytes, one function serves both directions, and calling it once too often scrambles them
  // again.
  Skeleton_Scramble(bytes.data(), bytes.size());
  EXPECT_NE(text, std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(std::string::npos, std::string(bytes.begin(), bytes.end()).find("bones"));
  Skeleton_Scramble(bytes.data(), bytes.size());
  EXPECT_EQ(text, std::string(bytes.begin(), bytes.end()));
}

}  // namespace
