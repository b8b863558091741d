// The sprite table and the sprite chunk: both layouts, names, the bounding
// radius, packed masks, deletion, and damaged records.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Graphics/Graphics_Texture.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Table.h"
#include "Support/MemoryStream.h"

namespace {

std::vector<uint8_t> ReadFixture(const char* name) {
  // Opened as binary so that no byte is translated. A file that cannot be opened is reported by
  // name and yields an empty vector, and the test goes on from there.
  std::ifstream in(std::string(ZQ_READER_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The sprite table, the game data and the error state are global, so each test begins and ends by
// resetting them. Tests rely on this when they expect the first added sprite to have index 0.
class SpriteTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sprite_RegisterServices();
    GameData_Free();
    Error_Reset();
    g_Error.headless = true;
  }
  // The image a test loaded is a local of its body and is already destroyed when this runs, so the
  // clean-up cannot count on the image bytes.
  void TearDown() override {
    Sprite_FreeAll();
    GameData_Free();
    Error_Reset();
    g_Error.headless = false;
  }
  // Runs the two loading steps in their order; the second is skipped when the first fails. The
  // capture is ended on both outcomes, and output_ holds the text of the latest load alone, for
  // tests that look for a message.
  bool Load(std::vector<uint8_t>* image) {
    image_ = image;
    testing::internal::CaptureStdout();
    bool ok = PreLoadGameData(image->data(), uint32_t(image->size())) &&
              LoadGameData(image->data(), uint32_t(image->size()));
    output_ = testing::internal::GetCapturedStdout();
    return ok;
  }
  // The file offset of sprite `index`'s record.
  static uint32_t RecordOffset(const std::vector<uint8_t>& image, int index) {
    // Walks the chunks of the file. The first 8 bytes are the outer header; from there each chunk
    // is a 4-byte name, a 4-byte length and its data. The condition keeps the whole 8-byte chunk
    // header inside the image before it is read.
    for (size_t at = 8; at + 8 <= image.size();) {
      uint32_t length;
      memcpy(&length, &image[at + 4], 4);
      if (memcmp(&image[at], "SPRT", 4) == 0) {
        uint32_t offset;
        // The chunk data begins with one word, skipped here, and then one offset per sprite,
        // counted from the start of the file. For index 2 the offset is read at at + 8 + 4 + 8 =
        // at + 20. The index is not checked against the number of sprites.
        memcpy(&offset, &image[at + 8 + 4 + 4 * size_t(index)], 4);
        return offset;
      }
      // The length leaves out the chunk's own header, hence the extra 8: a chunk at 8 with 100
      // bytes of data is followed by one at 116.
      at += 8 + length;
    }
    return 0;
  }
  std::vector<uint8_t>* image_ = nullptr;
  std::string output_;
};

TEST_F(SpriteTableTest, BothLayoutsLoadTheSameSprites) {
  for (const char* file : {"sprite_game.unx", "sprite_old_game.unx"}) {
    SCOPED_TRACE(file);
    std::vector<uint8_t> image = ReadFixture(file);
    ASSERT_TRUE(Load(&image)) << output_;
    // Still 5 on the second pass, with the first file's sprites not freed by the test: a load
    // replaces the table instead of adding to it.
    EXPECT_EQ(5, Sprite_GetCount());
    EXPECT_EQ(5, Sprite_CountLive());
    EXPECT_EQ(2, Sprite_Find("sTwo"));
    EXPECT_EQ(-1, Sprite_Find("sNone"));
    EXPECT_STREQ("sShared", Sprite_GetName(3));
    // Index 5 is one past the end. Names of absent sprites come back as a printable text, while
    // Sprite_Get gives null for the same index.
    EXPECT_STREQ("<undefined>", Sprite_GetName(5));
    EXPECT_STREQ("<undefined>", Sprite_GetName(-1));
    EXPECT_EQ(nullptr, Sprite_Get(5));

    CSprite* two = Sprite_Get(2);
    ASSERT_NE(nullptr, two);
    EXPECT_EQ(2, two->index);
    EXPECT_STREQ("sTwo", two->name);
    EXPECT_EQ(2, two->frameCount);
    EXPECT_EQ(4, two->width);
    EXPECT_EQ(3, two->height);
    EXPECT_TRUE(two->precise);
    EXPECT_FALSE(two->rotatedRectMask);
    // Masks are separate when there is one for each frame, as with the two here. Sprite 3 below
    // has three frames and a single packed mask, so they share it.
    EXPECT_TRUE(two->separateMasks);
    EXPECT_EQ(2, two->packedMaskCount);
    EXPECT_FALSE(Sprite_Get(3)->separateMasks);  // one mask for three frames
    EXPECT_EQ(1, Sprite_Get(3)->packedMaskCount);
    EXPECT_TRUE(Sprite_Get(4)->rotatedRectMask);
    EXPECT_FALSE(Sprite_Get(4)->precise);
    ASSERT_NE(nullptr, two->pageEntries);
    EXPECT_EQ(4, two->pageEntries[1]->frameW);
  }
}

TEST_F(SpriteTableTest, PlaybackFieldsComeOnlyWithTheNewerLayout) {
  struct Case {
    const char* file;
    float speed;
    int32_t type;
  } cases[] = {{"sprite_game.unx", 12.0f, 1}, {"sprite_old_game.unx", 30.0f, 0}};
  for (const Case& c : cases) {
    // Read afresh for each case, and the same sprite is asked for in both files. The older layout
    // has no playback fields, so its 30 and 0 are the defaults given at load.
    std::vector<uint8_t> image = ReadFixture(c.file);
    ASSERT_TRUE(Load(&image)) << output_;
    EXPECT_FLOAT_EQ(c.speed, Sprite_Get(4)->playbackSpeed) << c.file;
    EXPECT_EQ(c.type, Sprite_Get(4)->playbackSpeedType) << c.file;
  }
}

TEST_F(SpriteTableTest, BoundingRadiusFromTheOrigin) {
  std::vector<uint8_t> image = ReadFixture("sprite_game.unx");
  ASSERT_TRUE(Load(&image)) << output_;
  // The radius is the distance from the origin to the farthest corner, rounded up so that it is
  // never too small. For 32 x 32 with the origin at (16, 16) that is 16 * sqrt(2) = 22.63; with
  // the origin in a corner it is 32 * sqrt(2) = 45.25.
  EXPECT_EQ(23, Sprite_Get(0)->boundingRadius);  // ceil(22.63)
  EXPECT_EQ(46, Sprite_Get(1)->boundingRadius);  // ceil(45.25)
  EXPECT_EQ(23, Sprite_BoundingRadius(32, 32, 16, 16));
  EXPECT_EQ(46, Sprite_BoundingRadius(32, 32, 0, 0));
  // Sizes and origins of a damaged file: no overflow, the radius held at the
  // largest integer.
  EXPECT_EQ(INT32_MAX, Sprite_BoundingRadius(INT32_MAX, 0, INT32_MIN, 0));
  // The far corner is 4000000000 away on each axis, past the 32-bit range before anything is
  // squared, so the subtraction itself needs a wider type.
  EXPECT_EQ(INT32_MAX, Sprite_BoundingRadius(-2000000000, -2000000000, 2000000000, 2000000000));
  EXPECT_EQ(1000000, Sprite_BoundingRadius(0, 0, 1000000, 0));
}

TEST_F(SpriteTableTest, PackedMasksExpandOnFirstUse) {
  std::vector<uint8_t> image = ReadFixture("sprite_game.unx");
  ASSERT_TRUE(Load(&image)) << output_;
  CSprite* two = Sprite_Get(2);
  // Loading leaves the masks in their packed form, and maskCount and masks may be used after
  // UnpackMasks has run.
  EXPECT_FALSE(two->masksReady);
  two->UnpackMasks();
  ASSERT_TRUE(two->masksReady);
  ASSERT_EQ(2, two->maskCount);
  // Expanded masks hold one value per pixel, row by row at the sprite's width, and a set pixel is
  // exactly 1, not merely nonzero.
  const char* rows[2][3] = {{"#...", "##..", "###."}, {"....", "...#", "..##"}};
  for (int m = 0; m < 2; ++m)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(rows[m][y][x] == '#', two->masks[m].data[y * 4 + x] == 1) << m << " " << x << "," << y;
  // Freeing drops the expanded masks but not the packed ones, so they can be expanded a second
  // time.
  two->FreeMasks();
  EXPECT_FALSE(two->masksReady);
  two->UnpackMasks();
  EXPECT_TRUE(two->masksReady);
}

TEST_F(SpriteTableTest, TexturesWrapNegativeFrames) {
  std::vector<uint8_t> image = ReadFixture("sprite_game.unx");
  ASSERT_TRUE(Load(&image)) << output_;
  CSprite* shared = Sprite_Get(3);
  // A texture id is the address of the frame's page entry. With three frames, -1 wraps to frame 2
  // and 3 wraps to frame 0.
  EXPECT_EQ(reinterpret_cast<intptr_t>(shared->pageEntries[2]), shared->GetTexture(-1));
  EXPECT_EQ(reinterpret_cast<intptr_t>(shared->pageEntries[0]), shared->GetTexture(3));
  SpriteRect r = shared->GetFrameBounds(1);
  EXPECT_EQ(0, r.left);
  EXPECT_EQ(2, r.right);
  // Frame bounds do not wrap as textures do: frame 3 of three gives an empty rectangle.
  SpriteRect none = shared->GetFrameBounds(3);
  EXPECT_EQ(0, none.right);
}

TEST_F(SpriteTableTest, DeletedSpritesLeaveTheirSlotAndLoseTheirName) {
  std::vector<uint8_t> image = ReadFixture("sprite_game.unx");
  ASSERT_TRUE(Load(&image)) << output_;
  EXPECT_TRUE(Sprite_Delete(1));
  // A second delete finds the slot empty and reports false. The slot itself stays, so the count is
  // still 5 and later sprites keep their indexes; Sprite_CountLive is the one that drops.
  EXPECT_FALSE(Sprite_Delete(1));
  EXPECT_EQ(-1, Sprite_Find("sCorner"));
  EXPECT_FALSE(Sprite_Exists(1));
  EXPECT_EQ(5, Sprite_GetCount());
  EXPECT_EQ(4, Sprite_CountLive());
  EXPECT_EQ(0, Sprite_Find("sCentre"));
}

// A skeleton record is kept for the skeleton animation; when no skeleton can
// be made of it the framed report names the sprite, and the sprite stays.
TEST_F(SpriteTableTest, SkeletonRecordsAreKeptAndReportedWhenTheyDoNotLoad) {
  std::vector<uint8_t> image = ReadFixture("sprite_game.unx");
  // The type word is overwritten in the image before loading, which turns the ordinary sprite sTwo
  // into a skeleton one whose remaining bytes do not make a skeleton.
  uint32_t at = RecordOffset(image, 2) + 64;  // the sprite type of the extended layout
  const uint32_t skeleton = 2;
  memcpy(&image[at], &skeleton, 4);
  ASSERT_TRUE(Load(&image)) << output_;
  const std::string bangs(77, '!');
  const std::string framed = bangs + "\n" + bangs + "\nSpine Error Detected: sTwo - ";
  EXPECT_NE(std::string::npos, output_.find(framed)) << output_;
  CSprite* s = Sprite_Get(2);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(SPRITE_SKELETON, s->spriteType);
  // The frame count is a fixed constant for skeletons, not one read from the record. With no page
  // entries and a radius of 0, code that handles sprites in general must allow for both.
  EXPECT_EQ(SPRITE_SKELETON_FRAMES, s->frameCount);
  ASSERT_NE(nullptr, s->skeletonRecord);
  EXPECT_EQ(2u, s->skeletonRecord->version);  // the word after the type fields
  EXPECT_EQ(nullptr, s->pageEntries);
  EXPECT_EQ(0, s->boundingRadius);
  // A game without skeleton sprites reports nothing.
  std::vector<uint8_t> plain = ReadFixture("sprite_game.unx");
  ASSERT_TRUE(Load(&plain));
  // Load has replaced output_, so the report of the first load cannot be found here.
  EXPECT_EQ(std::string::npos, output_.find("Spine Error"));
}

// Names are told apart by their text, not by their hash alone.
TEST_F(SpriteTableTest, FindComparesNameTexts) {
  // An added sprite is named after its index, so the literals below hold because the table starts
  // empty.
  int32_t a = Sprite_AddEmpty();
  int32_t b = Sprite_AddEmpty();
  EXPECT_EQ(a, Sprite_Find("__newsprite0"));
  EXPECT_EQ(b, Sprite_Find("__newsprite1"));
  EXPECT_EQ(-1, Sprite_Find("__newsprite2"));
  EXPECT_TRUE(Sprite_Delete(a));
  EXPECT_EQ(-1, Sprite_Find("__newsprite0"));
  // Deleting the first sprite must not rename or hide the second: the name was fixed when it was
  // added.
  EXPECT_EQ(b, Sprite_Find("__newsprite1"));
}

TEST_F(SpriteTableTest, DamagedRecordsFailWithAMessage) {
  struct Case {
    int sprite;
    uint32_t word;  // byte offset in the record
    uint32_t value;
    const char* message;
  } cases[] = {
      // Masks of a sprite 2^28 rows high do not fit the file.
      {2, 8, 0x10000000, "masks of 4 x 268435456 pixels run past the end of the file"},
      {2, 4, 0xFFFFFFFF, "size -1 x 3 is negative"},
      // A frame count far past the chunk.
      {2, 76, 0x10000000, "frames run past the end of the file"},
      // A page entry outside the file.
      {2, 80, 0x7ffffff0, "page entry of frame 0 lies outside the file"},
  };
  // Each case changes a single word of an undamaged copy, so the message must come from that word.
  // Word 4 is the width and word 8 the height; 0xFFFFFFFF is read as signed, hence -1, and
  // 0x10000000 is 268435456.
  for (const Case& c : cases) {
    std::vector<uint8_t> image = ReadFixture("sprite_game.unx");
    uint32_t at = RecordOffset(image, c.sprite) + c.word;
    memcpy(&image[at], &c.value, 4);
    EXPECT_FALSE(Load(&image)) << c.message;
    EXPECT_NE(std::string::npos, output_.find(c.message)) << output_;
    // The message must name the sprite as well as the damage. The literal fits because all the
    // cases damage sprite 2.
    EXPECT_NE(std::string::npos, output_.find("sprite 2 (sTwo)")) << output_;
  }
}

}  // namespace

namespace {

// A frame record of version 800: w x h pixels of one RGBA colour.
void WriteFrame(MemoryStream* s, int32_t w, int32_t h, uint32_t rgba) {
  s->WriteInt32(800);
  s->WriteInt32(w);
  s->WriteInt32(h);
  // The size of the pixels in bytes, four to a pixel: 24 for 3 x 2. It always agrees with the
  // width and height, so a damaged size is not also a damaged length.
  s->WriteInt32(w * h * 4);
  // The bytes go out in memory order. On a little-endian machine 0xFF0000FF is written as FF 00 00
  // FF, opaque red.
  for (int32_t i = 0; i < w * h; ++i) s->WriteBytes(&rgba, 4);
}

void WriteMask(MemoryStream* s, int32_t w, int32_t h, const char* bits) {
  s->WriteInt32(800);
  s->WriteInt32(w);
  s->WriteInt32(h);
  for (int k = 0; k < 4; ++k) s->WriteInt32(0);
  // One 32-bit word per pixel, 1 for '#' and 0 for anything else. The text has no row separators
  // and must hold at least w * h characters.
  for (int32_t i = 0; i < w * h; ++i) s->WriteInt32(bits[i] == '#');
}

TEST_F(SpriteTableTest, TheStreamFormRoundTripsFramesAndMasks) {
  MemoryStream s;
  s.WriteInt32(400);
  // The number of slots. Each slot opens with a bool that tells whether a sprite follows, so an
  // empty slot is that one bool and still takes an index.
  s.WriteInt32(2);
  s.WriteBool(true);
  s.WriteString("sStream");
  s.WriteInt32(800);
  s.WriteInt32(1);  // origin
  s.WriteInt32(0);
  s.WriteInt32(2);  // frames
  WriteFrame(&s, 3, 2, 0xFF0000FFu);
  WriteFrame(&s, 3, 2, 0xFF00FF00u);
  s.WriteBool(true);  // separate masks
  WriteMask(&s, 3, 2, "#....#");
  WriteMask(&s, 3, 2, ".#.#..");
  s.WriteBool(false);  // the second slot is empty
  // Reading starts at the current position, which writing has left at the end.
  s.SetPosition(0);
  ASSERT_TRUE(Sprite_LoadFromStream(&s));
  EXPECT_EQ(2, Sprite_GetCount());
  EXPECT_EQ(1, Sprite_CountLive());
  EXPECT_EQ(0, Sprite_Find("sStream"));
  CSprite* sprite = Sprite_Get(0);
  EXPECT_EQ(3, sprite->width);
  EXPECT_EQ(2, sprite->height);
  EXPECT_EQ(2, sprite->frameCount);
  EXPECT_EQ(1, sprite->xOrigin);
  ASSERT_TRUE(sprite->masksReady);
  // Frame 1's mask is \".#.#..\", so entry 1 is set and entry 0 is not. Entry 5 of frame 0's mask
  // is column 2 of row 1, the last pixel.
  EXPECT_EQ(1, sprite->masks[1].data[1]);
  EXPECT_EQ(0, sprite->masks[1].data[0]);
  EXPECT_EQ(1, sprite->masks[0].data[5]);
  // The stream has no radius in it, so it is worked out on load: from origin (1, 0) the farthest
  // corner of 3 x 2 is 2 away on each axis, 2.83, rounded up to 3.
  EXPECT_EQ(Sprite_BoundingRadius(3, 2, 1, 0), sprite->boundingRadius);
}

TEST_F(SpriteTableTest, DamagedStreamsFailWithAMessage) {
  struct Case {
    const char* what;
    int32_t secondWidth;  // of the second frame
    int32_t maskWidth;
    int32_t tableVersion;
    // Null where the test asks for the failure alone and does not look for a text.
    const char* message;
  } cases[] = {
      {"frames of two sizes", 4, 3, 400, "frame 1 is 4 x 2 in a sprite of 3 x 2"},
      {"a mask of another size", 3, 5, 400, "a mask of 5 x 2 does not fit a sprite of 3 x 2"},
      {"another table version", 3, 3, 500, nullptr},
  };
  for (const Case& c : cases) {
    MemoryStream s;
    s.WriteInt32(c.tableVersion);
    s.WriteInt32(1);
    s.WriteBool(true);
    s.WriteString("sBad");
    s.WriteInt32(800);
    s.WriteInt32(0);
    s.WriteInt32(0);
    s.WriteInt32(2);
    WriteFrame(&s, 3, 2, 0xFFFFFFFFu);
    WriteFrame(&s, c.secondWidth, 2, 0xFFFFFFFFu);
    s.WriteBool(false);
    // The ten characters are enough for the widest mask, 5 x 2. A single mask is written because
    // the bool before it says that the two frames share one.
    WriteMask(&s, c.maskWidth, 2, "##########");
    s.SetPosition(0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Sprite_LoadFromStream(&s)) << c.what;
    std::string out = testing::internal::GetCapturedStdout();
    if (c.message != nullptr) {
      EXPECT_NE(std::string::npos, out.find(c.message)) << c.what << ": " << out;
    }
  }
}

}  // namespace
