// Handlers of the legacy tile built-ins: the tiles of the current room by id,
// and all tiles at one depth (a "tile layer"). They act on the running room's
// tile array; ids come from the counter the stored room tiles share.
#include "Function/Function_Tiles.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "Background/Background_Class.h"
#include "Code/Code_Error.h"
#include "Function/Function_Resource_Internal.h"
#include "Javascript/RefArray.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Main.h"

namespace resource {
namespace {

// The least growth of the tile array; past it the array grows by half its
// size, so that adding n tiles one by one copies O(n) tiles in all.
constexpr int32_t kTileGrowth = 10;

// Where each tile id stands in one room's tile array, from the room's
// tileEdit stamp on. Each tile has a rank: its array index when the table
// was built, or the next rank when it was appended later. A removal keeps the
// order of the other tiles, so a tile's array index is the number of ranks
// below its own still in the array; a Fenwick tree over the ranks counts
// them, and a removal clears one rank rather than discarding the table.
//
// The table is built only once walks since the stamp have covered the array,
// so its cost is paid by walks already made: a game that rarely looks a tile
// up walks as before, one that looks often finds each tile at once.
struct TileIdIndex {
  const CRoom* room = nullptr;
  uint64_t edit = 0;
  int64_t walked = 0;  // tiles walked since the stamp
  bool built = false;
  // Some id is on two tiles: the table holds the first, and a removal
  // discards the table (the next tile with that id would have to be found).
  bool repeated = false;
  std::unordered_map<int32_t, int32_t> rank;  // each id's first tile
  // The Fenwick tree: counts[k] is the number of ranks in (k - lowbit(k), k]
  // still in the array, rank r being place r + 1 (counts[0] is unused).
  std::vector<int32_t> counts;
  int32_t gone = 0;  // ranks removed since the build

  bool Holds(const CRoom* r) const { return built && room == r && edit == r->tileEdit; }
  void Track(const CRoom* r) {
    if (room == r && edit == r->tileEdit) return;
    room = r;
    edit = r->tileEdit;
    Drop();
  }
  void Drop() {
    walked = 0;
    built = false;
    rank.clear();
    counts.clear();
  }
  void Build(const CRoom* r) {
    const int32_t n = r->tileCount;
    rank.clear();
    rank.reserve(size_t(n));
    repeated = false;
    for (int32_t i = 0; i < n; ++i) repeated |= !rank.emplace(r->tiles[i].id, i).second;
    counts.assign(size_t(n) + 1, 1);
    counts[0] = 0;
    for (int32_t k = 1; k <= n; ++k)
      if (const int32_t up = k + (k & -k); up <= n) counts[size_t(up)] += counts[size_t(k)];
    gone = 0;
    built = true;
  }
  // The array index of the tile of rank r: the ranks below r still there.
  int32_t IndexOf(int32_t r) const {
    if (gone == 0) return r;
    int32_t below = 0;
    for (int32_t k = r; k > 0; k -= k & -k) below += counts[size_t(k)];
    return below;
  }
  // Follows a tile appended to the array the table holds.
  void Appended(int32_t id) {
    const auto k = int32_t(counts.size());
    int32_t present = 1;
    for (int32_t j = k - 1; j > k - (k & -k); j -= j & -j) present += counts[size_t(j)];
    counts.push_back(present);
    repeated |= !rank.emplace(id, k - 1).second;
  }
  // Follows the removal of the tile with this id from r's array.
  void Removed(const CRoom* r, int32_t id) {
    if (!Holds(r)) return;
    const auto it = repeated ? rank.end() : rank.find(id);
    if (it == rank.end()) {
      Drop();
      return;
    }
    const auto places = int32_t(counts.size());
    for (int32_t k = it->second + 1; k < places; k += k & -k) counts[size_t(k)] -= 1;
    rank.erase(it);
    gone += 1;
  }
  // Builds the table afresh once more ranks are gone than tiles are left, so
  // that the tree stays within twice the array's size; a build costs no more
  // than the removals since the last one.
  void Settle(const CRoom* r) {
    if (Holds(r) && gone > r->tileCount) Build(r);
  }
};
TileIdIndex g_tileIndex;

// The array index of the tile with this id in the current room, -1 when none:
// the tile found or added last first, then the index or a walk from the start.
int32_t FindTile(int32_t id) {
  CRoom* room = g_RunRoom;
  if (room == nullptr || room->tiles == nullptr) return -1;
  const int32_t last = room->lastTileIndex;
  if (last >= 0 && last < room->tileCount && room->tiles[last].id == id) return last;
  TileIdIndex& index = g_tileIndex;
  index.Track(room);
  if (!index.built && index.walked >= room->tileCount) index.Build(room);
  if (index.built) {
    const auto it = index.rank.find(id);
    if (it == index.rank.end()) return -1;
    room->lastTileIndex = index.IndexOf(it->second);
    return room->lastTileIndex;
  }
  for (int32_t i = 0; i < room->tileCount; ++i)
    if (room->tiles[i].id == id) {
      index.walked += i + 1;
      room->lastTileIndex = i;
      return i;
    }
  index.walked += room->tileCount;
  return -1;
}

// The tile with this id, or null after the report. Handlers read every
// argument before they look the tile up: a valueOf that adds or deletes
// tiles moves the array, and a throwing one leaves the tile as it was.
RoomTile* TileById(int32_t id) {
  const int32_t i = FindTile(id);
  if (i < 0) {
    Error_Report("Tile does not exist.", false);
    return nullptr;
  }
  return &g_RunRoom->tiles[i];
}

// The tile of argument 0 for a handler that reads nothing else.
RoomTile* TileArg(Args args) {
  const int32_t id = Int(args, 0);
  return TileById(id);
}

// Removes the tile at array index i, keeping the order of the others. The
// shorter side moves: the tiles before it one slot up (the array then starts
// a slot further into its allocation) or those after it one slot down, so
// removing the first or the last tile moves none. The array goes when it is
// empty.
void RemoveAt(CRoom* room, int32_t i) {
  const int32_t id = room->tiles[i].id;
  const int32_t after = room->tileCount - i - 1;
  if (i < after) {
    memmove(&room->tiles[1], &room->tiles[0], sizeof(RoomTile) * static_cast<size_t>(i));
    room->tiles += 1;
    room->tileFront += 1;
    room->tileCapacity -= 1;
  } else {
    memmove(&room->tiles[i], &room->tiles[i + 1], sizeof(RoomTile) * static_cast<size_t>(after));
  }
  room->tileCount -= 1;
  room->lastTileIndex = -1;
  if (room->tileCount == 0) room->ReleaseTiles();
  g_tileIndex.Removed(room, id);
  g_tileIndex.Settle(room);
}

// Makes room for one more tile at the end of the array. A full array first
// takes back the slots removals left before it; it grows when that leaves
// less than half its size free, so that adding n tiles one by one copies
// O(n) tiles in all. False when there is no memory for it.
bool RoomForOneMore(CRoom* room) {
  if (room->tileCount < room->tileCapacity) return true;
  if (room->tileFront > 0) {
    RoomTile* block = room->tiles - room->tileFront;
    memmove(block, room->tiles, sizeof(RoomTile) * static_cast<size_t>(room->tileCount));
    room->tiles = block;
    room->tileCapacity += room->tileFront;
    room->tileFront = 0;
    if (room->tileCapacity - room->tileCount >= std::max(1, room->tileCount / 2)) return true;
  }
  const int64_t wanted = int64_t(room->tileCount) + std::max<int64_t>(kTileGrowth, room->tileCount / 2);
  const int32_t capacity = static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX));
  auto* grown = static_cast<RoomTile*>(MemRealloc(room->tiles, sizeof(RoomTile) * static_cast<size_t>(capacity)));
  if (grown == nullptr) return false;
  room->tiles = grown;
  room->tileCapacity = capacity;
  return room->tileCount < capacity;
}

template <typename F>
void ForDepth(float depth, F f) {
  CRoom* room = g_RunRoom;
  if (room == nullptr) return;
  for (int32_t i = 0; i < room->tileCount; ++i)
    if (room->tiles[i].depth == depth) f(room->tiles[i]);
}

// Removes every tile at the depth for which remove is true, in one pass that
// keeps the order of the others.
template <typename F>
void RemoveAtDepth(float depth, F remove) {
  CRoom* room = g_RunRoom;
  if (room == nullptr || room->tiles == nullptr) return;
  std::vector<int32_t> removed;
  int32_t kept = 0;
  for (int32_t i = 0; i < room->tileCount; ++i) {
    const RoomTile& t = room->tiles[i];
    if (t.depth == depth && remove(t)) {
      removed.push_back(t.id);
    } else {
      if (kept != i) room->tiles[kept] = t;
      ++kept;
    }
  }
  if (removed.empty()) return;
  room->tileCount = kept;
  room->lastTileIndex = -1;
  if (kept == 0) room->ReleaseTiles();
  for (const int32_t id : removed) g_tileIndex.Removed(room, id);
  g_tileIndex.Settle(room);
}

// Whether the tile covers the point (negative scales flip its rectangle).
bool Covers(const RoomTile& t, float px, float py) {
  const float x1 = t.x + t.width * t.xscale, y1 = t.y + t.height * t.yscale;
  const float left = t.x < x1 ? t.x : x1, right = t.x < x1 ? x1 : t.x;
  const float top = t.y < y1 ? t.y : y1, bottom = t.y < y1 ? y1 : t.y;
  return left <= px && px < right && top <= py && py < bottom;
}

#define TILE_GET(Name, expression)                               \
  void Name(RValue& result, CInstance*, CInstance*, int, Args args) { \
    const RoomTile* t = TileArg(args);                           \
    SetReal(result, t != nullptr ? (expression) : 0);            \
  }
TILE_GET(F_GetX, t->x)
TILE_GET(F_GetY, t->y)
TILE_GET(F_GetLeft, t->left)
TILE_GET(F_GetTop, t->top)
TILE_GET(F_GetWidth, t->width)
TILE_GET(F_GetHeight, t->height)
TILE_GET(F_GetDepth, t->depth)
TILE_GET(F_GetVisible, t->visible ? 1 : 0)
TILE_GET(F_GetXScale, t->xscale)
TILE_GET(F_GetYScale, t->yscale)
TILE_GET(F_GetBlend, static_cast<int32_t>(t->blend))
TILE_GET(F_GetAlpha, t->alpha)
TILE_GET(F_GetBackground, t->background)
#undef TILE_GET

void F_SetVisible(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t id = Int(args, 0);
  const bool visible = Flag(args, 1);
  if (RoomTile* t = TileById(id)) t->visible = visible ? 1 : 0;
}
void F_SetBackground(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t id = Int(args, 0), background = Int(args, 1);
  if (RoomTile* t = TileById(id)) t->background = background;
}
void F_SetRegion(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t id = Int(args, 0), left = Int(args, 1), top = Int(args, 2), width = Int(args, 3),
                height = Int(args, 4);
  RoomTile* t = TileById(id);
  if (t == nullptr) return;
  t->left = left;
  t->top = top;
  t->width = width;
  t->height = height;
}
void F_SetPosition(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t id = Int(args, 0);
  const float x = Float(args, 1), y = Float(args, 2);
  RoomTile* t = TileById(id);
  if (t == nullptr) return;
  t->x = x;
  t->y = y;
}
void F_SetDepth(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t id = Int(args, 0);
  const float depth = Float(args, 1);
  if (RoomTile* t = TileById(id)) t->depth = depth;
}
void F_SetScale(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t id = Int(args, 0);
  const float xscale = Float(args, 1), yscale = Float(args, 2);
  RoomTile* t = TileById(id);
  if (t == nullptr) return;
  t->xscale = xscale;
  t->yscale = yscale;
}
void F_SetBlend(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t id = Int(args, 0), blend = Int(args, 1);
  if (RoomTile* t = TileById(id)) t->blend = static_cast<uint32_t>(blend);
}
void F_SetAlpha(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t id = Int(args, 0);
  const float alpha = Float(args, 1);
  if (RoomTile* t = TileById(id)) t->alpha = alpha;
}

void F_GetCount(RValue& result, CInstance*, CInstance*, int, Args) {
  SetReal(result, g_RunRoom != nullptr ? g_RunRoom->tileCount : 0);
}
void F_GetId(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t i = Int(args, 0);
  const CRoom* room = g_RunRoom;
  SetReal(result, room != nullptr && i >= 0 && i < room->tileCount ? room->tiles[i].id : -1);
}

void SetIds(RValue& result, const std::vector<int32_t>& ids) {
  RValue_Free(&result);
  RValue_MakeArray(&result);
  RValue element;
  for (size_t k = 0; k < ids.size(); ++k) {
    RValue_MakeReal(&element, ids[k]);
    Array_SetElement(&result, &element, static_cast<int32_t>(k));
  }
}
void F_GetIds(RValue& result, CInstance*, CInstance*, int argc, Args) {
  const CRoom* room = g_RunRoom;
  if (room == nullptr || room->tileCount == 0) return;
  if (argc != 0) {
    Error_Report("Incorrect argument count", false);
    return;
  }
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < room->tileCount; ++i) ids.push_back(room->tiles[i].id);
  SetIds(result, ids);
}
void F_GetIdsAtDepth(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CRoom* room = g_RunRoom;
  if (room == nullptr || room->tileCount == 0) return;
  const float depth = Float(args, 0);
  std::vector<int32_t> ids;
  ForDepth(depth, [&](const RoomTile& t) { ids.push_back(t.id); });
  if (ids.empty()) ids.push_back(0);
  SetIds(result, ids);
}

void F_Add(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, -1);
  RoomTile made{0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f, 1.0f, 0xFFFFFFu, 1.0f, 1};
  made.background = Int(args, 0);
  made.left = Int(args, 1);
  made.top = Int(args, 2);
  made.width = Int(args, 3);
  made.height = Int(args, 4);
  made.x = Float(args, 5);
  made.y = Float(args, 6);
  made.depth = Float(args, 7);
  if (!Background_Exists(made.background)) {
    Error_Report("Background does not exist.", false);
    return;
  }
  CRoom* room = g_RunRoom;
  if (room == nullptr) return;
  if (!RoomForOneMore(room)) return;
  const int32_t id = Room_NextTileId();
  if (id < 0) return;
  made.id = id;
  if (g_tileIndex.Holds(room)) g_tileIndex.Appended(id);
  room->tiles[room->tileCount] = made;
  room->lastTileIndex = room->tileCount;
  room->tileCount += 1;
  SetReal(result, id);
}
void F_Exists(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t id = Int(args, 0);
  SetReal(result, FindTile(id) >= 0 ? 1 : 0);
}
void F_Delete(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t id = Int(args, 0);
  const int32_t i = FindTile(id);
  if (i < 0) {
    Error_Report("Tile does not exist.", false);
    return;
  }
  RemoveAt(g_RunRoom, i);
}

void F_LayerHide(RValue&, CInstance*, CInstance*, int, Args args) {
  const float depth = Float(args, 0);
  ForDepth(depth, [](RoomTile& t) { t.visible = 0; });
}
void F_LayerShow(RValue&, CInstance*, CInstance*, int, Args args) {
  const float depth = Float(args, 0);
  ForDepth(depth, [](RoomTile& t) { t.visible = 1; });
}
void F_LayerDelete(RValue&, CInstance*, CInstance*, int, Args args) {
  const float depth = Float(args, 0);
  RemoveAtDepth(depth, [](const RoomTile&) { return true; });
}
void F_LayerShift(RValue&, CInstance*, CInstance*, int, Args args) {
  const float depth = Float(args, 0), dx = Float(args, 1), dy = Float(args, 2);
  ForDepth(depth, [&](RoomTile& t) {
    t.x += dx;
    t.y += dy;
  });
}
void F_LayerFind(RValue& result, CInstance*, CInstance*, int, Args args) {
  const float depth = Float(args, 0), px = Float(args, 1), py = Float(args, 2);
  int32_t found = -1;
  float best = 0;
  ForDepth(depth, [&](const RoomTile& t) {
    if (!Covers(t, px, py)) return;
    const float cx = t.x + t.width * t.xscale / 2 - px, cy = t.y + t.height * t.yscale / 2 - py;
    const float d = cx * cx + cy * cy;
    if (found < 0 || d < best) {
      found = t.id;
      best = d;
    }
  });
  SetReal(result, found);
}
void F_LayerDeleteAt(RValue&, CInstance*, CInstance*, int, Args args) {
  const float depth = Float(args, 0), px = Float(args, 1), py = Float(args, 2);
  RemoveAtDepth(depth, [&](const RoomTile& t) { return Covers(t, px, py); });
}
void F_LayerDepth(RValue&, CInstance*, CInstance*, int, Args args) {
  const float depth = Float(args, 0), newDepth = Float(args, 1);
  ForDepth(depth, [&](RoomTile& t) { t.depth = newDepth; });
}

constexpr Entry kTiles[] = {
    {"tile_get_x", F_GetX, 1},
    {"tile_get_y", F_GetY, 1},
    {"tile_get_left", F_GetLeft, 1},
    {"tile_get_top", F_GetTop, 1},
    {"tile_get_width", F_GetWidth, 1},
    {"tile_get_height", F_GetHeight, 1},
    {"tile_get_depth", F_GetDepth, 1},
    {"tile_get_visible", F_GetVisible, 1},
    {"tile_get_xscale", F_GetXScale, 1},
    {"tile_get_yscale", F_GetYScale, 1},
    {"tile_get_blend", F_GetBlend, 1},
    {"tile_get_alpha", F_GetAlpha, 1},
    {"tile_get_background", F_GetBackground, 1},
    {"tile_set_visible", F_SetVisible, 2},
    {"tile_set_background", F_SetBackground, 2},
    {"tile_set_region", F_SetRegion, 5},
    {"tile_set_position", F_SetPosition, 3},
    {"tile_set_depth", F_SetDepth, 2},
    {"tile_set_scale", F_SetScale, 3},
    {"tile_set_blend", F_SetBlend, 2},
    {"tile_set_alpha", F_SetAlpha, 2},
    {"tile_get_count", F_GetCount, 0},
    {"tile_get_id", F_GetId, 1},
    {"tile_get_ids", F_GetIds, 0},
    {"tile_get_ids_at_depth", F_GetIdsAtDepth, 1},
    {"tile_add", F_Add, 8},
    {"tile_exists", F_Exists, 1},
    {"tile_delete", F_Delete, 1},
    {"tile_layer_hide", F_LayerHide, 1},
    {"tile_layer_show", F_LayerShow, 1},
    {"tile_layer_delete", F_LayerDelete, 1},
    {"tile_layer_shift", F_LayerShift, 3},
    {"tile_layer_find", F_LayerFind, 3},
    {"tile_layer_delete_at", F_LayerDeleteAt, 3},
    {"tile_layer_depth", F_LayerDepth, 2},
};
static_assert(std::size(kTiles) == 35, "the legacy tile run registers 35 built-ins");

}  // namespace
}  // namespace resource

void Tile_Register() {
  for (const resource::Entry& e : resource::kTiles) resource::Add(e);
}
