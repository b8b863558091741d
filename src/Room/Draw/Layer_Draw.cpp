// Drawing the layers of a room (see Layer_Draw.h).
#include "Room/Draw/Layer_Draw.h"

#include <cmath>

#include "Background/Background_Class.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Room/Draw/Room_Draw.h"
#include "Room/Draw/Room_DrawHooks.h"
#include "Room/Draw/Room_Views.h"
#include "Room/Room_Main.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Draw.h"
#include "Sprite/Sprite_Table.h"

namespace {

// As a vertex colour this multiplies by one in every channel, so tiles keep their texture's own
// colours and alpha.
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Touching edges count as meeting: with a view from 0 to 320, a tile whose right edge is exactly 0
// is still drawn. Erring this way costs a draw but never drops a visible edge.
bool Meets(const ViewRect& view, float left, float top, float right, float bottom) {
  // A rectangle given with a negative scale runs the other way.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  return left <= static_cast<float>(view.right) && right >= static_cast<float>(view.left) &&
         top <= static_cast<float>(view.bottom) && bottom >= static_cast<float>(view.top);
}

// Fills the whole target with one colour: a quad over clip space under
// identity matrices, with culling off.
void FillTarget(uint32_t colour) {
  // All three matrices are copied out before being replaced, since the fill can come between other
  // elements of a layer that still need them.
  float world[16], view[16], projection[16], identity[16];
  Graphics_GetMatrix(kMatrixWorld, world);
  Graphics_GetMatrix(kMatrixView, view);
  Graphics_GetMatrix(kMatrixProjection, projection);
  Graphics_MatrixIdentity(identity);
  Graphics_SetMatrices(identity, identity, identity);
  RenderStateSnapshot kept;
  RenderStateManager::KeepStates(&kept);
  RenderStateManager::SetRenderState(RS_CullMode, 0);
  CGLTexture* white = Graphics_WhiteTexture();
  // With a white texture the quad uses the textured layout and samples one point, (0, 0), so only
  // the vertex colour shows. Without one it falls back to the layout that has no texture
  // coordinates.
  if (white != nullptr) {
    auto* v = static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleStrip, white, kLayoutTextured, 4));
    if (v != nullptr) {
      // The corners run (-1,-1), (1,-1), (-1,1), (1,1), the zigzag a strip needs for its two
      // triangles to cover the square.
      const float xs[4] = {-1, 1, -1, 1}, ys[4] = {-1, -1, 1, 1};
      for (int i = 0; i < 4; ++i) v[i] = VertexTC{0.0f, 0.0f, colour, xs[i], ys[i], 0.0f};
    }
  } else {
    auto* v = static_cast<VertexPC*>(Graphics_AllocVerts(kPrTriangleStrip, nullptr, kLayoutColour, 4));
    if (v != nullptr) {
      const float xs[4] = {-1, 1, -1, 1}, ys[4] = {-1, -1, 1, 1};
      for (int i = 0; i < 4; ++i) v[i] = VertexPC{xs[i], ys[i], 0.0f, colour};
    }
  }
  // The quad only sits in the batch until here. It must be flushed before the matrices and states
  // are put back, or it would be drawn under the caller's.
  Graphics_Flush();
  Graphics_SetMatrices(world, view, projection);
  RenderStateManager::PutBackStates(kept);
}

// The image tile of a tile index at a frame; 0 (nothing) outside the tile set.
// A negative frame (draw_tile with a frame below 0) would otherwise read the
// frames of the tile before, or before the table.
uint32_t ImageTile(const CBackground* tileset, uint32_t index, int32_t frame) {
  const int32_t perTile = tileset->framesPerTile;
  if (tileset->tileIds == nullptr || perTile <= 0 || frame < 0 || frame >= perTile ||
      index >= static_cast<uint32_t>(tileset->tileCount))
    return 0;
  // The table holds all the frames of tile 0, then those of tile 1, and so on: with 4 frames per
  // tile, tile 3 at frame 2 is entry 3 * 4 + 2 = 14. The product is taken in 64 bits so that it
  // cannot overflow.
  return tileset->tileIds[static_cast<int64_t>(index) * perTile + frame];
}

// One cell's quad: two triangles (top-left, top-right, bottom-left) and
// (bottom-left, top-right, bottom-right) with the mirror, flip and rotate rules.
void WriteCell(VertexTC* v, const TilesetUV& uv, int32_t columns, uint32_t n, uint32_t cell, float x, float y, float w,
               float h, float z) {
  // The remainder gives the column and the quotient the row: tile 19 in a set of 8 columns is
  // column 3, row 2. The stride includes the border on both sides of a tile, and the offset skips
  // the first border. The caller must have checked that columns is positive.
  float uL = static_cast<float>(n % static_cast<uint32_t>(columns)) * uv.uStride + uv.uOffset;
  float uR = uL + uv.uSize;
  float vT = static_cast<float>(n / static_cast<uint32_t>(columns)) * uv.vStride + uv.vOffset;
  float vB = vT + uv.vSize;
  // Mirror and flip swap the edges before the corners are built, so a rotation below turns the
  // tile already mirrored or flipped.
  if ((cell & TILE_MIRROR) != 0) std::swap(uL, uR);
  if ((cell & TILE_FLIP) != 0) std::swap(vT, vB);
  float tl[2] = {uL, vT}, tr[2] = {uR, vT}, bl[2] = {uL, vB}, br[2] = {uR, vB};
  // A quarter turn clockwise: the image's top-left corner moves to the quad's top right, its
  // bottom-left to the top left. Only texture coordinates change, so the cell keeps its w by h
  // box.
  if ((cell & TILE_ROTATE) != 0) {
    tl[0] = uL, tl[1] = vB;
    tr[0] = uL, tr[1] = vT;
    bl[0] = uR, bl[1] = vB;
    br[0] = uR, br[1] = vT;
  }
  const float x2 = x + w, y2 = y + h;
  v[0] = VertexTC{tl[0], tl[1], kWhite, x, y, z};
  v[1] = VertexTC{tr[0], tr[1], kWhite, x2, y, z};
  v[2] = VertexTC{bl[0], bl[1], kWhite, x, y2, z};
  v[3] = VertexTC{bl[0], bl[1], kWhite, x, y2, z};
  v[4] = VertexTC{tr[0], tr[1], kWhite, x2, y, z};
  v[5] = VertexTC{br[0], br[1], kWhite, x2, y2, z};
}

// One cell of a trimmed tile set through the background's general draw.
void DrawCellGeneral(CBackground* tileset, const TilesetUV& uv, uint32_t n, uint32_t cell, float x, float y) {
  const int32_t tw = tileset->tileWidth, th = tileset->tileHeight;
  const uint32_t columns = static_cast<uint32_t>(tileset->tileColumns);
  // The position is worked out in pixels of the untrimmed image, then scaled to the size stored on
  // the page. With 16-pixel tiles, a border of 2 and column 3 it is 3 * 20 + 2 = 62, or 31 at a
  // ratio of 0.5.
  const float left = static_cast<float>((n % columns) * static_cast<uint32_t>(tw + 2 * tileset->tileBorderX) +
                                        static_cast<uint32_t>(tileset->tileBorderX)) *
                     uv.xRatio;
  const float top = static_cast<float>((n / columns) * static_cast<uint32_t>(th + 2 * tileset->tileBorderY) +
                                       static_cast<uint32_t>(tileset->tileBorderY)) *
                    uv.yRatio;
  const bool mirror = (cell & TILE_MIRROR) != 0, flip = (cell & TILE_FLIP) != 0, rotate = (cell & TILE_ROTATE) != 0;
  const float w = static_cast<float>(tw), h = static_cast<float>(th);
  // A negative scale or a rotation makes the image extend left of or above its anchor, so the
  // anchor is moved to keep the cell's top-left corner at (x, y). Mirrored only, the tile runs
  // leftwards from x + w. Rotated, its height runs leftwards, hence the shift by h, which a flip
  // cancels.
  float dx, dy;
  if (!rotate) {
    dx = mirror ? w : 0.0f;
    dy = flip ? h : 0.0f;
  } else {
    dx = flip ? 0.0f : h;
    dy = mirror ? w : 0.0f;
  }
  // Dividing by the ratio undoes the scaling of the source part: a 16-pixel tile stored at ratio
  // 0.5 is read as 8 pixels and drawn at scale 2.
  const float xs = (mirror ? -1.0f : 1.0f) / uv.xRatio, ys = (flip ? -1.0f : 1.0f) / uv.yRatio;
  tileset->DrawGeneral(left, top, w * uv.xRatio, h * uv.yRatio, x + dx, y + dy, xs, ys, rotate ? -90.0f : 0.0f,
                       kWhite, kWhite, kWhite, kWhite, 1.0f);
}

}  // namespace

// Works in one of three ways: a texture of the tile set's own, an untrimmed page entry, or a
// trimmed one, for which only the texture and the ratios are filled in. On false, `out` holds its
// defaults.
bool Tileset_GetUV(const CBackground* tileset, TilesetUV* out) {
  *out = TilesetUV{};
  if (tileset == nullptr) return false;
  const float tw = static_cast<float>(tileset->tileWidth), th = static_cast<float>(tileset->tileHeight);
  const float bx = static_cast<float>(tileset->tileBorderX), by = static_cast<float>(tileset->tileBorderY);
  const TexturePageEntry* entry = tileset->texturePageEntry;
  // Without a page entry the tile set fills its whole texture, so pixels are divided by the
  // texture's size: a 16-pixel tile with a border of 2 on a 256-pixel texture has a size of 16/256
  // and a stride of 20/256.
  if (entry == nullptr) {
    TexturePage* page = Texture_Get(tileset->texture);
    if (page == nullptr || page->texture == nullptr || page->width <= 0 || page->height <= 0) return false;
    const float w = static_cast<float>(page->width), h = static_cast<float>(page->height);
    out->texture = page->texture;
    out->uSize = tw / w;
    out->vSize = th / h;
    out->uOffset = bx / w;
    out->vOffset = by / h;
    out->uStride = (2.0f * bx + tw) / w;
    out->vStride = (2.0f * by + th) / h;
    out->direct = true;
    return true;
  }
  TexturePage* page = Texture_Get(entry->texture);
  if (page == nullptr || page->texture == nullptr || entry->tgtW <= 0 || entry->tgtH <= 0) return false;
  out->texture = page->texture;
  // Below 1 when the image is stored smaller than it is shown: 128 source pixels for 256 in the
  // frame give 0.5. The check above keeps the divisor from being zero.
  out->xRatio = static_cast<float>(entry->srcW) / static_cast<float>(entry->tgtW);
  out->yRatio = static_cast<float>(entry->srcH) / static_cast<float>(entry->tgtH);
  const bool trimmed =
      entry->tgtX != 0 || entry->tgtY != 0 || entry->tgtW != entry->frameW || entry->tgtH != entry->frameH;
  // The result is still true, but the coordinates stay zero and `direct` false: callers must test
  // `direct` before using them and otherwise go through DrawCellGeneral.
  if (trimmed) return true;
  const float sx = page->texelW * out->xRatio, sy = page->texelH * out->yRatio;
  out->uSize = tw * sx;
  out->vSize = th * sy;
  // The border is in frame pixels and needs the ratio in sx, while srcX is already in page pixels
  // and takes only the texel size.
  out->uOffset = bx * sx + static_cast<float>(entry->srcX) * page->texelW;
  out->vOffset = by * sy + static_cast<float>(entry->srcY) * page->texelH;
  out->uStride = (2.0f * bx + tw) * sx;
  out->vStride = (2.0f * by + th) * sy;
  out->direct = true;
  return true;
}

void Tilemap_Draw(const ViewRect& view, const CLayer* layer, const CLayerTilemapElement* tilemap, float x, float y,
                  float depth) {
  CBackground* tileset = Background_Get(tilemap->tileset);
  if (tileset == nullptr) return;
  float ox = x, oy = y, z = D3D_DrawingDepthFor(depth);
  if (layer != nullptr) {
    ox = layer->xoffset + tilemap->x;
    oy = layer->yoffset + tilemap->y;
    z = g_DrawDepth;
  }
  // A bit must be set in both masks to survive. Clearing a mirror, flip or rotate bit in either
  // one turns that effect off for every cell without touching the stored cells.
  const uint32_t mask = tilemap->mask & Layer_TilemapGlobalMask();
  TilesetUV uv;
  if (!Tileset_GetUV(tileset, &uv)) return;
  const int32_t w = tileset->tileWidth, h = tileset->tileHeight;
  // These sizes are divisors further down, in the visible range and in the cell's row and column,
  // so zero must stop here.
  if (w <= 0 || h <= 0 || tileset->tileColumns <= 0 || tilemap->cells == nullptr) return;
  // The fraction is dropped and the frame is not wrapped: at or past the tile set's frames per
  // tile, ImageTile gives 0 and no cell is drawn.
  const int32_t frame = static_cast<int32_t>(tilemap->frame);
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);

  // A trimmed tile set takes one general draw per filled cell. This path walks the whole map,
  // without the view range used below.
  if (!uv.direct) {
    for (int32_t row = 0; row < tilemap->height; ++row)
      for (int32_t column = 0; column < tilemap->width; ++column) {
        const uint32_t cell = tilemap->cells[static_cast<int64_t>(row) * tilemap->width + column] & mask;
        // Index 0 is the empty cell, whatever its flag bits say. A filled cell may still map to
        // image tile 0, which also draws nothing.
        if ((cell & TILE_INDEX_MASK) == 0) continue;
        const uint32_t n = ImageTile(tileset, cell & TILE_INDEX_MASK, frame);
        if (n == 0) continue;
        DrawCellGeneral(tileset, uv, n, cell, ox + static_cast<float>(column) * fw,
                        oy + static_cast<float>(row) * fh);
      }
    return;
  }

  // The ranges are half open and clamped to the map. With 32-pixel tiles, an offset of 0 and a
  // view from 100 to 420, c0 is 100 / 32 = 3 and c1 is 452 / 32 = 14, so columns 3 to 13 are
  // visited. Adding one tile to the far edge takes in the partly visible last column.
  const int32_t c0 = std::max(0, static_cast<int32_t>(static_cast<float>(view.left) - ox) / w);
  const int32_t c1 = std::min(static_cast<int32_t>(static_cast<float>(view.right + w) - ox) / w, tilemap->width);
  const int32_t r0 = std::max(0, static_cast<int32_t>(static_cast<float>(view.top) - oy) / h);
  const int32_t r1 = std::min(static_cast<int32_t>(static_cast<float>(view.bottom + h) - oy) / h, tilemap->height);
  // This must come before the product: two negative spans would multiply to a positive count.
  if (c1 <= c0 || r1 <= r0) return;
  const int64_t visible = static_cast<int64_t>(c1 - c0) * (r1 - r0);
  // Six vertices a quad, so a run never splits a cell between two allocations.
  const int32_t perRun = Graphics_GetMaxBatchVerts() / 6;
  int64_t visited = 0;
  int32_t column = c0, row = r0;
  // Row and column carry over from one run to the next, so a run may end in the middle of a row.
  while (visited < visible) {
    const int32_t quads = static_cast<int32_t>(std::min<int64_t>(perRun, visible - visited));
    // Room is taken for every cell of the run, as the number of empty ones is not known until they
    // are read.
    auto* v = static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleList, uv.texture, kLayoutTextured, quads * 6));
    if (v == nullptr) return;
    int32_t written = 0;
    for (int32_t k = 0; k < quads; ++k) {
      const uint32_t cell = tilemap->cells[static_cast<int64_t>(row) * tilemap->width + column] & mask;
      if ((cell & TILE_INDEX_MASK) != 0) {
        const uint32_t n = ImageTile(tileset, cell & TILE_INDEX_MASK, frame);
        if (n != 0) {
          // Quads are packed by `written`, not by `k`, so empty cells leave no gaps and the unused
          // room is all at the end.
          WriteCell(v + written * 6, uv, tileset->tileColumns, n, cell, ox + static_cast<float>(column) * fw,
                    oy + static_cast<float>(row) * fh, fw, fh, z);
          ++written;
        }
      }
      if (++column == c1) {
        column = c0;
        ++row;
      }
    }
    visited += quads;
    // Gives back the unwritten tail: 100 cells reserve 600 vertices, and if 70 are drawn, 180 go
    // back. Otherwise unwritten vertices would stay in the batch.
    if (written < quads) Graphics_ReturnVerts((quads - written) * 6);
  }
}

void Tile_DrawSingle(const ViewRect* view, int32_t tilesetIndex, uint32_t tileData, float frame, float x, float y,
                     float depth) {
  CBackground* tileset = Background_Get(tilesetIndex);
  // The view must be given, but the tile is not culled against it.
  if (view == nullptr || tileset == nullptr) return;
  TilesetUV uv;
  if (!Tileset_GetUV(tileset, &uv) || uv.texture == nullptr) return;
  const int32_t perTile = tileset->framesPerTile;
  if (perTile <= 0 || tileset->tileColumns <= 0) return;
  // Wraps the frame into the animation: 9.5 with 4 frames per tile becomes 1.5, then 1. The sign
  // is kept, so -1 stays -1 and ImageTile draws nothing for it.
  const int32_t f = static_cast<int32_t>(std::fmod(frame, static_cast<float>(perTile)));
  if (uv.direct) {
    if ((tileData & TILE_INDEX_MASK) == 0) return;
    const uint32_t n = ImageTile(tileset, tileData & TILE_INDEX_MASK, f);
    if (n == 0) return;
    // The vertices are taken only once the tile is known to draw something, so none need
    // returning.
    auto* v = static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleList, uv.texture, kLayoutTextured, 6));
    if (v == nullptr) return;
    WriteCell(v, uv, tileset->tileColumns, n, tileData, x, y, static_cast<float>(tileset->tileWidth),
              static_cast<float>(tileset->tileHeight), D3D_DrawingDepthFor(depth));
    return;
  }
  const uint32_t t = tileData & Layer_TilemapGlobalMask();
  if ((t & TILE_INDEX_MASK) == 0) return;
  const uint32_t n = ImageTile(tileset, t & TILE_INDEX_MASK, f);
  if (n == 0) return;
  DrawCellGeneral(tileset, uv, n, t, x, y);
}

void Layer_DrawInstance(CInstance* instance) {
  // One comparison tests all three flags: visible must be set, destroyed and deactivated both
  // clear.
  if ((instance->instanceFlags & (INSTANCE_VISIBLE | INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) != INSTANCE_VISIBLE)
    return;
  // A Draw event replaces the default drawing entirely: if it draws nothing, the sprite is not
  // shown either.
  if (instance->object != nullptr && instance->object->HasEvent(EVENT_DRAW, 0)) {
    // The previous value is put back rather than cleared, because a Draw event can itself lead to
    // another instance being drawn.
    CInstance* saved = g_SpriteDrawInstance;
    g_SpriteDrawInstance = instance;
    PerformEventInstance(instance, instance, EVENT_DRAW, 0);
    g_SpriteDrawInstance = saved;
    return;
  }
  CSprite* sprite = Sprite_Get(instance->i_spriteindex);
  if (sprite == nullptr) return;
  if ((instance->instanceFlags & INSTANCE_SIMPLE_DRAW) != 0)
    SpriteDrawSimpleInstance(sprite, instance);
  else
    SpriteDrawInstance(sprite, instance);
}

void Layer_DrawBackgroundElement(const ViewRect& view, CLayer* layer, CLayerBackgroundElement* element) {
  const CLayerBackgroundSettings* s = element->settings;
  if (s == nullptr || !s->visible) return;
  CSprite* sprite = Sprite_Get(s->spriteIndex);
  if (sprite == nullptr) {
    // The element's alpha is the fill's alpha: the blend colour's own top byte
    // (0xFF in a created element) would otherwise make every fill opaque.
    const float a = s->alpha * 255.0f;
    // Clamped before the conversion, as a negative float has no defined unsigned value. An alpha
    // of 0.5 gives 127.5, cut to 127, and the fill's top byte is 0x7F.
    const uint32_t alpha = a >= 255.0f ? 255u : a > 0.0f ? static_cast<uint32_t>(a) : 0u;
    FillTarget((s->blend & 0xFFFFFFu) | alpha << 24);
    return;
  }
  float xs = s->xscale, ys = s->yscale;
  // Stretching fits the sprite to the room, not the view, and replaces both scales: a 320-pixel
  // sprite in a 1280-pixel room gets 4.
  if (s->stretch && g_RunRoom != nullptr && sprite->width > 0 && sprite->height > 0) {
    xs = static_cast<float>(g_RunRoom->width) / static_cast<float>(sprite->width);
    ys = static_cast<float>(g_RunRoom->height) / static_cast<float>(sprite->height);
  }
  // The tiling should start from the sprite's top-left corner at the layer's offset, so the origin
  // is zeroed for this one call. The sprite is shared with other draws: no return may come between
  // here and the lines that restore it.
  const int32_t ox = sprite->xOrigin, oy = sprite->yOrigin;
  sprite->xOrigin = sprite->yOrigin = 0;
  sprite->DrawTiled(sprite->FrameOfIndex(s->imageIndex), s->htiled, s->vtiled, s->blend, layer->xoffset,
                    layer->yoffset, xs, ys, static_cast<float>(view.left), static_cast<float>(view.top),
                    static_cast<float>(view.right - view.left), static_cast<float>(view.bottom - view.top), s->alpha);
  sprite->xOrigin = ox;
  sprite->yOrigin = oy;
}

void Layer_DrawTileElement(const ViewRect& view, CLayer* layer, CLayerTileElement* element) {
  if (!element->visible) return;
  CSprite* sprite = Sprite_Get(element->spriteIndex);
  if (sprite == nullptr) return;
  const float x = element->x + layer->xoffset, y = element->y + layer->yoffset;
  // The box is the tile's size times its scale. Under a negative scale it extends left or up from
  // the position, which Meets sorts out.
  if (!Meets(view, x, y, x + static_cast<float>(element->width) * element->xscale,
             y + static_cast<float>(element->height) * element->yscale))
    return;
  sprite->DrawPart(0, element->blend, static_cast<float>(element->left), static_cast<float>(element->top),
                   static_cast<float>(element->width), static_cast<float>(element->height), x, y, element->xscale,
                   element->yscale, element->alpha);
}

void Layer_DrawLegacyTiles(const ViewRect& view, CLayer* layer, CLayerLegacyTilesElement* element) {
  for (LegacyTileBlock* block = element->blocksHead; block != nullptr; block = block->next) {
    // Bounded by the block's capacity as well as its count, so a count that is too large cannot
    // read past the array.
    for (int32_t i = 0; i < block->used && i < LEGACY_TILES_PER_BLOCK; ++i) {
      const RoomTile& t = block->tiles[i];
      if (!t.visible) continue;
      // Here the tile's `background` field is a sprite index. The draw for rooms without layers
      // passes the same field to Background_Get instead.
      CSprite* sprite = Sprite_Get(t.background);
      if (sprite == nullptr) continue;
      const float x = t.x + layer->xoffset, y = t.y + layer->yoffset;
      if (!Meets(view, x, y, x + static_cast<float>(t.width) * t.xscale, y + static_cast<float>(t.height) * t.yscale))
        continue;
      sprite->DrawPart(0, t.blend, static_cast<float>(t.left), static_cast<float>(t.top),
                       static_cast<float>(t.width), static_cast<float>(t.height), x, y, t.xscale, t.yscale, t.alpha);
    }
  }
}

void Room_DrawLayers(const ViewRect& view) {
  CRoom* room = g_RunRoom;
  if (room == nullptr) return;
  const RoomDrawHooks& hooks = RoomDraw_Hooks();
  // The scripts and Draw events may destroy, make and move layers and
  // elements, this layer among them: the walk draws what was there when it
  // began and is still there, each once (see LayerWalk), and the shader set
  // here is reset whatever became of the layer.
  LayerWalk walk(room);
  while (CLayer* drawn = walk.NextLayer()) {
    if (!drawn->visible) continue;
    // Kept in a local so that the reset at the end matches what was set, even if a script changes
    // the layer's shader meanwhile.
    const int32_t shader = drawn->shader;
    // Set before the begin script, so the script and the elements draw at this depth. A forced
    // depth replaces that of every layer.
    D3D_SetDepth(Layer_IsDrawDepthForced() ? Layer_ForcedDrawDepth() : static_cast<float>(drawn->depth));
    if (shader != -1) Shader_SetForLayer(shader);
    // From here on `drawn` may no longer exist, so the code below uses the layer each visit
    // supplies, or asks the walk again.
    Layer_RunScript(drawn->id, drawn->beginScript, EVENT_DRAW, 0);
    LayerWalk::Visit e;
    while (walk.NextElement(&e)) {
      switch (e.kind) {
        case LAYER_ELEMENT_BACKGROUND:
          Layer_DrawBackgroundElement(view, e.layer, static_cast<CLayerBackgroundElement*>(e.element));
          break;
        case LAYER_ELEMENT_INSTANCE:
          Layer_DrawInstance(e.instance);
          break;
        case LAYER_ELEMENT_LEGACY_TILES:
          Layer_DrawLegacyTiles(view, e.layer, static_cast<CLayerLegacyTilesElement*>(e.element));
          break;
        case LAYER_ELEMENT_SPRITE: {
          auto* s = static_cast<CLayerSpriteElement*>(e.element);
          if (CSprite* sprite = Sprite_Get(s->spriteIndex))
            SpriteDraw(sprite, s->blend, s->imageIndex, s->x + e.layer->xoffset, s->y + e.layer->yoffset, s->xscale,
                       s->yscale, s->angle, s->alpha);
          break;
        }
        case LAYER_ELEMENT_TILEMAP:
          // The zeros are unused: with a layer, Tilemap_Draw takes its position from the layer and
          // the tile map and its depth from the current drawing depth.
          Tilemap_Draw(view, e.layer, static_cast<CLayerTilemapElement*>(e.element), 0, 0, 0);
          break;
        case LAYER_ELEMENT_PARTICLES:
          // The hook is optional; without it particle elements are skipped.
          if (hooks.particleSystemDraw != nullptr)
            hooks.particleSystemDraw(static_cast<CLayerParticleElement*>(e.element)->systemId);
          break;
        case LAYER_ELEMENT_TILE:
          Layer_DrawTileElement(view, e.layer, static_cast<CLayerTileElement*>(e.element));
          break;
        default:
          break;
      }
    }
    // Null when the layer has gone during the walk, in which case its end script does not run.
    if (CLayer* layer = walk.Current()) Layer_RunScript(layer->id, layer->endScript, EVENT_DRAW, 0);
    if (shader != -1) Shader_Reset();
  }
  // Sends out what is still batched, so that no layer's quads are left waiting when the caller
  // goes on.
  Graphics_Flush();
}
