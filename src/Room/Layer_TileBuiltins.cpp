// Handlers of the tile map and tile-data built-ins. A tile-data word keeps
// its index in bits 0-18 and its mirror, flip and rotate bits in 28-30; cells
// store the word exactly as a script gave it, and the masks (the process-wide
// one and the map's own) only enter the index checks and drawing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Background/Background_Class.h"
#include "Javascript/Instance.h"
#include "Room/Layer_BuiltinArgs.h"
#include "Room/Layer_Builtins.h"
#include "Room/Room_Main.h"

using namespace layer_builtins;

namespace {

// Bits 19 to 31. ANDing with it clears the 19 index bits and leaves the mirror, flip and rotate
// bits as they were: 0x10000005, index 5 with bit 28 set, becomes 0x10000000.
constexpr uint32_t kIndexKept = 0xFFF80000;  // every bit but the index

// The cast down is sound only because ElementArg is asked for the tilemap kind. Argument 0 must
// exist, so handlers test the count first, and each caller must be ready for null.
CLayerTilemapElement* TilemapArg(const RValue* args) {
  return static_cast<CLayerTilemapElement*>(ElementArg(args, 0, LAYER_ELEMENT_TILEMAP));
}

// The map of argument 0 when it exists and is on a layer; the console line
// "<name>() - couldn't find specified tilemap" otherwise.
CLayerTilemapElement* PlacedTilemapArg(const RValue* args, const char* name) {
  CLayerTilemapElement* map = TilemapArg(args);
  // A map that is on no layer counts as not found here, because CellAtPixel reads the layer's
  // offsets through map->layer without testing it.
  if (map == nullptr || map->layer == nullptr) {
    ReleaseConsole.Output("%s() - couldn't find specified tilemap\n", name);
    return nullptr;
  }
  return map;
}

// Shows an error for a map that was found but can't be used. Only tilemap_set_at_pixel asks for
// the line end; the other handlers pass false, so the flag keeps their messages as they are.
void Report(const char* name, const char* what, bool lineEnd) {
  // snprintf cuts a text longer than 159 characters and still ends it with a zero, so a long name
  // can't run past the buffer.
  char message[160];
  snprintf(message, sizeof message, "%s() - %s%s", name, what, lineEnd ? "\n" : "");
  Error_Show(message, false);
}

// Tells whether the word's index, after both masks, names a tile of the set. With 64 tiles and
// full masks, index 63 fits and 64 does not. With a mask of 0 the index becomes 0, which fits any
// set that has a tile.
bool IndexFits(const CBackground* set, const CLayerTilemapElement* map, uint32_t data) {
  // A negative tile count is raised to 0 before the cast; as an unsigned number it would be huge
  // and let every index through. With 0 tiles nothing fits, not even index 0.
  return ((Layer_TilemapGlobalMask() & map->mask & data) & TILE_INDEX_MASK) < uint32_t(std::max(set->tileCount, 0));
}

// A map 0 cells wide or high holds no cells, although a cell array is always
// allocated for it.
bool HasNoCells(const CLayerTilemapElement* map) {
  // Once this is false, width - 1 and height - 1 are at least 0, which the Clamp calls and the
  // cell lookups rely on.
  return map->cells == nullptr || map->width <= 0 || map->height <= 0;
}

// kFailed means an error has already been shown, kOutside is an ordinary miss without a message.
// The column and row are set only for kInside.
enum class PixelCell { kInside, kOutside, kFailed };

// The cell under the room position in arguments xArg and xArg + 1 of a placed
// map: the column and row unclamped. Reports an unusable map or a missing
// tile set.
PixelCell CellAtPixel(const RValue* args, int xArg, CLayerTilemapElement* map, const char* name, bool lineEnd,
                      const CBackground** outSet, int32_t* column, int32_t* row) {
  // The map is tested before the tile set, so a map with neither cells nor a tile set reports only
  // the first problem.
  if (HasNoCells(map)) {
    Report(name, "tilemap element corrupted", lineEnd);
    return PixelCell::kFailed;
  }
  const CBackground* set = Background_Get(map->tileset);
  if (set == nullptr) {
    Report(name, "could not find tileset for this map", lineEnd);
    return PixelCell::kFailed;
  }
  *outSet = set;
  // A map is drawn relative to its layer, so both offsets are taken off the point. With map x 32,
  // layer offset 0 and tiles 16 wide, a point at x 70 gives 38, and 38 / 16 = 2.375 is column 2.
  float ox = map->x + map->layer->xoffset;
  float oy = map->y + map->layer->yoffset;
  float px = Arg_GetFloat(args, xArg) - ox;
  float py = Arg_GetFloat(args, xArg + 1) - oy;
  // Widened to 64 bits so that the map's size in pixels can't overflow below. A tile size of 0
  // makes that size 0, every point falls outside, and the divisions further down are not reached.
  int64_t tw = set->tileWidth, th = set->tileHeight;
  // Written so that a point that is not a number is outside.
  if (!(px >= 0 && py >= 0 && px < float(int64_t(map->width) * tw) && py < float(int64_t(map->height) * th)))
    return PixelCell::kOutside;
  *column = int32_t(std::floor(px * (1.0f / float(tw))));
  *row = int32_t(std::floor(py * (1.0f / float(th))));
  return PixelCell::kInside;
}

// Needed after the pixel arithmetic: the float product can round up at the far edge, so a point
// just inside a map 10 cells wide may give column 10, which becomes 9.
int32_t Clamp(int32_t v, int32_t high) { return v < 0 ? 0 : v > high ? high : v; }

// Cells are stored row by row: in a map 10 wide, column 3 of row 2 is cell 2 * 10 + 3 = 23. Each
// factor is widened before the multiplication. There is no range check, so callers must test or
// clamp both numbers first. The reference is valid only while the map keeps this cell array.
uint32_t& Cell(CLayerTilemapElement* map, int32_t column, int32_t row) {
  return map->cells[size_t(row) * size_t(map->width) + size_t(column)];
}

// A tile_get member: -1 before the count test, 0 after it.
template <typename Read>
void TileGet(RValue& result, int argc, Args args, const char* message, Read read) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, nullptr, message)) return;
  // The reader works on the unsigned word, so its bit tests are not affected by a sign in the
  // script's number.
  SetReal(result, read(uint32_t(Arg_GetInt32(args, 0))));
}

// A tile_set member of one flag bit.
void TileSetBit(RValue& result, int argc, Args args, const char* name, uint32_t bit) {
  SetReal(result, -1);
  if (!CountIs(argc, 2, name)) return;
  uint32_t data = uint32_t(Arg_GetInt32(args, 0));
  // The switch is a number, and only a value above 0.5 turns the bit on; 0.5 itself turns it off.
  // The other bits, the index included, are kept.
  data = Arg_GetFloat(args, 1) > 0.5f ? data | bit : data & ~bit;
  // The word goes back as a signed number, so one with bit 31 set comes out negative.
  SetReal(result, int32_t(data));
}

}  // namespace

// ---- Tilemap elements --------------------------------------------------------------------------

void F_LayerTilemapGetId(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, "layer_tilemap_get_id")) return;
  CLayer* layer = Layer_FindByArgument(Layer_GetTargetRoom(), args, 0);
  if (layer == nullptr) {
    Console("layer_tilemap_get_id() - specified tilemap not found\n");
    return;
  }
  if (layer->name == nullptr) return;
  // The map is found by name: the element looked for is the one called the same as its layer. A
  // layer without a name therefore answers -1, as does one where the element found is of another
  // kind.
  CLayerElementBase* e = Layer_FindElementByNameInLayer(layer, layer->name);
  if (e != nullptr && e->kind == LAYER_ELEMENT_TILEMAP) SetReal(result, e->id);
}

void F_LayerTilemapExists(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, 0);
  if (!CountIs(argc, 2, "layer_tilemap_exists")) return;
  CLayer* layer = Layer_FindByArgument(Layer_GetTargetRoom(), args, 0);
  if (layer == nullptr) {
    Console("layer_tilemap_exists() - specified tilemap not found\n");
    return;
  }
  // The search stays within the given layer, so the id of a map on a different layer answers 0,
  // and so does the id of an element of another kind.
  CLayerElementBase* e = Layer_FindElementInLayer(layer, Arg_GetInt32(args, 1));
  if (e != nullptr && e->kind == LAYER_ELEMENT_TILEMAP) SetReal(result, 1);
}

void F_LayerTilemapCreate(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 6, "layer_tilemap_create")) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = Layer_FindByArgument(room, args, 0);
  if (layer == nullptr) {
    Console("layer_tilemap_create() - could not find specified layer in current room\n");
    return;
  }
  // Read before the element is taken from the free list (see layer_tile_create).
  const int32_t tileset = Arg_GetInt32(args, 3);
  // The order of reading differs from the order of the arguments: x and y are 1 and 2, the tile
  // set 3, columns and rows 4 and 5.
  const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
  const int32_t columns = Arg_GetInt32(args, 4), rows = Arg_GetInt32(args, 5);
  // From here on the element belongs to this handler until AddMadeElement takes it, so each early
  // return in between has to give it back with Layer_FreeElement.
  CLayerTilemapElement* map = Layer_NewTilemapElement();
  map->tileset = tileset;
  map->x = x;
  map->y = y;
  // A negative size, or one whose cell count does not fit, is refused.
  if (!Layer_TilemapAllocCells(map, columns, rows, "layer_tilemap_create()")) {
    Layer_FreeElement(map);
    return;
  }
  // The result is whatever AddMadeElement answers for the new element; -1 remains on the earlier
  // returns.
  SetReal(result, AddMadeElement(room, layer, map));
}

void F_LayerTilemapDestroy(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Stays -1 after a deletion too, so the result does not tell a script whether something was
  // removed.
  SetReal(result, -1);
  if (!CountIs(argc, 1, "layer_tilemap_destroy")) return;
  CRoom* room = Layer_GetTargetRoom();
  Layer_DeleteElement(room, Arg_GetInt32(args, 0), true, false);
}

// ---- Setting and reading a map -----------------------------------------------------------------

void F_TilemapTileset(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 2, "tilemap_tileset")) return;
  // The index is stored without looking the tile set up. Handlers that need the set fetch it on
  // each call and deal with a missing one then.
  if (CLayerTilemapElement* map = TilemapArg(args)) map->tileset = Arg_GetInt32(args, 1);
}

void F_TilemapX(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 2, "tilemap_x")) return;
  // Moves the map within its layer; the layer's own offset is added separately when a pixel
  // position is worked out.
  if (CLayerTilemapElement* map = TilemapArg(args)) map->x = Arg_GetFloat(args, 1);
}

void F_TilemapY(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 2, "tilemap_y")) return;
  // As with x, an argument 0 that names no map is passed over without a message.
  if (CLayerTilemapElement* map = TilemapArg(args)) map->y = Arg_GetFloat(args, 1);
}

void F_TilemapSet(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  RValue_Free(&result);
  // The answer starts as false and turns true only after the cell has been written, so every early
  // return below reports failure.
  RValue_MakeBool(&result, false);
  if (!CountIs(argc, 4, nullptr, "tilemap_set() - wrong number of arguments\n")) return;
  CLayerTilemapElement* map = TilemapArg(args);
  if (map == nullptr) {
    Console("tilemap_set() - couldn't find specified tilemap\n");
    return;
  }
  // Must come before the cell is addressed: a map of size 0 still has an array, so testing the
  // pointer alone would not be enough.
  if (HasNoCells(map)) {
    Console("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
    return;
  }
  int32_t column = Arg_GetInt32(args, 2), row = Arg_GetInt32(args, 3);
  // A cell outside the map is refused without a message. Both ends are tested because Cell does no
  // checking of its own.
  if (column < 0 || row < 0 || column >= map->width || row >= map->height) return;
  uint32_t data = uint32_t(Arg_GetInt32(args, 1));
  const CBackground* set = Background_Get(map->tileset);
  // The index is compared only when the tile set exists; without one the word is stored unchecked.
  // The masks take part in the comparison but not in what is stored.
  if (set != nullptr && !IndexFits(set, map, data)) {
    Console("tilemap_set() - tile index outside tile set size\n");
    return;
  }
  Cell(map, column, row) = data;
  RValue_MakeBool(&result, true);
}

void F_TilemapSetAtPixel(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  RValue_Free(&result);
  RValue_MakeBool(&result, false);
  if (!CountIs(argc, 4, "tilemap_set_at_pixel")) return;
  CLayerTilemapElement* map = PlacedTilemapArg(args, "tilemap_set_at_pixel");
  if (map == nullptr) return;
  const CBackground* set = nullptr;
  int32_t column = 0, row = 0;
  // The position starts at argument 2 because the tile word is argument 1. Unlike tilemap_set, a
  // missing tile set ends the call here, since the tile size is needed to find the cell.
  if (CellAtPixel(args, 2, map, "tilemap_set_at_pixel", true, &set, &column, &row) != PixelCell::kInside) return;
  uint32_t data = uint32_t(Arg_GetInt32(args, 1));
  if (!IndexFits(set, map, data)) {
    Console("tilemap_set_at_pixel() - tile index outside tile set count\n");
    return;
  }
  // Clamped because the column or row can round up to one past the last cell at the far edge.
  Cell(map, Clamp(column, map->width - 1), Clamp(row, map->height - 1)) = data;
  RValue_MakeBool(&result, true);
}

void F_TilemapGetTileset(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, "tilemap_get_tileset")) return;
  if (CLayerTilemapElement* map = TilemapArg(args)) SetReal(result, map->tileset);
}

void F_TilemapGetTileWidth(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, "tilemap_get_tile_width")) return;
  CLayerTilemapElement* map = TilemapArg(args);
  if (map == nullptr) return;
  // The tile size belongs to the tile set, not to the map, so a valid map can still answer -1,
  // with an error shown, when its set is missing.
  if (const CBackground* set = Background_Get(map->tileset))
    SetReal(result, set->tileWidth);
  else
    Report("tilemap_get_tile_width", "could not find tileset for this map", false);
}

void F_TilemapGetTileHeight(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, "tilemap_get_tile_height")) return;
  CLayerTilemapElement* map = TilemapArg(args);
  if (map == nullptr) return;
  if (const CBackground* set = Background_Get(map->tileset))
    SetReal(result, set->tileHeight);
  else
    Report("tilemap_get_tile_height", "could not find tileset for this map", false);
}

void F_TilemapGetWidth(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, "tilemap_get_width")) return;
  // Counted in cells, not pixels; multiply by the tile width for the size on screen.
  if (CLayerTilemapElement* map = TilemapArg(args)) SetReal(result, map->width);
}

void F_TilemapGetHeight(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, "tilemap_get_height")) return;
  if (CLayerTilemapElement* map = TilemapArg(args)) SetReal(result, map->height);
}

void F_TilemapSetWidth(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 2, "tilemap_set_width")) return;
  // The height is passed on unchanged, so that only one dimension of the map is altered.
  if (CLayerTilemapElement* map = TilemapArg(args)) Tilemap_Resize(map, Arg_GetInt32(args, 1), map->height);
}

void F_TilemapSetHeight(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 2, "tilemap_set_height")) return;
  // The mirror case of the width setter: here the current width is kept.
  if (CLayerTilemapElement* map = TilemapArg(args)) Tilemap_Resize(map, map->width, Arg_GetInt32(args, 1));
}

void F_TilemapGetX(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, "tilemap_get_x")) return;
  // The map's own x, without the layer's offset, so it matches what tilemap_x stored.
  if (CLayerTilemapElement* map = TilemapArg(args)) SetReal(result, map->x);
}

void F_TilemapGetY(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, "tilemap_get_y")) return;
  if (CLayerTilemapElement* map = TilemapArg(args)) SetReal(result, map->y);
}

void F_TilemapGet(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 3, "tilemap_get")) return;
  CLayerTilemapElement* map = TilemapArg(args);
  if (map == nullptr) {
    Console("tilemap_get() - couldn't find specified tilemap\n");
    return;
  }
  if (HasNoCells(map)) {
    Report("tilemap_get", "tilemap element corrupted", false);
    return;
  }
  int32_t column = Arg_GetInt32(args, 1), row = Arg_GetInt32(args, 2);
  // Reading outside the map leaves -1 and shows nothing, in contrast to the missing or empty map
  // above.
  if (column < 0 || row < 0 || column >= map->width || row >= map->height) return;
  // The whole word is returned, flag bits included and no mask applied; tile_get_index takes the
  // index out of it.
  SetReal(result, Cell(map, column, row));
}

namespace {

// The three pixel getters: the cell's word, or its column or row.
enum class PixelAnswer { kCell, kColumn, kRow };

// Shared body of the three getters, so they agree on which points are inside and which errors are
// shown. They differ only in what they answer once the cell is known.
void PixelGet(RValue& result, int argc, Args args, const char* name, PixelAnswer answer) {
  SetReal(result, -1);
  if (!CountIs(argc, 3, name)) return;
  CLayerTilemapElement* map = PlacedTilemapArg(args, name);
  if (map == nullptr) return;
  const CBackground* set = nullptr;
  int32_t column = 0, row = 0;
  // The position starts at argument 1, as the getters take no tile word. A point outside leaves -1
  // without a message.
  if (CellAtPixel(args, 1, map, name, false, &set, &column, &row) != PixelCell::kInside) return;
  // Column and row are given as CellAtPixel worked them out; the clamping is needed only for the
  // answer that indexes the array.
  if (answer == PixelAnswer::kColumn)
    SetReal(result, column);
  else if (answer == PixelAnswer::kRow)
    SetReal(result, row);
  else
    SetReal(result, Cell(map, Clamp(column, map->width - 1), Clamp(row, map->height - 1)));
}

}  // namespace

void F_TilemapGetAtPixel(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  PixelGet(result, argc, args, "tilemap_get_at_pixel", PixelAnswer::kCell);
}

void F_TilemapGetCellXAtPixel(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  PixelGet(result, argc, args, "tilemap_get_cell_x_at_pixel", PixelAnswer::kColumn);
}

void F_TilemapGetCellYAtPixel(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  PixelGet(result, argc, args, "tilemap_get_cell_y_at_pixel", PixelAnswer::kRow);
}

void F_TilemapClear(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 2, "tilemap_clear")) return;
  CLayerTilemapElement* map = TilemapArg(args);
  // A map that is on no layer is left alone without a message, just like an id that names no map.
  if (map == nullptr || map->layer == nullptr) return;
  if (HasNoCells(map)) {
    Report("tilemap_clear", "tilemap element corrupted", false);
    return;
  }
  uint32_t data = uint32_t(Arg_GetInt32(args, 1));
  // Each side is widened before multiplying, so a large map can't overflow 32 bits. A map of 20 by
  // 15 fills 300 cells.
  size_t n = size_t(map->width) * size_t(map->height);
  // Every cell gets the same full word, flags included. No tile set is looked up, so the index is
  // not compared with a tile count.
  for (size_t k = 0; k < n; ++k) map->cells[k] = data;
}

// ---- Drawing outside the layer pass ------------------------------------------------------------

void F_DrawTilemap(RValue& result, CInstance* self, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 3, "draw_tilemap")) return;
  CLayerTilemapElement* map = TilemapArg(args);
  if (map == nullptr) {
    Console("draw_tilemap() - couldn't find specified tilemap\n");
    return;
  }
  if (HasNoCells(map)) {
    Report("draw_tilemap", "tilemap element corrupted", false);
    return;
  }
  float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
  const LayerServiceHooks& hooks = Layer_ServiceHooks();
  // Without a drawing hook the call does nothing. The position is passed as given, without adding
  // the map's own x and y, and the depth is the calling instance's, or 0 when there is none.
  if (hooks.tilemapDraw != nullptr) hooks.tilemapDraw(map, x, y, self != nullptr ? self->i_depth : 0.0f);
}

void F_DrawTile(RValue& result, CInstance* self, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 5, "draw_tile")) return;
  int32_t tileset = Arg_GetInt32(args, 0);
  const CBackground* set = Background_Get(tileset);
  if (set == nullptr) {
    Console("draw_tile() - couldn't find specified tilemap\n");
    return;
  }
  uint32_t data = uint32_t(Arg_GetInt32(args, 1));
  // No map is involved, so neither the global mask nor a map's mask is applied: the plain index
  // must be below the tile count.
  if ((data & TILE_INDEX_MASK) >= uint32_t(std::max(set->tileCount, 0))) {
    Console("draw_tile() - tile index outside tile set count\n");
    return;
  }
  int32_t frame = Arg_GetInt32(args, 2);
  float x = Arg_GetFloat(args, 3), y = Arg_GetFloat(args, 4);
  const LayerServiceHooks& hooks = Layer_ServiceHooks();
  // Index 0 is the empty tile: it passes the check above when the set has tiles, but nothing is
  // drawn for it, whatever its flag bits say.
  if ((data & TILE_INDEX_MASK) != 0 && hooks.tileDraw != nullptr)
    hooks.tileDraw(tileset, data, frame, x, y, self != nullptr ? self->i_depth : 0.0f);
}

// ---- Masks and frames --------------------------------------------------------------------------

void F_TilemapSetGlobalMask(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, "tilemap_set_global_mask")) return;
  // Affects the index checks of every map at once, since IndexFits combines this mask with the
  // map's own. Cells already stored are not rewritten.
  Layer_SetTilemapGlobalMask(Arg_GetUInt32(args, 0));
}

void F_TilemapGetGlobalMask(RValue& result, CInstance*, CInstance*, int, Args) {
  // Takes no arguments and does not test the count, so it answers the mask for any call.
  SetReal(result, Layer_TilemapGlobalMask());
}

void F_TilemapSetMask(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 2, "tilemap_set_mask")) return;
  // The new mask counts from the next check on. A bit reaches the index comparison only if it is
  // set in this mask and in the global one.
  if (CLayerTilemapElement* map = TilemapArg(args))
    map->mask = Arg_GetUInt32(args, 1);
  else
    Console("tilemap_set_mask() - couldn't find specified tilemap\n");
}

void F_TilemapGetMask(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, "tilemap_get_mask")) return;
  if (CLayerTilemapElement* map = TilemapArg(args))
    SetReal(result, map->mask);
  else
    Console("tilemap_get_mask() - couldn't find specified tilemap\n");
}

void F_TilemapGetFrame(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, "tilemap_get_frame")) return;
  // Reads the frame kept by the map itself; nothing in this handler advances it.
  if (CLayerTilemapElement* map = TilemapArg(args))
    SetReal(result, map->frame);
  else
    Console("tilemap_get_frame() - couldn't find specified tilemap\n");
}

// ---- Tile data ---------------------------------------------------------------------------------

void F_TileSetEmpty(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, "tile_set_empty")) return;
  // Only the index is cleared, so a tile that was mirrored or rotated keeps those bits and still
  // counts as empty for tile_get_empty.
  SetReal(result, int32_t(uint32_t(Arg_GetInt32(args, 0)) & kIndexKept));
}

// The index is ORed in as given: its bits above the index field stay.
void F_TileSetIndex(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 2, "tile_set_index")) return;
  uint32_t data = uint32_t(Arg_GetInt32(args, 0));
  // The old index has to be cleared first, or the two would mix: index 5 replaced by 8 would give
  // 5 | 8 = 13. With the mask, 0x10000005 and 8 give 0x10000008.
  SetReal(result, int32_t((data & kIndexKept) | uint32_t(Arg_GetInt32(args, 1))));
}

void F_TileSetFlip(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Returns a changed word and touches no map; a script must store it with tilemap_set to see the
  // effect.
  TileSetBit(result, argc, args, "tile_set_flip", TILE_FLIP);
}

void F_TileSetMirror(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  TileSetBit(result, argc, args, "tile_set_mirror", TILE_MIRROR);
}

void F_TileSetRotate(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  TileSetBit(result, argc, args, "tile_set_rotate", TILE_ROTATE);
}

void F_TileGetEmpty(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Looks at the index bits alone, so a word holding only flags is empty: 0x10000000 answers 1 and
  // 0x10000005 answers 0.
  TileGet(result, argc, args, "tilemap_tile_get_empty() - wrong number of arguments",
          [](uint32_t t) { return (t & TILE_INDEX_MASK) == 0 ? 1 : 0; });
}

void F_TileGetIndex(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Drops the flag bits, so 0x10000005 answers 5.
  TileGet(result, argc, args, "tilemap_tile_get_index() - wrong number of arguments",
          [](uint32_t t) { return t & TILE_INDEX_MASK; });
}

void F_TileGetFlip(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // The bit is turned into 1 or 0, so a script gets a plain truth value and not the bit's large
  // numeric weight.
  TileGet(result, argc, args, "tilemap_tile_get_flip() - wrong number of arguments",
          [](uint32_t t) { return (t & TILE_FLIP) != 0 ? 1 : 0; });
}

void F_TileGetMirror(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  TileGet(result, argc, args, "tilemap_tile_get_mirror() - wrong number of arguments",
          [](uint32_t t) { return (t & TILE_MIRROR) != 0 ? 1 : 0; });
}

void F_TileGetRotate(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  TileGet(result, argc, args, "tilemap_tile_get_rotate() - wrong number of arguments",
          [](uint32_t t) { return (t & TILE_ROTATE) != 0 ? 1 : 0; });
}
