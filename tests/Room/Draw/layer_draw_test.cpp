// Layer and tile map drawing through the real batcher under Xvfb: the exact
// corners and texture coordinates of tile map cells (mirror, flip, rotate),
// culling against the view, empty cells, runs longer than one batch, the
// element draws (tiles culled after the layer offset, backgrounds filled or
// stretched), the order and depth of layers, and a layer stopped by a
// deactivated instance.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Background/Background_Class.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/DrawRecorder.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_ResourceServices.h"
#include "Graphics/Graphics_Texture.h"
#include "Javascript/Instance.h"
#include "Linux/Startup_Services.h"
#include "Runner/GameData_Graphics.h"
#include "Room/Draw/Layer_Draw.h"
#include "Room/Draw/Room_Views.h"
#include "Room/Draw/TwoLayerRoom.h"
#include "Room/Room_Main.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Table.h"

namespace {

// The tile set: a 64 x 32 texture of 16 x 16 tiles, four to a row; tile
// index k shows image tile k, except index 3, whose image is 0 (nothing).
const uint32_t kTileIds[8] = {0, 1, 2, 0, 4, 5, 6, 7};

struct UV {
  float u, v;
};
struct Corner {
  float u, v, x, y;
};

// Gives each test a window, a tile set and a white sprite, with blending and texture filtering off
// so that pixels read back exactly as drawn. The draw depth, the forced depth and the layout
// switch are globals that outlast a test, so TearDown resets them.
class LayerDrawTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // A skip in the base SetUp returns only from that function, so each derived level has to ask
    // before it touches the graphics.
    if (IsSkipped()) return;
    g_WindowWidth = g_WindowHeight = kTestWindowSize;
    ASSERT_TRUE(GR_D3D_Init(TestGL().window, kTestWindowSize, kTestWindowSize, 0));
    // Layers and tile maps belong to the newer layout, which draws at depth.
    D3D_SetNewerLayout(true);
    RenderStateManager::SetRenderState(RS_BlendEnable, 0);
    Graphics_SetTextureInterpolation(false);
    Startup_RegisterSpriteGraphics();
    tileset_ = Background_AddEmpty();
    CBackground* b = Background_Get(tileset_);
    b->texture = Texture_Create(64, 32);
    ASSERT_GE(b->texture, 0);
    b->tileWidth = b->tileHeight = 16;
    // The texture holds 64 / 16 = 4 columns and 32 / 16 = 2 rows, which makes the 8 tiles counted
    // below.
    b->tileColumns = 4;
    b->framesPerTile = 1;
    b->tileCount = 8;
    b->tileIds = kTileIds;
    // A 4 x 4 white sprite.
    std::vector<uint8_t> white(4 * 4 * 4, 255);
    sprite_ = Sprite_AddFromPixels(white.data(), 4, 4, 1, false, false, 0, 0);
    ASSERT_GE(sprite_, 0);
    g_DrawDepth = 0;
    Layer_SetForcedDrawDepth(false, 0);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    D3D_SetNewerLayout(false);
    Background_Clear();
    Sprite_FreeAll();
    Texture_FreeAll();
    g_DrawDepth = 0;
    Layer_SetForcedDrawDepth(false, 0);
    Graphics_SetTextureInterpolation(true);
  }
  // Joins the batches in the order they were recorded, so a test can index vertices without
  // knowing where one batch ended.
  static std::vector<VertexTC> Vertices(const std::vector<RecordedBatch>& batches) {
    std::vector<VertexTC> out;
    for (const RecordedBatch& b : batches) out.insert(out.end(), b.tc.begin(), b.tc.end());
    return out;
  }
  // The element points into the caller's vector, which must neither be resized nor destroyed
  // before the element is drawn.
  CLayerTilemapElement Tilemap(int32_t w, int32_t h, std::vector<uint32_t>* cells) {
    CLayerTilemapElement t;
    t.tileset = tileset_;
    t.width = w;
    t.height = h;
    t.cells = cells->data();
    return t;
  }
  int tileset_ = -1;
  int32_t sprite_ = -1;
};

// Draws one cell with each set of bits and compares all six vertices. Rotate is a quarter turn
// clockwise, so the top-left corner shows the tile's bottom-left. Mirror is applied before the
// turn: with both, the top-left corner shows the bottom-left of the mirrored tile, which is (uR,
// vB).
TEST_F(LayerDrawTest, CellCornersFollowMirrorFlipAndRotate) {
  // Image tile 5: column 1, row 1: u 0.25..0.5, v 0.5..1.
  const float uL = 0.25f, uR = 0.5f, vT = 0.5f, vB = 1.0f;
  struct Case {
    const char* what;
    uint32_t bits;
    UV tl, tr, bl, br;
  } cases[] = {
      {"plain", 0, {uL, vT}, {uR, vT}, {uL, vB}, {uR, vB}},
      {"mirror", TILE_MIRROR, {uR, vT}, {uL, vT}, {uR, vB}, {uL, vB}},
      {"flip", TILE_FLIP, {uL, vB}, {uR, vB}, {uL, vT}, {uR, vT}},
      {"rotate", TILE_ROTATE, {uL, vB}, {uL, vT}, {uR, vB}, {uR, vT}},
      {"mirror and rotate", TILE_MIRROR | TILE_ROTATE, {uR, vB}, {uR, vT}, {uL, vB}, {uL, vT}},
  };
  CLayer layer;
  layer.xoffset = 100;
  layer.yoffset = 50;
  // With a layer the vertices take this depth and not the 0 passed to the draw.
  g_DrawDepth = 7;
  for (const Case& c : cases) {
    // Cells are stored row by row: row 1 * width 3 + column 2 = index 5.
    std::vector<uint32_t> cells = {0, 0, 0, 0, 0, 5u | c.bits};  // 3 x 2: the cell at column 2, row 1
    CLayerTilemapElement t = Tilemap(3, 2, &cells);
    t.x = 4;
    DrawRecorder recorder;
    Tilemap_Draw(ViewRect{0, 0, 256, 256}, &layer, &t, 0, 0, 0);
    std::vector<VertexTC> v = Vertices(recorder.Take());
    ASSERT_EQ(6u, v.size()) << c.what;
    // Layer offset, map position and cell add up: 100 + 4 + 2 * 16 = 136 across, and 50 + 0 + 1 *
    // 16 = 66 down.
    const float x0 = 104 + 32, y0 = 50 + 16;
    // Two triangles per cell: top-left, top-right, bottom-left, then bottom-left, top-right,
    // bottom-right.
    const Corner expected[6] = {{c.tl.u, c.tl.v, x0, y0},           {c.tr.u, c.tr.v, x0 + 16, y0},
                                {c.bl.u, c.bl.v, x0, y0 + 16},      {c.bl.u, c.bl.v, x0, y0 + 16},
                                {c.tr.u, c.tr.v, x0 + 16, y0},      {c.br.u, c.br.v, x0 + 16, y0 + 16}};
    for (int i = 0; i < 6; ++i) {
      EXPECT_FLOAT_EQ(expected[i].u, v[i].u) << c.what << " vertex " << i;
      EXPECT_FLOAT_EQ(expected[i].v, v[i].v) << c.what << " vertex " << i;
      EXPECT_FLOAT_EQ(expected[i].x, v[i].x) << c.what << " vertex " << i;
      EXPECT_FLOAT_EQ(expected[i].y, v[i].y) << c.what << " vertex " << i;
      EXPECT_FLOAT_EQ(7.0f, v[i].z) << c.what;
      EXPECT_EQ(0xFFFFFFFFu, v[i].colour) << c.what;
    }
  }
}

// Counts the vertices for views inside, across and beyond a 100 x 100 map. The cell at the view's
// far edge is included: a view 64 wide from 0 reaches column 64 / 16 = 4, so 5 columns, and 48
// high reaches row 3, so 4 rows. From 100 to 164 it is columns 6 to 10, again 5. At 1590 only
// column 99 is left, with rows 0 and 1.
TEST_F(LayerDrawTest, OnlyCellsInsideTheViewAreVisitedAndEmptyOnesGiveTheirVerticesBack) {
  std::vector<uint32_t> cells(100 * 100, 1);
  CLayerTilemapElement t = Tilemap(100, 100, &cells);
  struct Case {
    const char* what;
    ViewRect view;
    float xoffset;
    size_t quads;
  } cases[] = {
      {"top-left", {0, 0, 64, 48}, 0, 5 * 4},
      {"inside", {100, 100, 164, 148}, 0, 5 * 4},
      {"past the map", {1590, 0, 1700, 16}, 0, 1 * 2},
      {"all left of the map", {-200, 0, -40, 16}, 0, 0},
      {"shifted by the layer", {0, 0, 64, 48}, 600, 0},
  };
  for (const Case& c : cases) {
    CLayer layer;
    // The offset moves the map, not the view: at 600 the map starts well to the right of a view
    // that ends at 64.
    layer.xoffset = c.xoffset;
    DrawRecorder recorder;
    Tilemap_Draw(c.view, &layer, &t, 0, 0, 0);
    EXPECT_EQ(c.quads * 6, Vertices(recorder.Take()).size()) << c.what;
  }
  // Cells of index 0, masked away, or whose image tile is 0 draw nothing.
  std::vector<uint32_t> sparse = {0, 3, 1, TILE_MIRROR, 2, 0x80000u};
  CLayerTilemapElement s = Tilemap(6, 1, &sparse);
  CLayer layer;
  DrawRecorder recorder;
  Tilemap_Draw(ViewRect{0, 0, 256, 256}, &layer, &s, 0, 0, 0);
  std::vector<VertexTC> v = Vertices(recorder.Take());
  // Only the cells with 1 and 2 are left, at columns 2 and 4, so their quads start at x = 32 and x
  // = 64.
  ASSERT_EQ(12u, v.size());
  EXPECT_FLOAT_EQ(32.0f, v[0].x);
  EXPECT_FLOAT_EQ(64.0f, v[6].x);
}

TEST_F(LayerDrawTest, AMapLargerThanABatchIsWrittenInRuns) {
  std::vector<uint32_t> cells(70 * 70, 2);
  CLayerTilemapElement t = Tilemap(70, 70, &cells);
  DrawRecorder recorder;
  // No layer is given, so there is no offset and the last argument sets the depth.
  Tilemap_Draw(ViewRect{0, 0, 1024, 1024}, nullptr, &t, 0, 0, 3);
  std::vector<RecordedBatch> batches = recorder.Take();
  EXPECT_GE(batches.size(), 2u);
  std::vector<VertexTC> v = Vertices(batches);
  // The view reaches column and row 1024 / 16 = 64, so 65 of the 70 are drawn each way: 65 * 65 *
  // 6 = 25350 vertices.
  ASSERT_EQ(65u * 65u * 6u, v.size());
  EXPECT_FLOAT_EQ(3.0f, v.back().z) << "without a layer the given depth";
  // The last vertex is the bottom-right corner of the cell in column 64, hence the extra 16.
  EXPECT_FLOAT_EQ(64.0f * 16.0f + 16.0f, v.back().x);
}

TEST_F(LayerDrawTest, ASingleTileIsDrawnWhereverItIs) {
  DrawRecorder recorder;
  const ViewRect view{0, 0, 10, 10};
  // The tile lies far outside the 10 x 10 view and is drawn all the same: the view does not cull
  // here.
  Tile_DrawSingle(&view, tileset_, 6u | TILE_FLIP, 0, 500, 600, 2);
  Tile_DrawSingle(&view, tileset_, 3, 0, 0, 0, 2);  // image tile 0
  // Without a view nothing is drawn, so all six vertices below come from the first call.
  Tile_DrawSingle(nullptr, tileset_, 6, 0, 0, 0, 2);
  std::vector<VertexTC> v = Vertices(recorder.Take());
  ASSERT_EQ(6u, v.size());
  EXPECT_FLOAT_EQ(500.0f, v[0].x);
  EXPECT_FLOAT_EQ(600.0f, v[0].y);
  EXPECT_FLOAT_EQ(1.0f, v[0].v) << "flipped: the top edge takes the tile's bottom";
  // Tile 6 is in column 2: 2 * 16 / 64 = 0.5.
  EXPECT_FLOAT_EQ(0.5f, v[0].u);
}

// The tile spans -400 to -396 before the offset. Offset 399 puts it at -1 to 3, partly in view, so
// it is drawn; 395 puts it at -5 to -1, just outside. Culling by the tile's own position would
// drop it in all four cases.
TEST_F(LayerDrawTest, ATileElementIsCulledWhereItIsDrawnAfterTheLayerOffset) {
  CLayerTileElement tile;
  tile.visible = true;
  tile.spriteIndex = sprite_;
  tile.x = -400;
  tile.width = tile.height = 4;
  struct Case {
    float xoffset;
    bool drawn;
  } cases[] = {{500, true}, {0, false}, {399, true}, {395, false}};
  for (const Case& c : cases) {
    CLayer layer;
    layer.xoffset = c.xoffset;
    DrawRecorder recorder;
    Layer_DrawTileElement(ViewRect{0, 0, 256, 256}, &layer, &tile);
    std::vector<VertexTC> v = Vertices(recorder.Take());
    EXPECT_EQ(c.drawn, !v.empty()) << c.xoffset;
    if (!v.empty()) {
      // The leftmost vertex is searched for, so the check does not depend on the order in which
      // the sprite's corners are written.
      const auto left = std::min_element(v.begin(), v.end(), [](auto& a, auto& b) { return a.x < b.x; });
      EXPECT_FLOAT_EQ(c.xoffset - 400, left->x);
    }
  }
}

TEST_F(LayerDrawTest, BackgroundElements) {
  CLayer layer;
  CLayerBackgroundSettings settings;
  CLayerBackgroundElement element;
  element.settings = &settings;
  // Without a sprite: the whole target takes the colour.
  settings.spriteIndex = -1;
  // Colours keep red in the lowest byte, so the highest of these three bytes is blue.
  settings.blend = 0xFF0000;  // blue
  Draw_Clear(0xFF000000u);
  Layer_DrawBackgroundElement(ViewRect{0, 0, 256, 256}, &layer, &element);
  EXPECT_EQ(Colour(0, 0, 255, 0), ScreenRGB(0, 0));
  EXPECT_EQ(Colour(0, 0, 255, 0), ScreenRGB(255, 255));
  // Stretched over a 16 x 12 room: scale 4 x 3.
  CRoom room;
  room.width = 16;
  room.height = 12;
  CRoom* saved = g_RunRoom;
  // The stretch takes its size from the current room, not from the 256 x 256 view, so a small room
  // is put in place for this part.
  g_RunRoom = &room;
  settings.spriteIndex = sprite_;
  settings.stretch = true;
  settings.blend = 0xFFFFFF;
  {
    DrawRecorder recorder;
    Layer_DrawBackgroundElement(ViewRect{0, 0, 256, 256}, &layer, &element);
    std::vector<VertexTC> v = Vertices(recorder.Take());
    ASSERT_FALSE(v.empty());
    // The far corner shows the scale: 4 * 4 = 16 across and 4 * 3 = 12 down.
    float right = 0, bottom = 0;
    for (const VertexTC& p : v) {
      right = std::max(right, p.x);
      bottom = std::max(bottom, p.y);
    }
    EXPECT_FLOAT_EQ(16.0f, right);
    EXPECT_FLOAT_EQ(12.0f, bottom);
  }
  g_RunRoom = saved;
  EXPECT_EQ(0, Sprite_Get(sprite_)->xOrigin) << "the origin is given back";
}

// A tile set image of two 16 x 16 tiles, the first (always empty) transparent
// and the second in four quarters, red, green / blue, white, placed on a page
// whole or trimmed to the second tile. Trimmed, the cells go through the
// general draw; whole, straight into the batch: both must show each mirror,
// flip and rotate alike, as the corner rules give them.
TEST_F(LayerDrawTest, TrimmedTileSetsShowEveryCellAsTheDirectDrawDoes) {
  const uint32_t red = Colour(255, 0, 0, 0), green = Colour(0, 255, 0, 0), blue = Colour(0, 0, 255, 0),
                 white = Colour(255, 255, 255, 0);
  auto tilePixel = [&](int x, int y) { return x < 8 ? (y < 8 ? red : blue) : (y < 8 ? green : white); };
  std::vector<uint8_t> whole(32 * 16 * 4, 0), trimmed(16 * 16 * 4, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // The pattern's colours carry alpha 0, as the screen readings do; the image needs full alpha
      // to be visible.
      const uint32_t c = tilePixel(x, y) | 0xFF000000u;
      // In the whole image the second tile starts 16 pixels into each 32-pixel row; the trimmed
      // image holds that tile alone.
      memcpy(&whole[(y * 32 + 16 + x) * 4], &c, 4);
      memcpy(&trimmed[(y * 16 + x) * 4], &c, 4);
    }
  const int wholePage = Texture_CreateFromImage(32, 16, whole.data(), int(whole.size()));
  const int trimmedPage = Texture_CreateFromImage(16, 16, trimmed.data(), int(trimmed.size()));
  ASSERT_GE(wholePage, 0);
  ASSERT_GE(trimmedPage, 0);
  TexturePageEntry wholeEntry{0, 0, 32, 16, 0, 0, 32, 16, 32, 16, int16_t(wholePage)};
  // The page holds only 16 x 16 pixels, which belong 16 to the right in an image that still counts
  // as 32 x 16.
  TexturePageEntry trimmedEntry{0, 0, 16, 16, 16, 0, 16, 16, 32, 16, int16_t(trimmedPage)};
  static const uint32_t kIds[2] = {0, 1};
  CBackground* set = Background_Get(tileset_);
  set->tileColumns = 2;
  set->tileCount = 2;
  // The tile set still points at these ids when the test returns, so they are static.
  set->tileIds = kIds;
  // The screen's quarters (top-left, top-right, bottom-left, bottom-right).
  struct Case {
    uint32_t bits;
    // Mirror and flip come first, then the quarter turn. Mirror with rotate: the mirrored tile is
    // green, red / white, blue, and turning it clockwise gives white, green / blue, red.
    uint32_t tl, tr, bl, br;
  } cases[] = {
      {0, red, green, blue, white},
      {TILE_MIRROR, green, red, white, blue},
      {TILE_FLIP, blue, white, red, green},
      {TILE_MIRROR | TILE_FLIP, white, blue, green, red},
      {TILE_ROTATE, blue, red, white, green},
      {TILE_MIRROR | TILE_ROTATE, white, green, blue, red},
      {TILE_FLIP | TILE_ROTATE, red, blue, green, white},
      {TILE_MIRROR | TILE_FLIP | TILE_ROTATE, green, white, red, blue},
  };
  // Backgrounds draw through the resource graphics services, as the runner wires them.
  Graphics_FillResourceServices(&GameData_Graphics());
  const ViewRect view{0, 0, 256, 256};
  for (TexturePageEntry* entry : {&wholeEntry, &trimmedEntry}) {
    set->texturePageEntry = entry;
    TilesetUV uv;
    ASSERT_TRUE(Tileset_GetUV(set, &uv));
    // Makes sure that the two entries really take the two different paths; otherwise the
    // comparison would test one path twice.
    EXPECT_EQ(entry == &wholeEntry, uv.direct);
    for (const Case& c : cases) {
      for (int single = 0; single < 2; ++single) {
        Draw_Clear(0xFF000000u);
        // The cell in column 1 lands at 16 + 16 = 32 across and 32 down, the place given to the
        // single tile, so both share the same sample points.
        std::vector<uint32_t> cells = {0, 1u | c.bits};
        CLayerTilemapElement t = Tilemap(2, 1, &cells);
        CLayer layer;
        layer.xoffset = 16;
        layer.yoffset = 32;
        if (single != 0)
          Tile_DrawSingle(&view, tileset_, 1u | c.bits, 0, 32, 32, 0);
        else
          Tilemap_Draw(view, &layer, &t, 0, 0, 0);
        // Quads wait in the batch until it is flushed; without this the pixels would be read too
        // early.
        Graphics_Flush();
        // The tile covers 32 to 47 each way, so 36 and 44 fall well inside its 8-pixel quarters.
        const uint32_t shown[4] = {ScreenRGB(36, 36), ScreenRGB(44, 36), ScreenRGB(36, 44), ScreenRGB(44, 44)};
        const uint32_t want[4] = {c.tl, c.tr, c.bl, c.br};
        for (int q = 0; q < 4; ++q)
          EXPECT_EQ(want[q], shown[q]) << (entry == &wholeEntry ? "whole" : "trimmed") << " page, "
                                       << (single != 0 ? "single tile" : "tile map") << ", bits " << std::hex
                                       << c.bits << ", quarter " << q;
        EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(31, 31)) << "nothing outside the cell";
        EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(48, 48)) << "nothing outside the cell";
      }
    }
  }
  // The entries are locals of this test, while the tile set lives until TearDown.
  set->texturePageEntry = nullptr;
}

// Adds the two-layer room to the tile set and sprite of the base fixture. The room is built after
// the sprite it shows, and goes before the base frees the sprites.
class RoomLayersDrawTest : public LayerDrawTest {
 protected:
  void SetUp() override {
    LayerDrawTest::SetUp();
    if (IsSkipped()) return;
    room_ = std::make_unique<TwoLayerRoom>(sprite_);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    room_.reset();
    LayerDrawTest::TearDown();
  }
  // Held by pointer because its constructor needs the sprite index, and because a skipped test
  // must not replace the current room.
  std::unique_ptr<TwoLayerRoom> room_;
};

TEST_F(RoomLayersDrawTest, TheDeeperLayerIsDrawnFirstAtItsDepth) {
  {
    DrawRecorder recorder;
    Room_DrawLayers(ViewRect{0, 0, 256, 256});
    std::vector<VertexTC> v = Vertices(recorder.Take());
    ASSERT_FALSE(v.empty());
    // The mask drops the alpha byte, leaving the blend colour that tells the two sprites apart.
    EXPECT_EQ(0x0000FFu, v.front().colour & 0xFFFFFFu) << "the layer at depth 100 first";
    EXPECT_FLOAT_EQ(100.0f, v.front().z);
    EXPECT_EQ(0x00FF00u, v.back().colour & 0xFFFFFFu);
    EXPECT_FLOAT_EQ(0.0f, v.back().z);
  }
  // The recorder's block has ended; this second draw is for reading the pixels back.
  Draw_Clear(0xFF000000u);
  Room_DrawLayers(ViewRect{0, 0, 256, 256});
  EXPECT_EQ(Colour(255, 0, 0, 0), ScreenRGB(4, 4));
  // Both sprites cover (20, 20), while (4, 4) lies only in the back one, which starts at (0, 0).
  EXPECT_EQ(Colour(0, 255, 0, 0), ScreenRGB(20, 20)) << "the front layer covers the back one";
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(100, 100));

  // A forced depth replaces the layers' own 100 and 0 for each vertex.
  Layer_SetForcedDrawDepth(true, 5);
  DrawRecorder recorder;
  Room_DrawLayers(ViewRect{0, 0, 256, 256});
  for (const VertexTC& p : Vertices(recorder.Take())) EXPECT_FLOAT_EQ(5.0f, p.z);
}

TEST_F(RoomLayersDrawTest, ADeactivatedInstanceStopsItsLayerAndInvisibleLayersAreSkipped) {
  CInstance instance(0, 0, 100001, -1, false);
  instance.instanceFlags |= INSTANCE_DEACTIVATED;
  CLayerInstanceElement element;
  element.kind = LAYER_ELEMENT_INSTANCE;
  element.instance = &instance;
  // The instance comes before the red sprite in the back layer, and the front layer is hidden. An
  // empty recording therefore shows that the walk stopped at the instance and did not just pass
  // over it.
  element.next = &room_->backSprite;
  room_->back.elementsHead = &element;
  room_->front.visible = false;
  DrawRecorder recorder;
  Room_DrawLayers(ViewRect{0, 0, 256, 256});
  EXPECT_TRUE(Vertices(recorder.Take()).empty());
  // The element and the instance are locals, so the layer must stop pointing at them before the
  // test returns.
  room_->back.elementsHead = &room_->backSprite;
}

}  // namespace
