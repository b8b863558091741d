// Vector sprites: the loader's reading and checking of the data, gradient
// sampling and image kinds, and the drawing of shapes and frames through the
// real batcher and GL (triangle counts, colours, stencil clip layers read back).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Graphics/DrawRecorder.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_Vector.h"
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"
#include "Code/Code_Function.h"
#include "Font/Font_Class.h"
#include "Function/Function_GraphicTables.h"
#include "Function/Function_Resource.h"
#include "IO/LoadSave.h"
#include "Linux/Startup_Services.h"
#include "Platform/MemoryManager.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Draw.h"
#include "Sprite/Sprite_Table.h"
#include "Sprite/Sprite_Vector.h"
#include "Sprite/VectorData.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/ImageEncoders.h"

namespace fs = std::filesystem;

namespace {

struct Parsed {
  VectorSpriteData* data = nullptr;
  std::string error;
  int32_t width = 0, height = 0;
  std::vector<std::vector<uint8_t>> masks;
  explicit Parsed(const std::vector<uint8_t>& bytes) {
    data = VectorData_Parse(bytes.data(), bytes.size(), &error, &width, &height, &masks);
  }
  ~Parsed() { VectorData_Free(data); }
};

constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0xFFFF0000u;

// A home folder of the test's own for the files it writes into the save area;
// the old home comes back and the folder goes at the end of the scope.
class TemporaryHome {
 public:
  explicit TemporaryHome(const char* game) : saved_(getenv("HOME") != nullptr ? getenv("HOME") : "") {
    char pattern[] = "/tmp/zq-vector-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      ADD_FAILURE() << "no temporary folder";
      return;
    }
    folder_ = pattern;
    setenv("HOME", pattern, 1);
    SaveArea_SetGameName(game);
  }
  ~TemporaryHome() {
    setenv("HOME", saved_.c_str(), 1);
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

 private:
  std::string saved_, folder_;
};

// A built-in called by name with numbers, after a text when one is given.
double Builtin(const char* name, const std::vector<double>& numbers, const char* text = nullptr) {
  int32_t function = -1;
  EXPECT_TRUE(Function_Find(name, &function)) << name;
  std::vector<RValue> args;
  if (text != nullptr) {
    args.emplace_back();
    RValue_InitString(&args.back(), text);
  }
  for (double x : numbers) {
    args.emplace_back();
    RValue_MakeReal(&args.back(), x);
  }
  RValue result;
  RValue_MakeReal(&result, -1);
  if (function >= 0) Function_Entry(function)->handler(result, nullptr, nullptr, int(args.size()), args.data());
  for (RValue& a : args) RValue_Free(&a);
  return result.val;
}

TEST(VectorLoader, ReadsItemsAndTimelineAndSizesAFileSpriteFromItsBounds) {
  CSprite sprite;
  const std::vector<uint8_t> bytes = SquaresSprite(6, 400, {kRed, kBlue}, {{1, 0}, {2, 0}});
  ASSERT_TRUE(sprite.LoadVector(bytes.data(), bytes.size(), 5, 5, true));
  ASSERT_NE(nullptr, sprite.vector);
  ASSERT_EQ(2u, sprite.vector->items.size());
  const VectorItem& shape = sprite.vector->items[1];
  EXPECT_EQ(kVectorItemShape, shape.type);
  EXPECT_EQ(2, shape.id);
  ASSERT_EQ(1u, shape.styleGroups.size());
  const VectorSubShape& s = shape.styleGroups[0].subShapes.at(0);
  EXPECT_EQ(4u, s.fillVertices.size());
  EXPECT_EQ(2u, s.fillTriangles.size());
  EXPECT_EQ(4u, s.fillFringeEdges.size());
  EXPECT_EQ(kBlue, shape.styleGroups[0].fills[0]->colour);
  // Bounds of 0..400 units are 0..20 pixels; without masks the size comes
  // from their maxima, and a file sprite is not precise.
  EXPECT_EQ(20, sprite.width);
  EXPECT_EQ(20, sprite.height);
  EXPECT_FALSE(sprite.precise);
  EXPECT_EQ(1, sprite.frameCount);
  EXPECT_EQ((std::vector<int32_t>{0, 0, 20, 20}), std::vector<int32_t>(sprite.bbox, sprite.bbox + 4));
  EXPECT_EQ(5, sprite.xOrigin);
  EXPECT_EQ(21, sprite.boundingRadius);  // from (5, 5) to (20, 20): 21.2
  const VectorFrameItem& placed = sprite.vector->timeline.frames[0].items[1];
  EXPECT_EQ(1, placed.itemIndex);
  EXPECT_EQ(2, placed.depth);
}

// Version 4 (the header's top bit clear): no page entry in gradient fills,
// no fringe counts; a bitmap fill names only an item loaded before it.
TEST(VectorLoader, OlderVersionsAndBitmapFillsThatNameALaterItem) {
  VectorWriter w;
  w.Word(0);  // tables length 0, version 4
  w.Word(2);  // items
  w.Int(1);   // shape
  w.Int(1);
  for (int i = 0; i < 4; ++i) w.Int(0);
  w.Word(1);  // style groups
  w.Word(2);  // fills
  w.Word(0);
  w.Word(1);
  w.Int(2);  // gradient, linear, no page entry at version 4
  w.Int(0);
  w.Identity();
  w.Word(2);
  w.Int(0), w.Word(0xFF000000u), w.Int(255), w.Word(0xFFFFFFFFu);
  w.Int(3);  // bitmap fill of id 9
  w.Int(0);
  w.Int(9);
  w.Identity();
  WriteSquareSubShape(w, 4, 100, 0, -1);
  w.Int(2);  // the bitmap item of id 9, after the shape
  w.Int(9);
  w.Int(6), w.Int(1), w.Int(1);  // raw pixels, 1 x 1
  w.Word(4), w.Word(0), w.Word(0);
  w.Word(0xFF00FF00u);
  w.Int(0), w.Word(0), w.Bounds(0, 100, 0, 100), w.Word(0), w.Int(0), w.Int(0);
  Parsed p(w.Bytes());
  ASSERT_NE(nullptr, p.data) << p.error;
  EXPECT_EQ(4, p.data->version);
  const VectorStyleGroup& g = p.data->items[0].styleGroups[0];
  EXPECT_EQ(-1, g.fills[0]->pageEntry);
  EXPECT_EQ(2u, g.fills[0]->stops.size());
  EXPECT_EQ(-1, g.fills[1]->bitmapItem);
  EXPECT_TRUE(g.subShapes[0].fillFringeEdges.empty());
  EXPECT_EQ(1, p.data->items[1].width);
}

TEST(VectorLoader, GradientSamples) {
  VectorFill g;
  g.stops = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}};
  EXPECT_EQ(0xFE7F7F7Fu, VectorGradient_Sample(g, 128));
  EXPECT_EQ(0xFF000000u, VectorGradient_Sample(g, -5));
  EXPECT_EQ(0xFFFFFFFFu, VectorGradient_Sample(g, 300));
  VectorFill shared;
  shared.stops = {{0, 0xFF0000FFu}, {100, 0xFF0000FFu}, {100, 0xFFFF0000u}};
  EXPECT_EQ(0xFF0000FFu, VectorGradient_Sample(shared, 100));
  EXPECT_EQ(0xFFFF0000u, VectorGradient_Sample(shared, 101));
  VectorFill none;
  EXPECT_EQ(0u, VectorGradient_Sample(none, 10));
  // Ratios a damaged file gives, far apart or out of order: the colour stays
  // one of the two stops' blend, with no overflow on the way.
  VectorFill wild;
  wild.stops = {{-1325402108, 0xFF000000u}, {1330597808, 0xFFFFFFFFu}};
  EXPECT_EQ(0xFE7E7E7Eu, VectorGradient_Sample(wild, 10));
  wild.stops = {{0, 0xFF000000u}, {-2000000000, 0xFF0000FFu}, {2000000000, 0xFFFFFFFFu}};
  EXPECT_EQ(0xFE7F7FFEu, VectorGradient_Sample(wild, 10));
  g.gradientKind = 1;
  int32_t w = 0, h = 0;
  std::vector<uint32_t> radial = VectorGradient_Pixels(g, &w, &h);
  ASSERT_EQ(64, w);
  EXPECT_EQ(0xFF000000u, radial[31 * 64 + 31]);  // the centre is ratio 0
  EXPECT_EQ(0xFFFFFFFFu, radial[31 * 64 + 62]);  // 31 texels out is ratio 255
}

TEST(VectorLoader, PaletteAndRawImagesAreCheckedAgainstTheirSize) {
  // 3 x 2 palette indices in rows padded to 4 bytes; index 7 lies past the
  // two-entry palette and stays transparent.
  const uint8_t indices[8] = {0, 1, 0, 9, 1, 7, 1, 9};
  const uint32_t palette[2] = {0xFF0000FFu, 0xFF00FF00u};
  int32_t w = 0, h = 0;
  std::vector<uint8_t> p = VectorBitmap_Decode(5, 3, 2, indices, 8, nullptr, 0,
                                               reinterpret_cast<const uint8_t*>(palette), 8, nullptr, 0, &w, &h);
  ASSERT_EQ(24u, p.size());
  auto pixel = [&](int i) {
    uint32_t v;
    memcpy(&v, &p[size_t(i) * 4], 4);
    return v;
  };
  EXPECT_EQ((std::vector<uint32_t>{palette[0], palette[1], palette[0], palette[1], 0, palette[1]}),
            (std::vector<uint32_t>{pixel(0), pixel(1), pixel(2), pixel(3), pixel(4), pixel(5)}));
  EXPECT_TRUE(VectorBitmap_Decode(5, 3, 2, indices, 7, nullptr, 0, nullptr, 0, nullptr, 0, &w, &h).empty());
  const uint32_t raw[4] = {1, 2, 3, 4};
  EXPECT_EQ(16u, VectorBitmap_Decode(6, 2, 2, reinterpret_cast<const uint8_t*>(raw), 16, nullptr, 0, nullptr, 0,
                                     nullptr, 0, &w, &h)
                     .size());
  EXPECT_TRUE(VectorBitmap_Decode(7, 2, 3, reinterpret_cast<const uint8_t*>(raw), 16, nullptr, 0, nullptr, 0, nullptr,
                                  0, &w, &h)
                  .empty());
  EXPECT_TRUE(VectorBitmap_Decode(10, 1, 1, reinterpret_cast<const uint8_t*>(raw), 16, nullptr, 0, nullptr, 0,
                                  nullptr, 0, &w, &h)
                  .empty());
}

// A JPEG image (kind 0) that leaves its tables to the sprite's shared tables,
// given as a stream of tables only, decodes with them in front.
TEST(VectorLoader, JPEGImagesTakeTheSharedTables) {
  const VectorTextureHooks saved = Vector_TextureHooks();
  const VectorTextureHooks hooks{nullptr, nullptr, Image_DecodeAny};
  Vector_SetTextureHooks(&hooks);
  image_encoders::Bytes grey(8 * 4, 0x60);
  const auto apart = image_encoders::EncodeJPEGTablesApart(8, 4, 1, grey);
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> p = VectorBitmap_Decode(0, 8, 4, apart.image.data(), apart.image.size(), nullptr, 0,
                                                     nullptr, 0, apart.tables.data(), apart.tables.size(), &w, &h);
  Vector_SetTextureHooks(&saved);
  ASSERT_EQ(8u * 4 * 4, p.size());
  EXPECT_EQ(8, w);
  EXPECT_EQ(4, h);
  EXPECT_NEAR(p[0], 0x60, 2);
  EXPECT_EQ(255, p[3]);
}

// Every index and count is checked at load: damaged data is refused with a
// message, whatever is cut off or changed.
TEST(VectorLoader, DamagedDataIsRefusedWithAMessage) {
  const std::vector<uint8_t> good = SquaresSprite(6, 100, {kRed}, {{1, 0}});
  {
    Parsed p(good);
    ASSERT_NE(nullptr, p.data) << p.error;
  }
  for (size_t cut = 0; cut < good.size(); ++cut) {
    Parsed p(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
    EXPECT_EQ(nullptr, p.data) << "cut at " << cut;
    EXPECT_FALSE(p.error.empty()) << "cut at " << cut;
  }
  // Any word set to an extreme value: loaded or refused with a message.
  for (size_t word = 0; word < good.size() / 4; ++word)
    for (uint32_t value : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x10000u}) {
      std::vector<uint8_t> bytes = good;
      memcpy(&bytes[word * 4], &value, 4);
      Parsed p(bytes);
      EXPECT_TRUE(p.data != nullptr || !p.error.empty()) << "word " << word;
    }
  // Word positions in the one-shape sprite of version 6 (see VectorData.h).
  const size_t fillIndex = 2 + 1 + 2 + 4 + 4 + 2 + 1 + 1;  // header, count, type/id, values, counts, fill, line colour
  const size_t counts = fillIndex + 2;
  const size_t triangles = counts + 9 + 8;  // after the counts and 4 vertices
  const size_t edges = triangles + 6;
  const size_t frameItem = edges + 8 + 8 + 1 + 1 + 4 + 1 + 2 + 1 + 4;
  struct Case {
    const char* what;
    size_t word;
    uint32_t value;
    const char* message;
  } cases[] = {
      {"a triangle past the vertices", triangles + 2, 4, "triangle names a vertex"},
      {"a fringe edge past the offsets", edges + 1, 7, "fringe edge names a vertex"},
      {"a fill index past the fills", fillIndex, 1, "names a fill"},
      {"a huge vertex count", counts + 3, 0x7FFFFFFF, "subshape"},
      {"a frame item past the items", frameItem + 1, 3, "places an item"},
  };
  for (const Case& c : cases) {
    VectorWriter w;
    std::vector<uint8_t> bytes = good;
    ASSERT_LT(c.word * 4 + 4, bytes.size()) << c.what;
    memcpy(&bytes[c.word * 4], &c.value, 4);
    Parsed p(bytes);
    EXPECT_EQ(nullptr, p.data) << c.what;
    EXPECT_NE(std::string::npos, p.error.find(c.message)) << c.what << ": " << p.error;
  }
}

TEST(VectorLoader, AFileFromTheSaveAreaLoadsAsAVectorSprite) {
  TemporaryHome home("vectortest");
  const std::vector<uint8_t> bytes = SquaresSprite(6, 200, {kRed}, {{1, 0}});
  ASSERT_TRUE(File_WriteSave("shape.zqs", bytes.data(), bytes.size()));
  CSprite sprite;
  EXPECT_TRUE(Sprite_LoadVectorFile(&sprite, "shape.zqs", 3, 4));
  EXPECT_EQ(SPRITE_VECTOR, sprite.spriteType);
  EXPECT_EQ(10, sprite.width);
  EXPECT_EQ(4, sprite.yOrigin);
  CSprite missing;
  EXPECT_FALSE(Sprite_LoadVectorFile(&missing, "none.zqs", 0, 0));
}

// sprite_add reads the origin whole: past the 32-bit range it keeps the end.
// The cull radius is measured from it in 64 bits and held at the largest
// int32 (the corners' distance taken in int32 went round, and a radius past
// the range became the lowest int32).
TEST(VectorLoader, AnOriginAtAnEndOfTheRangeGivesTheLargestRadius) {
  TemporaryHome home("vectororigin");
  const std::vector<uint8_t> bytes = SquaresSprite(6, 400, {kRed}, {{1, 0}});  // box 0..20 a side
  ASSERT_TRUE(File_WriteSave("shape.zqs", bytes.data(), bytes.size()));
  Function_Clear();
  Resource_RegisterFirstFor(true);
  Sprite_Clear();
  const struct {
    double x, y;
    int32_t xOrigin, yOrigin, radius;
  } cases[] = {{5, 5, 5, 5, 21},
               {-1e10, 0, INT32_MIN, 0, INT32_MAX},
               {0, -3e9, 0, INT32_MIN, INT32_MAX},
               {1e10, 1e10, INT32_MAX, INT32_MAX, INT32_MAX},
               {-std::numeric_limits<double>::infinity(), 20, INT32_MIN, 20, INT32_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "origin " << c.x << ", " << c.y);
    const CSprite* sprite = Sprite_Get(int32_t(Builtin("sprite_add", {1, 0, 0, c.x, c.y}, "shape.zqs")));
    ASSERT_NE(nullptr, sprite);
    EXPECT_EQ(SPRITE_VECTOR, sprite->spriteType);
    EXPECT_EQ(c.xOrigin, sprite->xOrigin);
    EXPECT_EQ(c.yOrigin, sprite->yOrigin);
    EXPECT_EQ(c.radius, sprite->boundingRadius);
  }
  Function_Clear();
  Sprite_FreeAll();
}

// A vector sprite's bounding box comes back to its timeline's bounds when
// its mode returns to automatic (sprite_set_bbox_mode), and each frame's
// bounds are its own.
TEST(VectorLoader, BoundsComeFromTheTimelineAndItsFrames) {
  VectorWriter w;
  w.Header(6);
  w.Word(1);
  WriteSquareShape(w, 6, 1, 400, kRed);
  w.Int(0), w.Word(2), w.Bounds(20, 600, 40, 500), w.Word(0), w.Int(0), w.Int(0);
  w.Word(1), w.Bounds(100, 500, 60, 400);  // 5 .. 25 by 3 .. 20 px
  WriteFrameItem(w, 0, 1, 0);
  w.Word(0), w.Bounds(0, 0, 0, 0);
  CSprite sprite;
  const std::vector<uint8_t> bytes = w.Bytes();
  ASSERT_TRUE(sprite.LoadVector(bytes.data(), bytes.size(), 0, 0, true));
  sprite.spriteType = SPRITE_VECTOR;
  sprite.SetBBoxMode(2);
  sprite.SetBBox(3, 4, 5, 6);
  sprite.SetBBoxMode(0);
  EXPECT_EQ(1, sprite.bbox[0]);
  EXPECT_EQ(2, sprite.bbox[1]);
  EXPECT_EQ(30, sprite.bbox[2]);
  EXPECT_EQ(25, sprite.bbox[3]);
  const struct {
    int32_t frame;
    SpriteRect bounds;
  } frames[] = {{0, {5, 3, 25, 20}}, {1, {0, 0, 0, 0}}, {2, {0, 0, 0, 0}}};
  for (const auto& f : frames) {
    const SpriteRect r = sprite.GetFrameBounds(f.frame);
    EXPECT_EQ(f.bounds.left, r.left) << f.frame;
    EXPECT_EQ(f.bounds.top, r.top) << f.frame;
    EXPECT_EQ(f.bounds.right, r.right) << f.frame;
    EXPECT_EQ(f.bounds.bottom, r.bottom) << f.frame;
  }
}

// A vector sprite from the game data holds page entries for its bitmap
// fills: a proportional font cut from it takes each glyph's extent from its
// frame's bounds.
TEST(VectorLoader, AFontCutFromAVectorSpriteMeasuresItsFrames) {
  const FontSpriteLink saved = Font_SpriteLink();
  Sprite_RegisterFontLink();
  Sprite_Clear();
  VectorWriter w;
  w.Header(6);
  w.Word(1);
  WriteSquareShape(w, 6, 1, 400, kRed);
  w.Int(0), w.Word(1), w.Bounds(0, 600, 0, 400), w.Word(0), w.Int(0), w.Int(0);
  w.Word(1), w.Bounds(100, 500, 0, 400);  // 5 .. 25 px across
  WriteFrameItem(w, 0, 1, 0);
  const std::vector<uint8_t> bytes = w.Bytes();
  const int32_t index = Sprite_AddEmpty();
  CSprite* sprite = Sprite_Get(index);
  ASSERT_TRUE(sprite->LoadVector(bytes.data(), bytes.size(), 0, 0, true));
  sprite->spriteType = SPRITE_VECTOR;
  static TexturePageEntry fillEntry{};
  sprite->pageEntries = static_cast<TexturePageEntry**>(MemAlloc(sizeof(TexturePageEntry*)));
  sprite->pageEntries[0] = &fillEntry;
  CFontTS* font = Font_Get(Font_AddSprite(index, 65, true, 2));
  ASSERT_NE(nullptr, font);
  ASSERT_EQ(2, font->glyphCount);  // "A" and the appended space
  const FontGlyph* a = font->GetGlyph('A');
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(25 - 5 + 2, a->shift);
  EXPECT_EQ(-5, a->offset);
  Font_Init();
  Sprite_FreeAll();
  Font_SpriteLink() = saved;
}

// ---- drawing -----------------------------------------------------------------------------------

class VectorDraw : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    g_DrawDepth = 0.0f;
    g_SwfAntiAlias = false;
    g_SwfAntiAliasLevel = 1.0f;
    VectorShape_ResetClips();
    Graphics_Clear(0xFF000000u, 0, 7, 1.0f);
  }
  void TearDown() override { g_SwfAntiAlias = false; }

  static VectorMatrix Identity() {
    VectorMatrix m{};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    return m;
  }
  int Draw(const VectorDrawSource& source, const VectorItem& item, bool fringe) {
    const int32_t white[4] = {255, 255, 255, 255}, edge[4] = {255, 255, 255, 0}, mul[4] = {256, 256, 256, 256},
                  add[4] = {0, 0, 0, 0};
    return VectorShape_Draw(source, item, fringe, false, Vector_GradientNormaliser(), white, 1.0f, 0, 0, Identity(),
                            edge, mul, add, add, nullptr);
  }
  static int Vertices(const std::vector<RecordedBatch>& batches) {
    int n = 0;
    for (const RecordedBatch& b : batches) n += b.count();
    return n;
  }
  // How many pixels of the 256 x 256 window are not black, and whether the
  // stencil buffer is all clear.
  static int Lit() {
    uint8_t* p = Screen_ReadPixels(0, 0, kTestWindowSize, kTestWindowSize);
    int n = 0;
    for (int i = 0; i < kTestWindowSize * kTestWindowSize; ++i) n += (p[i * 4] | p[i * 4 + 1] | p[i * 4 + 2]) != 0;
    MemoryManager_Free(p);
    return n;
  }
  static bool StencilClear() {
    Graphics_Flush();
    std::vector<uint8_t> s(size_t(kTestWindowSize) * kTestWindowSize, 1);
    glReadPixels(0, 0, kTestWindowSize, kTestWindowSize, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, s.data());
    for (uint8_t v : s)
      if (v != 0) return false;
    return true;
  }
  DrawRecorder recorder_;
};

TEST_F(VectorDraw, FringeAddsTwoTrianglesPerEdgeAndColoursFollowTheTransform) {
  Parsed p(SquaresSprite(6, 100, {kRed}, {{1, 0}}));
  ASSERT_NE(nullptr, p.data) << p.error;
  VectorDrawSource source;
  source.data = p.data;
  EXPECT_EQ(2, Draw(source, p.data->items[0], false));
  std::vector<RecordedBatch> batches = recorder_.Take();
  ASSERT_EQ(6, Vertices(batches));
  EXPECT_EQ(kPrTriangleList, batches[0].type);
  // ((255 x 255) >> 8) x 256 >> 8 = 254 in red and alpha.
  EXPECT_EQ(0xFE0000FEu, batches[0].pc[0].colour);
  EXPECT_EQ(4 * 2 + 2, Draw(source, p.data->items[0], true));
  batches = recorder_.Take();
  ASSERT_EQ(30, Vertices(batches));
  // The fringe comes first: inner, inner, outer; the outer edge is clear.
  EXPECT_EQ(0xFE0000FEu, batches[0].pc[0].colour);
  EXPECT_EQ(0x000000FEu, batches[0].pc[2].colour);
}

// 65536 fill vertices draw; one more prints the message and skips the
// subshape with its outline.
TEST_F(VectorDraw, OversizedSubshapesAreSkippedWithTheirMessage) {
  for (uint32_t count : {65536u, 65537u}) {
    VectorItem item;
    item.type = kVectorItemShape;
    item.styleGroups.resize(1);
    VectorStyleGroup& g = item.styleGroups[0];
    auto* fill = new VectorFill;
    fill->kind = kVectorFillSolid;
    fill->colour = kRed;
    g.fills.push_back(fill);
    g.lineColours.push_back(kBlue);
    VectorSubShape s;
    s.fillIndex = 0;
    s.lineIndex = 0;
    s.fillVertices.assign(count, VectorPoint{1, 1});
    s.fillTriangles = {{0, 1, 2}};
    s.lineVertices.assign(3, VectorPoint{2, 2});
    s.lineTriangles = {{0, 1, 2}};
    g.subShapes.push_back(s);
    VectorDrawSource source;
    testing::internal::CaptureStdout();
    const int drawn = Draw(source, item, false);
    const std::string out = testing::internal::GetCapturedStdout();
    recorder_.Take();
    if (count == 65536u) {
      EXPECT_EQ(2, drawn);
      EXPECT_EQ("", out);
    } else {
      EXPECT_EQ(0, drawn);
      EXPECT_EQ("SWF subshape has too many verts!!", out);
    }
    delete fill;
  }
}

// A frame whose first item is a clip layer up to depth 3: the item at depth 2
// shows only inside it, the one at depth 4 everywhere, and the stencil buffer
// is clean afterwards.
TEST_F(VectorDraw, ClipLayersOfAFrameLimitTheItemsBelowTheirDepthAndLeaveTheStencilClean) {
  VectorWriter w;
  w.Header(6);
  w.Word(3);
  WriteSquareShape(w, 6, 1, 400, kRed);    // the clip: 20 x 20 px
  WriteSquareShape(w, 6, 2, 2000, kBlue);  // 100 x 100 px
  WriteSquareShape(w, 6, 3, 200, kRed);    // 10 x 10 px
  w.Int(0), w.Word(1), w.Bounds(0, 2000, 0, 2000), w.Word(0), w.Int(0), w.Int(0);
  w.Word(3);
  w.Bounds(0, 2000, 0, 2000);
  WriteFrameItem(w, 0, 1, 3);
  WriteFrameItem(w, 1, 2, 0);
  WriteFrameItem(w, 2, 4, 0, 3000, 0);  // at 150 px to the right
  Parsed p(w.Bytes());
  ASSERT_NE(nullptr, p.data) << p.error;
  VectorDrawSource source;
  source.data = p.data;
  Vector_DrawFrame(source, 0, 0xFFFFFF, 0, 0, 10, 10, 1, 1, 0, 1);
  Graphics_Flush();
  EXPECT_EQ(20 * 20 + 10 * 10, Lit());
  EXPECT_EQ(Colour(0, 0, 254, 0), ScreenRGB(15, 15));   // the big square inside the clip
  EXPECT_EQ(0u, ScreenRGB(40, 40));                   // ... and not outside it
  EXPECT_EQ(Colour(254, 0, 0, 0), ScreenRGB(165, 15));  // the item above the clip's depth
  EXPECT_TRUE(StencilClear());
  EXPECT_EQ(0u, RenderStateManager::GetRenderState(RS_StencilEnable));
}

// A clip layer that runs out below the item's depth stops clipping even when
// a longer one was pushed after it: clip A (depth 1, up to 3) covers 10..30,
// clip B (depth 2, up to 10) covers 20..40, and the square at depth 5 shows
// wherever B is, inside A or not.
TEST_F(VectorDraw, AClipLayerEndsAtItsDepthUnderALongerOne) {
  VectorWriter w;
  w.Header(6);
  w.Word(2);
  WriteSquareShape(w, 6, 1, 400, kRed);   // the clips: 20 x 20 px
  WriteSquareShape(w, 6, 2, 800, kBlue);  // 40 x 40 px
  w.Int(0), w.Word(1), w.Bounds(0, 800, 0, 800), w.Word(0), w.Int(0), w.Int(0);
  w.Word(3);
  w.Bounds(0, 800, 0, 800);
  WriteFrameItem(w, 0, 1, 3);
  WriteFrameItem(w, 0, 2, 10, 200, 0);  // 10 px to the right
  WriteFrameItem(w, 1, 5, 0);
  Parsed p(w.Bytes());
  ASSERT_NE(nullptr, p.data) << p.error;
  VectorDrawSource source;
  source.data = p.data;
  Vector_DrawFrame(source, 0, 0xFFFFFF, 0, 0, 10, 10, 1, 1, 0, 1);
  Graphics_Flush();
  EXPECT_EQ(20 * 20, Lit());
  EXPECT_EQ(0u, ScreenRGB(15, 15));                     // A only
  EXPECT_EQ(Colour(0, 0, 254, 0), ScreenRGB(25, 15));   // A and B
  EXPECT_EQ(Colour(0, 0, 254, 0), ScreenRGB(35, 15));   // B only
  EXPECT_EQ(0u, ScreenRGB(45, 15));                     // neither
  EXPECT_TRUE(StencilClear());
}

// An alpha far above 1 draws as 1, for frames and for draw_shape alike (it
// was turned into an integer before the clamp, which overflowed to nothing);
// one that is not a number draws clear.
TEST_F(VectorDraw, AlphaIsClampedBeforeItBecomesAByte) {
  Parsed p(SquaresSprite(6, 100, {kRed}, {{1, 0}}));
  ASSERT_NE(nullptr, p.data) << p.error;
  VectorDrawSource source;
  source.data = p.data;
  // The alpha bytes a frame and draw_shape draw with (each path scales alpha
  // its own way); 99 when nothing was drawn.
  auto bytes = [&](float alpha) {
    recorder_.Take();
    Vector_DrawFrame(source, 0, 0xFFFFFF, 0, 0, 10, 10, 1, 1, 0, alpha);
    std::vector<RecordedBatch> frame = recorder_.Take();
    VectorShape_DrawSingle(source, -1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1);
    VectorShape_DrawSingle(source, 1, 1, 0, 0xFFFFFF, 0, 10, 10, 1, 1, 0, alpha);
    VectorShape_DrawSingle(source, -2, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1);
    std::vector<RecordedBatch> shape = recorder_.Take();
    return std::pair<uint32_t, uint32_t>(frame.empty() ? 99 : frame[0].pc[0].colour >> 24,
                                         shape.empty() ? 99 : shape[0].pc[0].colour >> 24);
  };
  const std::pair<uint32_t, uint32_t> full = bytes(1.0f);
  EXPECT_EQ(0xFEu, full.first);
  for (float alpha : {2.0f, 1e10f, std::numeric_limits<float>::infinity()})
    EXPECT_EQ(full, bytes(alpha)) << alpha;
  for (float alpha : {-1e10f, std::nanf("")}) EXPECT_EQ((std::pair<uint32_t, uint32_t>(0, 0)), bytes(alpha)) << alpha;
}

// draw_shape's sequence: begin; a clip shape (depth 1, clip depth 3); a shape
// at depth 2 drawn only inside it; a shape at depth 4 removes the clip first
// and draws unclipped; end restores the six states.
TEST_F(VectorDraw, DrawShapeSequencesKeepTheirClipShapesAcrossCalls) {
  Parsed p(SquaresSprite(6, 400, {kRed, kBlue}, {{1, 0}}));
  ASSERT_NE(nullptr, p.data) << p.error;
  VectorDrawSource source;
  source.data = p.data;
  const uint32_t colourWrite = RenderStateManager::GetRenderState(RS_ColourWriteEnable);
  VectorShape_DrawSingle(source, -1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1);
  VectorShape_DrawSingle(source, 1, 1, 3, 0xFFFFFF, 0, 10, 10, 1, 1, 0, 1);  // 20 x 20 at (10, 10)
  EXPECT_EQ(1, VectorShape_ClipCount());
  VectorShape_DrawSingle(source, 2, 2, 0, 0xFFFFFF, 0, 20, 20, 1, 1, 0, 1);  // 20 x 20 at (20, 20)
  Graphics_Flush();
  EXPECT_EQ(10 * 10, Lit());  // only the overlap
  VectorShape_DrawSingle(source, 2, 4, 0, 0xFFFFFF, 0, 100, 100, 1, 1, 0, 1);
  EXPECT_EQ(0, VectorShape_ClipCount());
  EXPECT_EQ(0u, RenderStateManager::GetRenderState(RS_StencilEnable));
  Graphics_Flush();
  EXPECT_EQ(10 * 10 + 20 * 20, Lit());
  VectorShape_DrawSingle(source, -2, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1);
  EXPECT_EQ(colourWrite, RenderStateManager::GetRenderState(RS_ColourWriteEnable));
  EXPECT_TRUE(StencilClear());

  // The end call draws out clip shapes still pending.
  VectorShape_DrawSingle(source, -1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1);
  VectorShape_DrawSingle(source, 1, 1, 5, 0xFFFFFF, 0, 10, 10, 1, 1, 0, 1);
  VectorShape_DrawSingle(source, 1, 2, 5, 0xFFFFFF, 0, 15, 15, 1, 1, 0, 1);
  EXPECT_EQ(2, VectorShape_ClipCount());
  VectorShape_DrawSingle(source, -2, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1);
  EXPECT_EQ(0, VectorShape_ClipCount());
  EXPECT_TRUE(StencilClear());
}

TEST_F(VectorDraw, HitTestsFindFillsOnly) {
  VectorWriter w;
  w.Header(6);
  w.Word(1);
  WriteSquareShape(w, 6, 5, 200, kRed, true);  // a 10 x 10 fill, an outline band above it
  w.Int(0), w.Word(1), w.Bounds(0, 200, 0, 200), w.Word(0), w.Int(0), w.Int(0);
  w.Word(0), w.Bounds(0, 0, 0, 0);
  Parsed p(w.Bytes());
  ASSERT_NE(nullptr, p.data) << p.error;
  VectorDrawSource source;
  source.data = p.data;
  struct Case {
    int32_t id;
    float x, y, angle, scale, px, py;
    bool hit;
  } cases[] = {
      {5, 0, 0, 0, 1, 5, 5, true},       {5, 0, 0, 0, 1, 5, -1.5f, false},  // the outline band
      {5, 0, 0, 0, 1, 11, 5, false},     {5, 100, 50, 0, 2, 119, 69, true},
      {5, 0, 0, 90, 1, 5, -5, true},     {6, 0, 0, 0, 1, 5, 5, false},      // no such shape
      {5, 0, 0, 90, 1, -5, 5, false},    // turned the other way
      // The edges follow the point_in_triangle rule: of the triangle (0,0)
      // (10,0) (10,10), the edge from the second corner to the third is out.
      {5, 0, 0, 0, 1, 10, 5, false},     {5, 0, 0, 0, 1, 5, 10, false},
      {5, 0, 0, 0, 1, 5, 0, true},       {5, 0, 0, 0, 1, 0, 5, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.hit, VectorShape_HitTest(source, c.id, c.x, c.y, c.angle, c.scale, c.scale, c.px, c.py))
        << c.id << " at " << c.px << "," << c.py;
}

// A positive angle turns shapes counter-clockwise on screen, as it turns
// bitmap sprites: a 20 x 20 square placed at (100, 100) and turned by 90
// degrees covers (100, 80) to (120, 100), whether drawn as a frame or by
// draw_shape.
TEST_F(VectorDraw, ShapesTurnTheWayBitmapsTurn) {
  Parsed p(SquaresSprite(6, 400, {kRed}, {{1, 0}}));
  ASSERT_NE(nullptr, p.data) << p.error;
  VectorDrawSource source;
  source.data = p.data;
  for (bool asFrame : {true, false}) {
    SCOPED_TRACE(asFrame ? "frame" : "draw_shape");
    Graphics_Clear(0xFF000000u, 0, 7, 1.0f);
    if (asFrame)
      Vector_DrawFrame(source, 0, 0xFFFFFF, 0, 0, 100, 100, 1, 1, 90, 1);
    else
      VectorShape_DrawSingle(source, 1, 0, 0, 0xFFFFFF, 0, 100, 100, 1, 1, 90, 1);
    Graphics_Flush();
    EXPECT_EQ(20 * 20, Lit());
    EXPECT_NE(0u, ScreenRGB(110, 90));
    EXPECT_EQ(0u, ScreenRGB(90, 110));
  }
}

// draw_shape finds shapes by id: a sprite whose timeline has no frames still
// draws them.
TEST_F(VectorDraw, DrawShapeDrawsTheShapesOfASpriteWithoutFrames) {
  VectorWriter w;
  w.Header(6);
  w.Word(1);
  WriteSquareShape(w, 6, 5, 200, kRed);  // 10 x 10 px
  w.Int(0), w.Word(0), w.Bounds(0, 200, 0, 200), w.Word(0), w.Int(0), w.Int(0);
  Parsed p(w.Bytes());
  ASSERT_NE(nullptr, p.data) << p.error;
  ASSERT_TRUE(p.data->timeline.frames.empty());
  VectorDrawSource source;
  source.data = p.data;
  VectorShape_DrawSingle(source, 5, 0, 0, 0xFFFFFF, 0, 40, 40, 1, 1, 0, 1);
  Graphics_Flush();
  EXPECT_EQ(10 * 10, Lit());
}

// Tiles 30 px wide over a region 100 px wide: ceil(100 / 30) + 1 columns.
TEST_F(VectorDraw, TiledVectorSpritesDrawOneColumnMoreThanFits) {
  Startup_RegisterSpriteGraphics();
  CSprite sprite;
  const std::vector<uint8_t> bytes = SquaresSprite(6, 600, {kRed}, {{1, 0}});
  ASSERT_TRUE(sprite.LoadVector(bytes.data(), bytes.size(), 0, 0, true));
  sprite.spriteType = SPRITE_VECTOR;
  recorder_.Take();
  sprite.DrawTiled(0, true, false, 0xFFFFFF, 10, 0, 1, 1, 0, 0, 100, 30, 1);
  EXPECT_EQ(5 * 2 * 3, Vertices(recorder_.Take()));
  sprite.DrawTiled(0, true, true, 0xFFFFFF, 10, 0, 1, 1, 0, 0, 100, 30, 1);
  EXPECT_EQ(5 * 2 * 2 * 3, Vertices(recorder_.Take()));
  sprite.DrawTiled(0, true, false, 0xFFFFFF, 10, 0, 0, 1, 0, 0, 100, 30, 1);
  EXPECT_EQ(0, Vertices(recorder_.Take()));
}

// Tiles far smaller than a pixel (scale 0.00001: 0.0003 px) over a region of
// 100 by 30: only the tile under each pixel centre can be seen, so at most
// one a pixel is drawn (the region asks for 333,335 columns and 100,001 rows).
TEST_F(VectorDraw, TiledVectorSpritesFarBelowAPixelDrawOneTileAPixel) {
  Startup_RegisterSpriteGraphics();
  CSprite sprite;
  const std::vector<uint8_t> bytes = SquaresSprite(6, 600, {kRed}, {{1, 0}});
  ASSERT_TRUE(sprite.LoadVector(bytes.data(), bytes.size(), 0, 0, true));
  sprite.spriteType = SPRITE_VECTOR;
  recorder_.Take();
  sprite.DrawTiled(0, true, true, 0xFFFFFF, 10, 0, 0.00001f, 0.00001f, 0, 0, 100, 30, 1);
  const int drawn = Vertices(recorder_.Take());
  EXPECT_GE(drawn, 100 * 30 * 2 * 3);
  EXPECT_LE(drawn, 101 * 31 * 2 * 3);
  // Tiled one way only: the other direction keeps its one tile.
  sprite.DrawTiled(0, true, false, 0xFFFFFF, 10, 0, 0.00001f, 0.00001f, 0, 0, 100, 30, 1);
  const int row = Vertices(recorder_.Take());
  EXPECT_GE(row, 100 * 2 * 3);
  EXPECT_LE(row, 101 * 2 * 3);
}

// A ".zqs" file added at run time draws through the sprite draw path and
// answers draw_shape and collision_shape.
TEST_F(VectorDraw, AVectorSpriteFileDrawsAndAnswersTheShapeBuiltins) {
  TemporaryHome home("vectordraw");
  Startup_RegisterSpriteGraphics();
  const std::vector<uint8_t> bytes = SquaresSprite(6, 400, {kRed}, {{1, 0}});  // shape 1, 20 x 20 px
  ASSERT_TRUE(File_WriteSave("shape.zqs", bytes.data(), bytes.size()));
  Sprite_Clear();
  const int32_t index = Sprite_Add("shape.zqs", 1, false, false, false, true, 0, 0);
  ASSERT_GE(index, 0);
  Sprite_Get(index)->DrawStretched(0, 0xFFFFFF, 30, 30, 20, 20, 1);  // the sprite draw path, no culling
  Graphics_Flush();
  EXPECT_EQ(20 * 20, Lit());
  EXPECT_EQ(Colour(254, 0, 0, 0), ScreenRGB(35, 45));

  Function_Clear();
  GraphicImages_RegisterSprites();
  const double id = index;
  EXPECT_EQ(1.0, Builtin("collision_shape", {id, 1, 30, 30, 0, 1, 1, 35, 35}));
  EXPECT_EQ(0.0, Builtin("collision_shape", {id, 1, 30, 30, 0, 1, 1, 55, 35}));
  EXPECT_EQ(0.0, Builtin("collision_shape", {id, 2, 30, 30, 0, 1, 1, 35, 35}));
  Builtin("draw_shape", {id, 1, 1, 0, 100, 100, 2, 1, 0, 0xFFFFFF, 0x00FF00, 1});
  Graphics_Flush();
  EXPECT_EQ(20 * 20 + 40 * 20, Lit());
  // The red fill (through a multiply of 255: 253) plus a green add colour.
  EXPECT_EQ(Colour(253, 255, 0, 0), ScreenRGB(135, 110));
  Function_Clear();
  Sprite_FreeAll();
}

}  // namespace
