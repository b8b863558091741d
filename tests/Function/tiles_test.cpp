// The legacy tile built-ins over a running room's tile array, and the two
// texture queries of the graphics family's run, through the real function
// table.
#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Background/Background_Class.h"
#include "DsTestSupport.h"
#include "Function/Function_Resource.h"
#include "Function/Function_Tiles.h"
#include "Graphics/Graphics_Links.h"
#include "Javascript/RefArray.h"
#include "Room/Room_Main.h"

using namespace dstest;

namespace {

class TilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Function_Clear();
    Tile_Register();
    Resource_RegisterTextureQueries();
    Resource_RegisterSecondFor(false);
    Error_Reset();
    g_Error.headless = true;
    g_Error.dialogs = false;
    g_Error.suppressed = true;
    Background_Clear();
    background_ = Background_AddEmpty();
    room_ = new CRoom();
    saved_ = g_RunRoom;
    g_RunRoom = room_;
    Room_SetLastTileId(0);
  }
  void TearDown() override {
    g_RunRoom = saved_;
    delete room_;
    Background_Clear();
    Function_Clear();
    Error_Reset();
    g_Error.suppressed = false;
  }
  std::string Reported() {
    std::string m = g_Error.scriptFlag ? ReportMessage(LastReport()) : g_Error.occurred ? Error_LastMessage() : "";
    Error_Reset();
    g_Error.suppressed = true;
    return m;
  }
  // tile_add(background, left, top, width, height, x, y, depth)
  int Add(double x, double y, double depth, int w = 10, int h = 10) {
    return static_cast<int>(Num("tile_add", {background_, 0, 0, w, h, x, y, depth}));
  }
  static std::vector<double> Elements(const Value& v) {
    std::vector<double> out;
    if (v.Kind() != VALUE_ARRAY) return out;
    for (int32_t i = 0; i < v.v.pRefArray->rows[0].length; ++i) out.push_back(v.v.pRefArray->rows[0].items[i].val);
    return out;
  }
  int background_ = -1;
  CRoom* room_ = nullptr;
  CRoom* saved_ = nullptr;
};

TEST_F(TilesTest, IdsAreConsecutiveAndSharedWithStoredRoomTiles) {
  const int a = Add(0, 0, 10);
  ASSERT_EQ(1, a);
  const int32_t stored = static_cast<int32_t>(Num("room_add"));
  EXPECT_EQ(2.0, Num("room_tile_add", {stored, background_, 0, 0, 4, 4, 0, 0, 0}));
  EXPECT_EQ(3, Add(0, 0, 10));
  EXPECT_EQ(-1.0, Num("tile_add", {99, 0, 0, 1, 1, 0, 0, 0}));
  EXPECT_EQ("Background does not exist.", Reported());
  EXPECT_EQ(2.0, Num("tile_get_count"));
}

TEST_F(TilesTest, GettersAndSettersOfPresentAndMissingTiles) {
  const int t = Add(5, 6, 100);
  const struct {
    const char* name;
    double value;
  } fields[] = {{"tile_get_x", 5},     {"tile_get_y", 6},       {"tile_get_width", 10},  {"tile_get_depth", 100},
                {"tile_get_visible", 1}, {"tile_get_xscale", 1}, {"tile_get_blend", 0xFFFFFF}, {"tile_get_alpha", 1},
                {"tile_get_background", 0}};
  for (const auto& f : fields) EXPECT_EQ(f.value, Num(f.name, {t})) << f.name;
  Call("tile_set_region", {t, 1, 2, 3, 4});
  EXPECT_EQ(4.0, Num("tile_get_height", {t}));
  Call("tile_set_scale", {t, -1, 2});
  EXPECT_EQ(-1.0, Num("tile_get_xscale", {t}));
  Call("tile_set_blend", {t, -1});  // the blend is a signed word: what was set reads back
  EXPECT_EQ(-1.0, Num("tile_get_blend", {t}));
  Call("tile_delete", {t});
  EXPECT_EQ("", Reported());
  EXPECT_EQ(0.0, Num("tile_exists", {t}));
  EXPECT_EQ(0.0, Num("tile_get_x", {t}));
  EXPECT_EQ("Tile does not exist.", Reported());
  Call("tile_set_alpha", {t, 0.5});
  EXPECT_EQ("Tile does not exist.", Reported());
  EXPECT_EQ(-1.0, Num("tile_get_id", {0}));
  EXPECT_EQ(-1.0, Num("tile_get_id", {-1}));
}

TEST_F(TilesTest, LayersActOnExactDepths) {
  const int a = Add(0, 0, 0.5), b = Add(20, 0, 1000), c = Add(40, 0, 7), d = Add(60, 0, 1000);
  EXPECT_TRUE(Call("tile_get_ids_at_depth", {3}).Kind() == VALUE_ARRAY);
  EXPECT_EQ((std::vector<double>{0}), Elements(Call("tile_get_ids_at_depth", {3})));
  EXPECT_EQ((std::vector<double>{double(b), double(d)}), Elements(Call("tile_get_ids_at_depth", {1000})));
  Call("tile_layer_hide", {0.4999});
  EXPECT_EQ(1.0, Num("tile_get_visible", {a}));
  Call("tile_layer_hide", {0.5});
  EXPECT_EQ(0.0, Num("tile_get_visible", {a}));
  Call("tile_layer_delete", {1000});
  EXPECT_EQ((std::vector<double>{double(a), double(c)}), Elements(Call("tile_get_ids")));
  Call("tile_layer_shift", {7, 1, 2});
  EXPECT_EQ(41.0, Num("tile_get_x", {c}));
  Call("tile_layer_depth", {7, 8});
  EXPECT_EQ(8.0, Num("tile_get_depth", {c}));
}

TEST_F(TilesTest, FindingByPointHonoursEdgesAndNegativeScales) {
  const int a = Add(10, 10, 5), b = Add(14, 10, 5);
  // Both cover (15, 15): a's centre is the point itself, b's is 4 away.
  EXPECT_EQ(static_cast<double>(a), Num("tile_layer_find", {5, 15, 15}));
  EXPECT_EQ(static_cast<double>(b), Num("tile_layer_find", {5, 21, 15}));
  // The right and bottom edges are outside.
  EXPECT_EQ(-1.0, Num("tile_layer_find", {5, 24, 15}));
  EXPECT_EQ(-1.0, Num("tile_layer_find", {5, 15, 20}));
  Call("tile_set_scale", {a, -1, 1});
  EXPECT_EQ(static_cast<double>(a), Num("tile_layer_find", {5, 5, 15}));
  Call("tile_layer_delete_at", {5, 5, 15});
  EXPECT_EQ(0.0, Num("tile_exists", {a}));
  EXPECT_EQ(1.0, Num("tile_exists", {b}));
}

// Many tiles added one by one, some deleted between, keep their ids,
// their insertion order and their fields, and an emptied room starts over.
TEST_F(TilesTest, ManyTilesKeepTheirOrderIdsAndFieldsAcrossGrowth) {
  std::vector<double> ids;
  auto addMany = [&](int from, int to) {
    for (int k = from; k < to; ++k) ids.push_back(Add(k, -k, k % 7));
  };
  addMany(0, 1500);
  for (size_t k = ids.size(); k-- > 0;)
    if (k % 3 == 1) {
      Call("tile_delete", {ids[k]});
      ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(k));
    }
  addMany(1500, 2300);
  ASSERT_EQ(static_cast<double>(ids.size()), Num("tile_get_count"));
  EXPECT_EQ(ids, Elements(Call("tile_get_ids")));
  for (size_t k = 0; k < ids.size(); ++k) {
    ASSERT_EQ(ids[k], Num("tile_get_id", {static_cast<double>(k)})) << k;
    const double x = Num("tile_get_x", {ids[k]});
    ASSERT_EQ(-x, Num("tile_get_y", {ids[k]})) << k;
    ASSERT_EQ(static_cast<double>(static_cast<int>(x) % 7), Num("tile_get_depth", {ids[k]})) << k;
  }
  for (double id : ids) Call("tile_delete", {id});
  EXPECT_EQ(0.0, Num("tile_get_count"));
  EXPECT_EQ(ids.back() + 1, Add(1, 2, 3));
  EXPECT_EQ(ids.back() + 1, Num("tile_get_id", {0}));
}

// Lookups by id stay right once they are served by a table: after the tiles
// are reordered by depth, after a deletion, after an append, and in another
// room whose tiles have the same ids at other places.
TEST_F(TilesTest, LookupsByIdFollowReorderingDeletionAndTheRoom) {
  constexpr int kTiles = 400;
  std::vector<double> ids;
  for (int k = 0; k < kTiles; ++k) ids.push_back(Add(k, 0, k));  // the deepest last
  auto expectAll = [&](const char* when) {
    for (size_t k = 0; k < ids.size(); ++k)
      ASSERT_EQ(static_cast<double>(k), Num("tile_get_x", {ids[k]})) << when << " " << k;
  };
  expectAll("added");
  expectAll("looked up again");
  room_->SortTiles();
  ASSERT_EQ(ids.back(), Num("tile_get_id", {0}));
  expectAll("sorted");
  Call("tile_delete", {ids[kTiles / 2]});
  EXPECT_EQ(0.0, Num("tile_exists", {ids[kTiles / 2]}));
  ids.erase(ids.begin() + kTiles / 2);
  for (size_t k = kTiles / 2; k < ids.size(); ++k) Call("tile_set_position", {ids[k], static_cast<double>(k), 0});
  expectAll("deleted");
  ids.push_back(Add(static_cast<double>(ids.size()), 0, -1));
  expectAll("appended");
  CRoom other;
  g_RunRoom = &other;
  Room_SetLastTileId(0);
  for (int k = 0; k < 10; ++k) Add(1000 + k, 0, 0);
  for (int k = 0; k < 10; ++k) ASSERT_EQ(1000.0 + k, Num("tile_get_x", {ids[static_cast<size_t>(k)]})) << k;
  EXPECT_EQ(0.0, Num("tile_exists", {ids[20]}));
  g_RunRoom = room_;
}

// Tiles added and deleted by id in many orders, with adds between the
// deletions, tile layers deleted and the array reordered by depth, against a
// plain list of what the room should hold: the array's order, each id's tile,
// tile_exists and the report for a tile already gone stay right throughout.
TEST_F(TilesTest, AddsAndDeletionsInAnyOrderMatchAPlainList) {
  enum Pick { kOldest, kNewest, kSecond, kMiddle, kRandom };
  const struct {
    const char* name;
    Pick pick;
  } cases[] = {{"oldest first", kOldest}, {"newest first", kNewest}, {"second oldest", kSecond},
               {"middle", kMiddle},       {"random", kRandom}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each tile's x is 20 times its place in the order of adding, its depth
    // that place modulo 5, so that every tile is told apart by tile_get_x and
    // a point inside it hits only it.
    struct Tile {
      double id, x, depth;
    };
    std::vector<Tile> model;
    std::vector<double> gone;
    int made = 0;
    std::mt19937 random(12345);
    auto add = [&] {
      const double x = 20.0 * made, depth = made % 5;
      ++made;
      model.push_back({static_cast<double>(Add(x, 0, depth)), x, depth});
      ASSERT_GT(model.back().id, 0);
    };
    auto drop = [&](size_t k) {
      gone.push_back(model[k].id);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(k));
    };
    auto expectSame = [&](const std::string& when) {
      SCOPED_TRACE(when);
      ASSERT_EQ(static_cast<double>(model.size()), Num("tile_get_count"));
      std::vector<double> ids;
      for (const Tile& t : model) ids.push_back(t.id);
      ASSERT_EQ(ids, Elements(Call("tile_get_ids")));
      for (const Tile& t : model) {
        ASSERT_EQ(t.x, Num("tile_get_x", {t.id})) << t.id;
        ASSERT_EQ(1.0, Num("tile_exists", {t.id})) << t.id;
      }
      for (double id : gone) ASSERT_EQ(0.0, Num("tile_exists", {id})) << id;
      ASSERT_EQ("", Reported());
    };
    auto deleteSome = [&](int count, const std::string& when) {
      for (int k = 0; k < count && !model.empty(); ++k) {
        size_t at = 0;
        switch (c.pick) {
          case kOldest: at = 0; break;
          case kNewest: at = model.size() - 1; break;
          case kSecond: at = model.size() > 1 ? 1 : 0; break;
          case kMiddle: at = model.size() / 2; break;
          case kRandom: at = random() % model.size(); break;
        }
        const double id = model[at].id;
        Call("tile_delete", {id});
        drop(at);
        ASSERT_EQ(0.0, Num("tile_exists", {id})) << when << " " << k;
        if (k % 7 == 3) {
          Call("tile_delete", {id});
          ASSERT_EQ("Tile does not exist.", Reported()) << when << " " << k;
          ASSERT_NO_FATAL_FAILURE(add());
        }
        if (!model.empty()) {
          const Tile& near = model[at % model.size()];
          ASSERT_EQ(near.x, Num("tile_get_x", {near.id})) << when << " " << k;
        }
        if (k % 40 == 0) {
          ASSERT_NO_FATAL_FAILURE(expectSame(when + " " + std::to_string(k)));
        }
      }
      ASSERT_NO_FATAL_FAILURE(expectSame(when));
    };

    for (int k = 0; k < 300; ++k) ASSERT_NO_FATAL_FAILURE(add());
    ASSERT_NO_FATAL_FAILURE(expectSame("added"));
    ASSERT_NO_FATAL_FAILURE(deleteSome(200, "first deletions"));
    for (int k = 0; k < 150; ++k) ASSERT_NO_FATAL_FAILURE(add());
    ASSERT_NO_FATAL_FAILURE(deleteSome(100, "after adding again"));

    // A whole layer, then one tile found by a point inside it.
    Call("tile_layer_delete", {3});
    for (size_t k = model.size(); k-- > 0;)
      if (model[k].depth == 3) drop(k);
    ASSERT_NO_FATAL_FAILURE(expectSame("a layer deleted"));
    const Tile hit = model[model.size() / 3];
    Call("tile_layer_delete_at", {hit.depth, hit.x + 1, 1});
    drop(model.size() / 3);
    ASSERT_NO_FATAL_FAILURE(expectSame("a tile deleted by a point"));

    // Reordered by depth, the deepest first, keeping the order of equal depths.
    room_->SortTiles();
    std::stable_sort(model.begin(), model.end(), [](const Tile& a, const Tile& b) { return a.depth > b.depth; });
    ASSERT_NO_FATAL_FAILURE(expectSame("sorted"));
    ASSERT_NO_FATAL_FAILURE(deleteSome(60, "after sorting"));

    ASSERT_NO_FATAL_FAILURE(deleteSome(static_cast<int>(model.size()) * 2, "all deleted"));
    ASSERT_TRUE(model.empty());
    const int next = Add(0, 0, 0);
    EXPECT_EQ(made + 1, next);
    Call("tile_delete", {next});
    EXPECT_EQ(0.0, Num("tile_get_count"));
    EXPECT_EQ("", Reported());
    Room_SetLastTileId(0);
  }
}

// A room whose data gave two tiles one id: the id names the first until it
// is deleted, then the other.
// Drawing sorts the tiles deepest first, equal depths in the order they
// stood, in the order an insertion sort moving each tile back past every
// shallower one gives, also for depths that are not numbers (which such a
// sort moves nothing past), infinities and both zeros.
TEST_F(TilesTest, SortingByDepthGivesTheInsertionSortsOrderWhateverTheDepths) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  std::vector<std::vector<float>> cases = {
      {},
      {5},
      {1, 2, 3, 4, 5, 6},
      {3, 1, 3, 2, 1, 3, 2},
      {1, 2, nan, 3, 4, nan, nan, 5, 0, 6},
      {nan, 1, 2},
      {1, 2, nan},
      {0.0f, -0.0f, 0.0f, -1, 1},
      {-inf, 7, inf, nan, inf, -inf, 7},
  };
  std::mt19937 random(7);
  for (int size : {50, 3000}) {
    std::vector<float> depths;
    for (int k = 0; k < size; ++k) {
      const int pick = int(random() % 40);
      depths.push_back(pick == 0 ? nan : float(pick % 9));
    }
    cases.push_back(depths);
  }
  for (size_t c = 0; c < cases.size(); ++c) {
    g_RunRoom = nullptr;
    delete room_;
    room_ = new CRoom();
    g_RunRoom = room_;
    std::vector<std::pair<float, int>> model;
    for (const float depth : cases[c]) model.emplace_back(depth, Add(0, 0, depth));
    for (size_t i = 1; i < model.size(); ++i)
      for (size_t j = i; j > 0 && model[j - 1].first < model[j].first; --j) std::swap(model[j - 1], model[j]);
    room_->SortTiles();
    ASSERT_EQ(int32_t(model.size()), room_->tileCount) << c;
    for (size_t k = 0; k < model.size(); ++k)
      ASSERT_EQ(model[k].second, room_->tiles[k].id) << "case " << c << ", place " << k;
    EXPECT_EQ(model.empty() ? -1.0 : double(model[0].second), Num("tile_get_id", {0})) << c;
  }
}

TEST_F(TilesTest, ARepeatedIdNamesItsFirstTileUntilThatGoes) {
  const int a = Add(1, 0, 0), b = Add(2, 0, 0);
  Add(3, 0, 0);
  room_->tiles[2].id = a;
  room_->TilesEdited();
  room_->lastTileIndex = -1;
  // A look for a missing id walks the whole array, so the next are served by
  // the id table.
  EXPECT_EQ(0.0, Num("tile_exists", {999}));
  EXPECT_EQ(1.0, Num("tile_get_x", {a}));
  EXPECT_EQ(2.0, Num("tile_get_x", {b}));
  Call("tile_delete", {a});
  EXPECT_EQ(1.0, Num("tile_exists", {a}));
  EXPECT_EQ(3.0, Num("tile_get_x", {a}));
  EXPECT_EQ(2.0, Num("tile_get_x", {b}));
  Call("tile_delete", {a});
  EXPECT_EQ(0.0, Num("tile_exists", {a}));
  EXPECT_EQ((std::vector<double>{double(b)}), Elements(Call("tile_get_ids")));
  EXPECT_EQ("", Reported());
}

TEST_F(TilesTest, AnEmptyRoomLeavesTheIdListsUnset) {
  EXPECT_TRUE(Call("tile_get_ids").IsUndefined());
  EXPECT_TRUE(Call("tile_get_ids_at_depth", {0}).IsUndefined());
}

TEST_F(TilesTest, TextureQueriesCheckTheirValues) {
  EXPECT_EQ((std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}), Elements(Call("texture_get_uvs", {-1})));
  // A number that is no entry id names no entry, whatever its size.
  EXPECT_EQ((std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}), Elements(Call("texture_get_uvs", {123456789.0})));
  const int saved = g_TextureGlobalScale;
  for (int bad : {3, 0, -4}) {
    Call("texture_global_scale", {bad});
    EXPECT_NE("", Reported()) << bad;
    EXPECT_EQ(saved, g_TextureGlobalScale) << bad;
  }
  Call("texture_global_scale", {4});
  EXPECT_EQ("", Reported());
  EXPECT_EQ(4, g_TextureGlobalScale);
  g_TextureGlobalScale = saved;
}

TEST_F(TilesTest, StoredTilesTakeTheirAlphaFromTheExtendedForm) {
  const int32_t r = static_cast<int32_t>(Num("room_add"));
  const struct {
    double alpha;
    uint32_t colour;
  } cases[] = {{1.5, 0xFFFFFFFFu}, {-1, 0x00FFFFFFu}, {0.5, 0x7FFFFFFFu}};
  for (const auto& c : cases) {
    ASSERT_GT(Num("room_tile_add_ext", {r, background_, 0, 0, 4, 4, 0, 0, 0, 1, 1, c.alpha}), 0);
    const RoomRecordList* list = Room_Get(r)->storedTiles;
    uint32_t colour = 0;
    memcpy(&colour, list->records[list->count - 1] + 44, 4);
    EXPECT_EQ(c.colour, colour) << c.alpha;
  }
  EXPECT_EQ(-1.0, Num("room_tile_add", {r, 99, 0, 0, 4, 4, 0, 0, 0}));
  EXPECT_EQ("Background does not exist.", Reported());
  Call("room_tile_clear", {r});
  EXPECT_EQ(0u, Room_Get(r)->storedTiles->count);
  // Stored instances take consecutive ids and truncated positions.
  const double first = Num("room_instance_add", {r, 10.9, 3, 0});
  EXPECT_EQ(first + 1, Num("room_instance_add", {r, 1, 1, 0}));
  int32_t x = 0;
  memcpy(&x, Room_Get(r)->storedInstances->records[0], 4);
  EXPECT_EQ(10, x);
  EXPECT_EQ(-1.0, Num("room_instance_add", {999, 1, 1, 0}));
  EXPECT_EQ(-1.0, Num("room_duplicate", {999}));
  Call("room_assign", {r, 999});
  EXPECT_EQ("Error assigning a room.", Reported());
  Call("room_set_background", {r, 8, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  Call("room_set_width", {999, 5});
  EXPECT_EQ("", Reported());
}

}  // namespace
