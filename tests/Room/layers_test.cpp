// The layer system: layers built from a tool-made second-generation game,
// their order, ids and depth moves, elements and their order, instances kept
// on exactly one layer, copying and restoring rooms' layers, and the pools.
// An integrity check runs after every test on every room it touched.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Background/Background_Class.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Object/Object_Lists.h"
#include "Room/Layer_Pools.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run_Pending.h"
#include "Run/Run_Room.h"
#include "Run/Run_Step.h"
#include "Runner/GameData_Services.h"
#include "Runner/GameData_State.h"
#include "Runner/Runner_Load.h"
#include "Support/FrameTimer.h"

namespace {

// Everything the layer system promises about one room, as a list of breaches.
std::string CheckLayers(CRoom* room) {
  // One line is added for each breach, so an empty string means the room is sound. Callers compare
  // the result with "" and a failure then prints the whole list of breaches, not just the first.
  std::string out;
  auto fail = [&](const std::string& what) { out += what + "\n"; };
  RoomLayers& l = room->layers;
  int32_t layers = 0, elements = 0, instanceElements = 0;
  CLayer* prev = nullptr;
  // prev trails the walk so that each back link can be compared with the layer really met before
  // it. After the loop it is the last layer, or null in an empty room, which is what the room's
  // tail must equal.
  for (CLayer* layer = l.head; layer != nullptr; prev = layer, layer = layer->next) {
    ++layers;
    if (layer->prev != prev) fail("layer links disagree at layer " + std::to_string(layer->id));
    if (prev != nullptr && prev->depth > layer->depth) fail("layers out of depth order");
    if (l.layerMap.Find(layer->id) != layer) fail("layer " + std::to_string(layer->id) + " not in the layer map");
    int32_t n = 0;
    // Once a deactivated instance has been met, whatever follows must be a deactivated instance
    // too. Sprites, tile maps and unbound instance elements count as active here, so one of them
    // after a sleeping instance is a breach.
    bool inactiveSeen = false;
    CLayerElementBase* ePrev = nullptr;
    for (CLayerElementBase* e = layer->elementsHead; e != nullptr; ePrev = e, e = e->next) {
      ++n;
      std::string name = "element " + std::to_string(e->id);
      if (e->prev != ePrev) fail(name + ": links disagree");
      if (e->layer != layer) fail(name + ": names another layer");
      if (l.elementMap.Find(e->id) != e) fail(name + ": not in the element map");
      bool inactive = false;
      if (e->kind == LAYER_ELEMENT_INSTANCE) {
        ++instanceElements;
        auto* ie = static_cast<CLayerInstanceElement*>(e);
        // This map is keyed by the instance's id, not the element's, and must name the element
        // even while no instance is bound to it.
        if (l.instanceMap.Find(ie->instanceId) != ie) fail(name + ": not in the instance-element map");
        // An unbound element is legal: a loaded room before it starts, or a copied one, names its
        // instances by id only. The flag, layer and id checks apply just to bound ones.
        if (CInstance* i = ie->instance) {
          if ((i->instanceFlags & INSTANCE_ON_LAYER) == 0) fail(name + ": its instance lacks the on-layer flag");
          if (i->layerId != layer->id) fail(name + ": its instance names layer " + std::to_string(i->layerId));
          if (i->i_id != ie->instanceId) fail(name + ": holds another instance");
          inactive = (i->instanceFlags & INSTANCE_DEACTIVATED) != 0;
        }
      }
      if (inactiveSeen && !inactive) fail(name + ": stands after a deactivated instance");
      inactiveSeen = inactiveSeen || inactive;
    }
    if (n != layer->elementCount) fail("layer " + std::to_string(layer->id) + ": element count is wrong");
    if (layer->elementsTail != ePrev) fail("layer " + std::to_string(layer->id) + ": tail is wrong");
    elements += n;
  }
  if (l.tail != prev) fail("room tail is wrong");
  if (layers != l.count) fail("room layer count is wrong");
  // The walk has already looked up each listed layer by id, so equal counts leave no place for an
  // entry of a layer that is gone. The two counts below work the same way for elements and
  // instance elements.
  if (l.layerMap.count != layers) fail("layer map holds other layers");
  if (l.elementMap.count != elements) fail("element map holds other elements");
  if (l.instanceMap.count != instanceElements) fail("instance-element map holds other elements");
  if (l.lastElement != nullptr && l.elementMap.Find(l.lastElement->id) != l.lastElement) fail("stale element cache");
  // Live instances belong to the current room. Other rooms may hold unbound elements with the same
  // instance ids, so comparing flags there would report breaches that are none.
  if (room == g_RunRoom) {
    // A deactivated instance keeps its element, at the end of its layer, so the inactive list has
    // to agree with the elements just as the active one does.
    for (InstanceList* list : {&room->active, &room->inactive})
      for (CInstance* i = list->head; i != nullptr; i = i->nextInRoom) {
        CLayerInstanceElement* e = l.instanceMap.Find(i->i_id);
        bool held = e != nullptr && e->instance == i;
        bool flagged = (i->instanceFlags & INSTANCE_ON_LAYER) != 0;
        if (flagged != held) fail("instance " + std::to_string(i->i_id) + ": flag and element disagree");
      }
  }
  return out;
}

// Front to back, which is ascending depth; tests compare the whole vector so that one check covers
// both membership and order.
std::vector<int32_t> LayerIds(CRoom* room) {
  std::vector<int32_t> ids;
  for (CLayer* layer = room->layers.head; layer != nullptr; layer = layer->next) ids.push_back(layer->id);
  return ids;
}

std::vector<int32_t> ElementIds(CLayer* layer) {
  std::vector<int32_t> ids;
  for (CLayerElementBase* e = layer->elementsHead; e != nullptr; e = e->next) ids.push_back(e->id);
  return ids;
}

// Puts a mixed element list into one vector: an instance element gives its instance id, any other
// its kind negated. An instance followed by a sprite reads as {100001, -LAYER_ELEMENT_SPRITE}.
std::vector<int32_t> ElementInstanceIds(CLayer* layer) {
  std::vector<int32_t> ids;
  for (CLayerElementBase* e = layer->elementsHead; e != nullptr; e = e->next)
    ids.push_back(e->kind == LAYER_ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(e)->instanceId : -e->kind);
  return ids;
}

// Ids passed to the destroy hook, in call order. The hook's lambda captures nothing, so it needs a
// place outside the fixture to record them; SetUp empties it before each test.
std::vector<int32_t> g_destroyed;

class LayersTest : public ::testing::Test {
 protected:
  // The tables are process-wide, so they are emptied before the services are registered and the
  // run state is set up. The game image is only read here; tests may swap or patch image_ before
  // they load it.
  void SetUp() override {
    GameData_Free();
    Code_Variable_FreeAll();
    Function_Clear();
    Variable_BuiltIn_Init();
    Error_Reset();
    Object_RegisterServices();
    Run_RegisterServices();
    RunState_Init();
    g_destroyed.clear();
    // The normal destroy path is the game built-ins'; here it marks the instance.
    LayerServiceHooks hooks = {};
    // Only marks and counts the instance. It stays in the id map until RemoveDeadInstances sweeps
    // it, which lets a test look at the instance after its layer has gone.
    hooks.destroyInstances = [](int32_t id) {
      g_destroyed.push_back(id);
      if (CInstance* i = InstanceIdMap_Find(id)) {
        i->instanceFlags |= INSTANCE_DESTROYED;
        ++DestroyedInstanceCount;
      }
    };
    // Tile set 0 animates 4 frames a tile at 10 frames a second.
    hooks.tilesetAnimation = [](int32_t tileset, int64_t* frameTime, int32_t* framesPerTile) {
      *frameTime = 100000;
      *framesPerTile = 4;
      // The outputs are filled in for any tile set; the return value is what tells the layer code
      // that only tile set 0 animates.
      return tileset == 0;
    };
    Layer_SetServiceHooks(&hooks);
    image_ = ReadGame("layers_game.unx");
  }
  // The checks must come before the run is ended and the rooms are freed, as there would be
  // nothing left to walk. A test that breaks the links on purpose has to mend them before it
  // returns.
  void TearDown() override {
    for (int32_t r = 0; r < Run_LiveRoomCount(); ++r)
      if (CRoom* room = Run_GetLiveRoom(r)) {
        EXPECT_EQ("", CheckLayers(room)) << "live room " << r;
      }
    for (int32_t r = 0; r < Room_Count(); ++r)
      if (CRoom* room = Room_Get(r)) {
        EXPECT_EQ("", CheckLayers(room)) << "room " << r;
      }
    Game_EndRun();
    // Loaded elements can point straight into the image, as the tile map's cells do, so the rooms
    // are freed here while image_ is still alive.
    Room_FreeAll();
    Object_FreeEventLists();
    GameData_Free();
    Code_ClearTable();
    Code_Variable_FreeAll();
    Layer_SetServiceHooks(nullptr);
    // The target room is global state; -1 means none is set, so the next test starts from the
    // current room again.
    Layer_SetTargetRoomIndex(-1);
    Error_Reset();
  }
  static std::vector<uint8_t> ReadGame(const char* name) {
    std::ifstream in(std::string(ZQ_FIXTURE_GAMES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // Loads image_ in two passes, the second only if the first succeeds. Standard output is captured
  // over both, so that a refusal's message ends up in output_, where tests search for it.
  bool Load() {
    testing::internal::CaptureStdout();
    bool ok = PreLoadGameData(image_.data(), uint32_t(image_.size())) &&
              LoadGameData(image_.data(), uint32_t(image_.size()));
    output_ = testing::internal::GetCapturedStdout();
    return ok;
  }
  // Loads and starts the first room.
  CRoom* Start() {
    EXPECT_TRUE(Load()) << GameData_LastError() << output_;
    Game_StartRun();
    return g_RunRoom;
  }
  // Must stay alive and in place while rooms loaded from it exist, because tile cells may be used
  // where they lie in this buffer.
  std::vector<uint8_t> image_;
  std::string output_;
};

TEST_F(LayersTest, TheChunkBuildsEveryKindOfLayerInDepthOrder) {
  ASSERT_TRUE(Load()) << GameData_LastError() << output_;
  // Sorting by depth gives 20 (depth 0), 50 (depth 50), then the two layers at depth 100. Those
  // two keep their chunk order, so 10 comes before 30.
  CRoom* room = Room_Get(0);
  // Chunk order Back (100), Inst (0), Assets (100), Ground (50).
  EXPECT_EQ((std::vector<int32_t>{20, 50, 10, 30}), LayerIds(room));
  // Ids made at run time start above this value, so it must cover the largest layer id in the
  // file, 50.
  EXPECT_GE(Layer_HighestStoredId(), 50);

  CLayer* back = Layer_FindById(room, 10);
  ASSERT_NE(nullptr, back);
  EXPECT_STREQ("Back", back->name);
  EXPECT_FALSE(back->ownsName);
  EXPECT_EQ(1.0f, back->xoffset);
  EXPECT_EQ(0.25f, back->vspeed);
  ASSERT_EQ(1, back->elementCount);
  auto* bg = static_cast<CLayerBackgroundElement*>(back->elementsHead);
  ASSERT_EQ(LAYER_ELEMENT_BACKGROUND, bg->kind);
  // Both are character pointers, so this compares addresses: the background shares its layer's
  // name instead of holding a copy, and neither owns it.
  EXPECT_EQ(back->name, bg->name);
  ASSERT_NE(nullptr, bg->settings);
  EXPECT_TRUE(bg->settings->visible);
  EXPECT_FALSE(bg->settings->foreground);
  EXPECT_TRUE(bg->settings->htiled);
  EXPECT_FALSE(bg->settings->vtiled);
  EXPECT_TRUE(bg->settings->stretch);
  EXPECT_EQ(0x302010u, bg->settings->blend & 0xFFFFFF);
  // The colour keeps its low 24 bits only. Opacity is held apart as a fraction: 128 / 255 is about
  // 0.502.
  EXPECT_EQ(0u, bg->settings->blend >> 24);
  EXPECT_FLOAT_EQ(128.0f / 255.0f, bg->settings->alpha);
  EXPECT_EQ(2.0f, bg->settings->imageIndex);
  EXPECT_EQ(3.0f, bg->settings->imageSpeed);
  EXPECT_EQ(1, bg->settings->speedType);
  EXPECT_EQ(1.0f, bg->settings->xscale);

  // Instance elements stand in chunk order, unbound until room start.
  CLayer* inst = Layer_FindByName(room, "inst");
  ASSERT_NE(nullptr, inst);
  EXPECT_EQ((std::vector<int32_t>{100001, 100002, 100004}), ElementInstanceIds(inst));
  EXPECT_EQ(nullptr, static_cast<CLayerInstanceElement*>(inst->elementsHead)->instance);
  EXPECT_EQ(20, Layer_GetInstanceLayerId(room, 100001));
  // Instance 100003 is in the room but named by no layer in the file, so it has no layer until the
  // room starts.
  EXPECT_EQ(-1, Layer_GetInstanceLayerId(room, 100003));

  // Assets: the tile, then the two sprites, each after the last.
  CLayer* assets = Layer_FindById(room, 30);
  // Asserted before the casts below, which follow next twice and rely on the order tile, first
  // sprite, second sprite.
  ASSERT_EQ(3, assets->elementCount);
  auto* tile = static_cast<CLayerTileElement*>(assets->elementsHead);
  auto* first = static_cast<CLayerSpriteElement*>(tile->next);
  auto* second = static_cast<CLayerSpriteElement*>(first->next);
  EXPECT_STREQ("second", second->name);
  EXPECT_STREQ("first", first->name);
  EXPECT_EQ(8.0f, first->x);
  EXPECT_EQ(45.0f, first->angle);
  EXPECT_EQ(0xFF0000u, first->blend);
  EXPECT_FLOAT_EQ(64.0f / 255.0f, first->alpha);
  ASSERT_EQ(LAYER_ELEMENT_TILE, tile->kind);
  EXPECT_TRUE(tile->visible);
  EXPECT_EQ(4.0f, tile->x);
  EXPECT_EQ(2, tile->width);
  EXPECT_EQ(3.0f, tile->yscale);
  EXPECT_EQ(0x0000FFu, tile->blend);
  EXPECT_EQ(1.0f, tile->alpha);
  EXPECT_EQ(Layer_FindElementByName(room, "FIRST", nullptr), first);

  CLayer* ground = Layer_FindById(room, 50);
  auto* map = static_cast<CLayerTilemapElement*>(ground->elementsHead);
  ASSERT_EQ(LAYER_ELEMENT_TILEMAP, map->kind);
  EXPECT_EQ(3, map->width);
  EXPECT_EQ(2, map->height);
  EXPECT_EQ(0.0f, map->x);
  EXPECT_EQ(TILEMAP_MASK_DEFAULT, map->mask);
  ASSERT_NE(nullptr, map->cells);
  // Either is accepted: cells the map owns, or a pointer that falls inside the loaded image.
  EXPECT_TRUE(map->ownsCells || (reinterpret_cast<uint8_t*>(map->cells) >= image_.data() &&
                                 reinterpret_cast<uint8_t*>(map->cells) < image_.data() + image_.size()));
  EXPECT_EQ(3u, map->cells[2]);
  // Cells run row by row, so index 3 in a map 3 wide is column 0 of row 1. The mirror flag shares
  // the word with tile index 4.
  EXPECT_EQ(TILE_MIRROR | 4u, map->cells[3]);
  EXPECT_EQ(6u, map->cells[5]);
}

TEST_F(LayersTest, NamesIgnoreAsciiCaseAndANullNameFindsNothing) {
  ASSERT_TRUE(Load());
  CRoom* room = Room_Get(0);
  struct Case {
    const char* name;
    int32_t id;
  } cases[] = {{"Back", 10}, {"bACK", 10}, {"GROUND", 50}, {"ground ", -1}, {"", -1}, {nullptr, -1}};
  for (const Case& c : cases) {
    CLayer* layer = Layer_FindByName(room, c.name);
    EXPECT_EQ(c.id, layer != nullptr ? layer->id : -1) << (c.name ? c.name : "(null)");
  }
  EXPECT_EQ(nullptr, Layer_FindByName(nullptr, "Back"));
}

TEST_F(LayersTest, CorruptLayerDataIsRefusedWithAMessage) {
  ASSERT_TRUE(Load());
  auto* map = static_cast<CLayerTilemapElement*>(Layer_FindById(Room_Get(0), 50)->elementsHead);
  // The cells have to lie in the image itself, since the next line finds the record by their
  // address.
  ASSERT_FALSE(map->ownsCells);
  // The cells begin 48 bytes into the record, straight after the width at byte 40 and the height
  // at byte 44. Stepping back 48 from them gives the record's offset in the image, good for every
  // later copy of the same bytes.
  size_t record = size_t(reinterpret_cast<uint8_t*>(map->cells) - image_.data()) - 48;
  struct Case {
    // The sizes are picked so that a 32-bit product would hide them. 2^20 by 2^10 is 2^30 cells of
    // 4 bytes, or 2^32 bytes, which wraps to 0; 65536 by 65536 is 2^32 cells, which wraps to 0
    // before the size of a cell even counts.
    int32_t width;
    int32_t height;
    const char* message;
  } cases[] = {{1 << 20, 1 << 10, "a tile layer's cells lies outside the file"},
               {-3, 2, "negative size"},
               {65536, 65536, "a tile layer's cells lies outside the file"}};
  std::vector<uint8_t> good = image_;
  for (const Case& c : cases) {
    // Rooms go before the image is overwritten, because the previous load may have left elements
    // pointing into it.
    Room_FreeAll();
    GameData_Free();
    image_ = good;
    memcpy(image_.data() + record + 40, &c.width, 4);
    memcpy(image_.data() + record + 44, &c.height, 4);
    EXPECT_FALSE(Load()) << c.width << " x " << c.height;
    EXPECT_NE(std::string::npos, output_.find(c.message)) << output_;
  }
  // The last load was refused partway, so what it left is freed here and TearDown finds no
  // half-built room to check.
  Room_FreeAll();
  GameData_Free();
  image_ = good;
}

TEST_F(LayersTest, RoomStartBindsInstancesAndPlacesTheOthersOnDynamicLayers) {
  CRoom* room = Start();
  ASSERT_NE(nullptr, room);
  EXPECT_EQ("", CheckLayers(room));
  CInstance* onInst = InstanceIdMap_Find(100001);
  ASSERT_NE(nullptr, onInst);
  // The element for 100001 was unbound in the definition. Starting the room binds it, which sets
  // the layer id and the flag and gives the instance the layer's depth.
  EXPECT_EQ(20, onInst->layerId);
  EXPECT_NE(0u, onInst->instanceFlags & INSTANCE_ON_LAYER);
  EXPECT_EQ(0.0f, onInst->i_depth);  // the layer's depth
  CInstance* free = InstanceIdMap_Find(100003);
  // No element named 100003, so room start made a nameless layer at the instance's own depth, 7,
  // with an id above the stored ones.
  CLayer* dynamic = Layer_FindById(room, free->layerId);
  ASSERT_NE(nullptr, dynamic);
  EXPECT_TRUE(dynamic->dynamic);
  EXPECT_EQ(7, dynamic->depth);
  EXPECT_EQ(nullptr, dynamic->name);
  EXPECT_GT(dynamic->id, 50);
  // The copy of the room definition kept every layer and element id.
  EXPECT_EQ(LayerIds(Room_Get(0)).size() + 1, LayerIds(room).size());
  // The copy keeps the order of the elements.
  EXPECT_EQ(ElementIds(Layer_FindById(Room_Get(0), 30)), ElementIds(Layer_FindById(room, 30)));
  // The variable hooks see the current room's layers.
  bool runnerMade = false;
  // The hook reports the layer's dynamic flag through its second argument: true for the layer made
  // at room start, false for layer 20 from the file.
  ASSERT_NE(nullptr, Instance_Room().layerFind);
  EXPECT_TRUE(Instance_Room().layerFind(dynamic->id, &runnerMade));
  EXPECT_TRUE(runnerMade);
  EXPECT_TRUE(Instance_Room().layerFind(20, &runnerMade));
  EXPECT_FALSE(runnerMade);
}

TEST_F(LayersTest, RunTimeIdsFollowTheHighestStoredIdAndAreNeverReused) {
  CRoom* room = Start();
  // Either counter may be ahead: the stored ids right after a load, the run-time ids once layers
  // have been made, as room start has already done here. The next id is one past the larger.
  int32_t base = std::max(Layer_HighestStoredId(), Layer_LastRuntimeId());
  CLayer* a = Layer_Create(room, 5, "Made");
  EXPECT_EQ(base + 1, a->id);
  EXPECT_TRUE(a->ownsName);
  Layer_Destroy(room, a->id);
  CLayer* b = Layer_CreateDynamic(room, 5);
  EXPECT_EQ(base + 2, b->id);
  EXPECT_EQ(base + 2, Layer_LastRuntimeId());
  Layer_Destroy(room, b->id);
  EXPECT_EQ(nullptr, Layer_FindById(room, b->id));
  Layer_Destroy(room, b->id);  // gone: nothing happens
}

TEST_F(LayersTest, DepthMovesKeepTheOrderRules) {
  ASSERT_TRUE(Load());
  // Layers A 0, B 100, C 200; the moved layer's neighbours afterwards.
  struct Case {
    // Where depths tie, the direction of the move decides. A going from 0 to 100 moves back and
    // lands after B, giving BAC; C going from 200 to 100 moves forward and lands before B, giving
    // ACB. A move to the depth already held changes nothing.
    int moved;  // 0 A, 1 B, 2 C
    int32_t to;
    const char* order;
  } cases[] = {
      {0, 100, "BAC"},  // behind the layer of equal depth
      {2, 100, "ACB"},  // in front of it
      {0, -5, "ABC"},   {1, 300, "ACB"}, {0, 150, "BAC"}, {2, -1, "CAB"}, {1, 100, "ABC"},
  };
  for (const Case& c : cases) {
    // A fresh room for each case, so that no move builds on the one before.
    CRoom scratch;
    CLayer* made[3] = {Layer_Create(&scratch, 0, "A"), Layer_Create(&scratch, 100, "B"), Layer_Create(&scratch, 200, "C")};
    Layer_SetDepth(&scratch, made[c.moved], c.to, false);
    EXPECT_EQ(c.to, made[c.moved]->depth);
    std::string order;
    for (CLayer* l = scratch.layers.head; l != nullptr; l = l->next) order += l->name;
    EXPECT_EQ(c.order, order) << "ABC"[c.moved] << " to " << c.to;
    EXPECT_EQ("", CheckLayers(&scratch));
  }
}

// Many layers at repeated depths, made, moved and emptied in a seeded order,
// stand where the order rules put them, and instances placed by depth join
// the first runner-made layer of their depth or a new one, against a plain
// model of the rules: a new layer goes after every layer not deeper; one moved
// back goes after the layers not deeper than its new depth, one moved forward
// before the layers not shallower; an emptied runner-made layer goes.
TEST_F(LayersTest, ManyLayersAtRepeatedDepthsFollowTheOrderRules) {
  CRoom* room = Start();
  struct Model {
    int32_t id, depth;
    bool dynamic;
  };
  std::vector<Model> model;
  for (CLayer* layer = room->layers.head; layer != nullptr; layer = layer->next)
    model.push_back({layer->id, layer->depth, layer->dynamic});
  // Finds the end of the run of layers that must stay in front. With depths 0, 50, 100, 100 a
  // layer of depth 100 goes to index 4 normally, but to index 2 with beforeEqual, ahead of both
  // equals.
  auto insertAfterNotDeeper = [&](Model m, bool beforeEqual) {
    size_t at = 0;
    for (size_t k = 0; k < model.size(); ++k)
      if (beforeEqual ? model[k].depth < m.depth : model[k].depth <= m.depth) at = k + 1;
    model.insert(model.begin() + std::ptrdiff_t(at), m);
  };
  // Returns model.size() when the id is absent, so a caller that cannot be sure of the id must
  // test for that before indexing.
  auto find = [&](int32_t id) {
    for (size_t k = 0; k < model.size(); ++k)
      if (model[k].id == id) return k;
    return model.size();
  };
  std::vector<CInstance*> placed;
  std::vector<int32_t> statics;
  uint32_t seed = 77;
  // A linear congruential generator that relies on unsigned wrap-around, so each run repeats the
  // same steps. The low ten bits are dropped because they repeat with short periods.
  auto next = [&](uint32_t n) { return seed = seed * 1664525u + 1013904223u, (seed >> 10) % n; };
  for (int step = 0; step < 1500; ++step) {
    // Forty depths from -400 to 575 in steps of 25, few enough that 1500 steps keep meeting layers
    // of equal depth.
    const int32_t depth = int32_t(next(40)) * 25 - 400;
    // 0 and 1 make a layer, 2 and 3 move a made one, 4 to 6 place a new instance, and 7 to 9 move
    // one already placed. Moves fall through to placing a new instance while there is nothing to
    // move.
    const uint32_t op = next(10);
    if (op < 2) {
      CLayer* layer = op == 0 ? Layer_Create(room, depth, "made") : Layer_CreateDynamic(room, depth);
      ASSERT_NE(nullptr, layer);
      insertAfterNotDeeper({layer->id, depth, op == 1}, false);
      // Only these are moved by id later. They are not runner-made, so they do not vanish when
      // emptied and the ids stay good to the end.
      if (op == 0) statics.push_back(layer->id);
    } else if (op < 4 && !statics.empty()) {
      const int32_t id = statics[next(uint32_t(statics.size()))];
      const size_t k = find(id);
      ASSERT_LT(k, model.size());
      Model m = model[k];
      if (m.depth == depth) continue;
      const bool back = depth > m.depth;
      // Taken out first, so that the layer is not compared with itself when its new position is
      // worked out.
      model.erase(model.begin() + std::ptrdiff_t(k));
      m.depth = depth;
      insertAfterNotDeeper(m, !back);
      Layer_SetDepth(room, Layer_FindById(room, id), depth, false);
    } else if (op < 7 || placed.empty()) {
      auto* i = new CInstance(0, 0, Room_NextInstanceId(), -1, true);
      // Set before AddInstance, which picks the layer by this depth.
      i->i_depth = float(depth);
      room->AddInstance(i);
      placed.push_back(i);
      size_t k = 0;
      while (k < model.size() && !(model[k].depth == depth && model[k].dynamic)) ++k;
      // With no runner-made layer at this depth the room must have made one. Its id is taken from
      // the instance, so the assertion below then holds trivially; whether the layer stands in the
      // right place is settled by the comparison that closes the step.
      if (k == model.size()) {
        insertAfterNotDeeper({i->layerId, depth, true}, false);
        k = find(i->layerId);
      }
      ASSERT_EQ(model[k].id, i->layerId) << step;
    } else {
      // Moved far, so that it leaves its layer rather than taking it along.
      CInstance* i = placed[next(uint32_t(placed.size()))];
      const int32_t from = i->layerId;
      Layer_RemoveInstance(room, Layer_FindById(room, from), i);
      // Removing the last element destroys a runner-made layer, and the model drops it when the
      // room no longer finds it. This has to happen before the instance is placed again, as it may
      // need a new layer at the very same depth.
      if (Layer_FindById(room, from) == nullptr) model.erase(model.begin() + std::ptrdiff_t(find(from)));
      i->layerId = -1;
      i->i_depth = float(depth);
      Layer_PlaceInstance(room, i);
      size_t k = 0;
      while (k < model.size() && !(model[k].depth == depth && model[k].dynamic)) ++k;
      if (k == model.size()) {
        insertAfterNotDeeper({i->layerId, depth, true}, false);
        k = find(i->layerId);
      }
      ASSERT_EQ(model[k].id, i->layerId) << step;
    }
    // The whole order is compared after each step, so a failure names the step that caused it and
    // not some later one.
    std::vector<int32_t> ids, expected;
    for (CLayer* layer = room->layers.head; layer != nullptr; layer = layer->next) ids.push_back(layer->id);
    for (const Model& m : model) expected.push_back(m.id);
    ASSERT_EQ(expected, ids) << "step " << step << " op " << op;
  }
  EXPECT_EQ("", CheckLayers(room));
}

TEST_F(LayersTest, MergingDynamicLayersKeepsBothElementListsWithDeactivatedLast) {
  CRoom* room = Start();
  CLayer* target = Layer_CreateDynamic(room, 40);
  CLayer* moved = Layer_CreateDynamic(room, 30);
  CInstance* a = room->CreateInstance(0, 1, 1);
  CInstance* b = room->CreateInstance(0, 2, 2);
  CInstance* c = room->CreateInstance(0, 3, 3);
  // CreateInstance has already put each instance on a layer, and adding one that still has an
  // element is refused, so they are taken off first.
  for (CInstance* i : {a, b, c}) Layer_RemoveInstanceFromItsLayer(room, i);
  Layer_AddInstance(room, target, a);
  Layer_AddInstance(room, moved, b);
  Layer_AddInstance(room, moved, c);
  c->SetDeactivated(true);
  // Changing the state does not by itself reorder the layer; relinking is what takes the element
  // to the end.
  Layer_RelinkInstanceElement(room, c);
  int32_t targetId = target->id, movedId = moved->id;
  // The last argument allows merging. Arriving at depth 40, where another runner-made layer
  // stands, the moved layer hands over its elements and disappears instead of standing beside it.
  Layer_SetDepth(room, moved, 40, true);
  EXPECT_EQ(nullptr, Layer_FindById(room, movedId));
  EXPECT_EQ((std::vector<int32_t>{a->i_id, b->i_id, c->i_id}), ElementInstanceIds(target));
  for (CInstance* i : {a, b, c}) EXPECT_EQ(targetId, i->layerId);
  c->SetDeactivated(false);
  Layer_RelinkInstanceElement(room, c);
  room->ApplyActivations();
  // The list is global, so it is emptied to keep a waiting change from outliving the test.
  InstancePendingList_Clear(&PendingActivationList);
}

TEST_F(LayersTest, ElementsStandByTheOrderRules) {
  CRoom* room = Start();
  // Two bound, active instances, then sprites A and B.
  CLayer* layer = Layer_Create(room, 77, "Order");
  CInstance* older = room->CreateInstance(0, 1, 1);
  CInstance* newer = room->CreateInstance(0, 2, 2);
  for (CInstance* i : {older, newer}) Layer_RemoveInstanceFromItsLayer(room, i);
  Layer_AddInstance(room, layer, older);
  Layer_AddInstance(room, layer, newer);
  int32_t spriteA = Layer_AddElement(room, layer, Layer_NewSpriteElement(), true);
  int32_t spriteB = Layer_AddElement(room, layer, Layer_NewSpriteElement(), true);
  // Active instances go to the front, the newer before the older. A sprite goes just behind the
  // leading bound instances, so B, added last, stands ahead of A: newer, older, B, A.
  EXPECT_EQ((std::vector<int32_t>{newer->i_id, older->i_id, -LAYER_ELEMENT_SPRITE, -LAYER_ELEMENT_SPRITE}),
            ElementInstanceIds(layer));
  EXPECT_EQ(spriteB, layer->elementsHead->next->next->id);
  EXPECT_EQ(spriteA, layer->elementsTail->id);
  EXPECT_TRUE(layer->elementsTail->built);

  // A layer whose first element is an unbound instance element takes a sprite at the front.
  CLayer* waiting = Layer_Create(room, 78, "Waiting");
  // No instance is bound to it and none has this id, so it does not count as a leading instance
  // and the sprite goes in front of it.
  CLayerInstanceElement* unbound = Layer_NewInstanceElement();
  unbound->instanceId = 424242;
  Layer_AddElement(room, waiting, unbound, false);
  int32_t front = Layer_AddElement(room, waiting, Layer_NewSpriteElement(), false);
  EXPECT_EQ(front, waiting->elementsHead->id);

  // A deactivated instance goes to the end; activating it brings it to the front.
  CInstance* sleeper = room->CreateInstance(0, 3, 3);
  Layer_RemoveInstanceFromItsLayer(room, sleeper);
  // Deactivated before it is added, so that Layer_AddInstance itself has to choose the end of the
  // list.
  sleeper->SetDeactivated(true);
  Layer_AddInstance(room, layer, sleeper);
  EXPECT_EQ(sleeper->i_id, static_cast<CLayerInstanceElement*>(layer->elementsTail)->instanceId);
  sleeper->SetDeactivated(false);
  Layer_RelinkInstanceElement(room, sleeper);
  EXPECT_EQ(sleeper->i_id, static_cast<CLayerInstanceElement*>(layer->elementsHead)->instanceId);
  InstancePendingList_Clear(&PendingActivationList);

  // The cache answers repeated finds and forgets a removed element.
  CLayer* found = nullptr;
  EXPECT_EQ(spriteA, Layer_FindElement(room, spriteA, &found)->id);
  EXPECT_EQ(layer, found);
  EXPECT_EQ(spriteA, room->layers.lastElement->id);
  // The deleted element is the cached one. If the cache kept it, the next find would hand out an
  // element that has left the room.
  Layer_DeleteElement(room, spriteA, true, false);
  EXPECT_EQ(nullptr, room->layers.lastElement);
  EXPECT_EQ(nullptr, Layer_FindElement(room, spriteA, nullptr));
  Layer_DeleteElement(room, 987654, true, false);  // not in the room: nothing
  Layer_DeleteElement(room, unbound->id, false, false);
}

TEST_F(LayersTest, ListPositionsDepthsAndMovedElements) {
  CRoom* room = Start();
  CRoom* def = Room_Get(0);
  EXPECT_EQ(4, Layer_GetCount(def));
  EXPECT_EQ(0, Layer_GetCount(nullptr));
  struct Case {
    int32_t index;
    int32_t id;
  } positions[] = {{0, 20}, {1, 50}, {2, 10}, {3, 30}, {4, -1}, {-1, -1}};
  for (const Case& c : positions) {
    CLayer* layer = Layer_GetByIndex(def, c.index);
    EXPECT_EQ(c.id, layer != nullptr ? layer->id : -1) << c.index;
  }
  struct DepthCase {
    int32_t depth;
    // When set, layers from the file are passed over. Depth 100 then finds nothing, although
    // without it the first of the two layers there, 10, is found.
    bool dynamicOnly;
    int32_t id;
  } depths[] = {{100, false, 10}, {100, true, -1}, {50, false, 50}, {60, false, -1}, {-3, false, -1}};
  for (const DepthCase& c : depths) {
    CLayer* layer = Layer_FindAtDepth(def, c.depth, c.dynamicOnly);
    EXPECT_EQ(c.id, layer != nullptr ? layer->id : -1) << c.depth;
  }
  EXPECT_EQ(100, Layer_GetDepthById(def, 30));
  EXPECT_EQ(-1, Layer_GetDepthById(def, 31));

  // A sprite and an instance element move to another layer; the instance follows.
  CLayer* from = Layer_FindById(room, 20);
  CLayer* to = Layer_FindById(room, 50);
  CInstance* i = InstanceIdMap_Find(100002);
  CLayerElementBase* element = room->layers.instanceMap.Find(100002);
  Layer_MoveElement(room, element, to);
  EXPECT_EQ(to, element->layer);
  EXPECT_EQ(50, i->layerId);
  // A bound, active instance goes to the front on arrival, just as when it is added, so it stands
  // ahead of the tile map that was there before.
  EXPECT_EQ(element, to->elementsHead);
  EXPECT_EQ(2, from->elementCount);
  int32_t sprite = Layer_AddElement(room, from, Layer_NewSpriteElement(), true);
  Layer_MoveElement(room, Layer_FindElement(room, sprite, nullptr), to);
  EXPECT_EQ(sprite, to->elementsHead->next->id) << "just after the bound instance, before the tile map";
  EXPECT_EQ(3, to->elementCount);

  // Removing by id takes the element off without touching the instance record.
  Layer_RemoveInstanceById(room, to, 100002);
  EXPECT_EQ(nullptr, room->layers.instanceMap.Find(100002));
  EXPECT_EQ(50, i->layerId);
  Layer_RemoveInstanceById(room, to, -1);
  i->instanceFlags &= ~INSTANCE_ON_LAYER;
  i->layerId = -1;
  Layer_PlaceInstance(room, i);
}

TEST_F(LayersTest, ActivationChangesMoveTheInstanceElementThroughTheFrameUpdate) {
  CRoom* room = Start();
  CLayer* inst = Layer_FindById(room, 20);
  CInstance* i = InstanceIdMap_Find(100002);  // the middle one of three
  ASSERT_EQ(3, inst->elementCount);
  // The instance starts in the middle. Deactivating takes it to the tail and activating brings it
  // to the head; it does not return to its old place.
  for (bool deactivate : {true, false}) {
    i->SetDeactivated(deactivate);
    // The frame update works from the pending list, so the change has to be queued for the element
    // to move.
    InstancePendingList_AddOnce(&PendingActivationList, i);
    UpdateActiveLists();
    CLayerElementBase* end = deactivate ? inst->elementsTail : inst->elementsHead;
    EXPECT_EQ(100002, static_cast<CLayerInstanceElement*>(end)->instanceId) << deactivate;
    EXPECT_EQ("", CheckLayers(room)) << deactivate;
  }
}

TEST_F(LayersTest, LayersScrollAndTheirElementsAnimateEachFrame) {
  ASSERT_TRUE(Load());
  // Sprite 0 has 3 frames (the sprite table is not part of the room).
  InstanceResourceHooks saved = Instance_Resources();
  InstanceResourceHooks sprites = saved;
  sprites.spriteGet = [](int32_t index, InstanceSpriteInfo* out) {
    *out = InstanceSpriteInfo{2, 2, 0, 0, 1, 1, 0, 0, 3, 0, false, false};
    return index == 0;
  };
  Instance_SetResourceHooks(&sprites);
  FrameTimer_SetFps(&GlobalFrameTimer, 20);

  CRoom room;
  CLayer* layer = Layer_Create(&room, 0, "Moving");
  layer->hspeed = 1.5f;
  layer->vspeed = -2;
  struct Case {
    int32_t sprite;
    float speed;
    int32_t speedType;
    // With 3 frames, 2.5 + 1 = 3.5 wraps to 0.5 and 0.5 - 1 = -0.5 wraps to 2.5. Speed type 0
    // counts frames a second, so 10 at 20 steps a second adds 0.5; type 1 adds the speed as it
    // stands.
    float start;
    float after;
  } cases[] = {
      {0, 1, 1, 0, 1},          // a frame a step
      {0, 10, 0, 0, 0.5f},      // 10 frames a second at 20 steps a second
      {0, 1, 1, 2.5f, 0.5f},    // past the last frame: wraps once
      {0, -1, 1, 0.5f, 2.5f},   // below 0: wraps once
      {7, 1, 1, 5, 6},          // no such sprite: no wrap
  };
  std::vector<CLayerSpriteElement*> elements;
  for (const Case& c : cases) {
    auto* e = Layer_NewSpriteElement();
    e->spriteIndex = c.sprite;
    e->imageSpeed = c.speed;
    e->speedType = c.speedType;
    e->imageIndex = c.start;
    Layer_AddElement(&room, layer, e, false);
    elements.push_back(e);
  }
  auto* bg = Layer_NewBackgroundElement();
  bg->settings = new CLayerBackgroundSettings();
  bg->settings->spriteIndex = 0;
  bg->settings->speedType = 1;
  // One frame on from 2 is 3, which is the frame count, so the index must come back to 0.
  bg->settings->imageIndex = 2;
  Layer_AddElement(&room, layer, bg, false);
  auto* map = Layer_NewTilemapElement();
  map->tileset = 0;
  map->frame = 3.25f;
  Layer_AddElement(&room, layer, map, false);

  room.ScrollLayers();
  EXPECT_EQ(1.5f, layer->xoffset);
  EXPECT_EQ(-2.0f, layer->yoffset);
  for (size_t k = 0; k < elements.size(); ++k) EXPECT_FLOAT_EQ(cases[k].after, elements[k]->imageIndex) << k;
  EXPECT_FLOAT_EQ(0.0f, bg->settings->imageIndex);
  EXPECT_FLOAT_EQ(3.75f, map->frame) << "10 tile frames a second at 20 steps: half a frame";
  // The second step takes the tile map from 3.75 to 4.25, which wraps at 4 to 0.25.
  room.ScrollLayers();
  EXPECT_FLOAT_EQ(0.25f, map->frame) << "wrapped at 4 frames a tile";

  // Elements after a deactivated instance stand still.
  CInstance sleeper(0, 0, 555555, -1, false);
  sleeper.instanceFlags |= INSTANCE_DEACTIVATED;
  CLayer* quiet = Layer_Create(&room, 5, "Quiet");
  auto* held = Layer_NewSpriteElement();
  held->spriteIndex = 0;
  held->speedType = 1;
  Layer_AddElement(&room, quiet, held, false);
  CLayerInstanceElement* asleep = Layer_NewInstanceElement();
  asleep->instanceId = sleeper.i_id;
  asleep->instance = &sleeper;
  // Unlike Layer_AddElement, which returns the id it gave, attaching takes the element as it is,
  // so the id is drawn by hand first.
  asleep->id = Layer_NextElementId();
  Layer_AttachElement(&room, quiet, asleep, false);
  room.ScrollLayers();
  EXPECT_EQ(0.0f, held->imageIndex);
  // The instance is declared after the room and so is destroyed before it. Without this the room
  // would clear its layers while an element still pointed at a dead instance.
  asleep->instance = nullptr;

  Instance_SetResourceHooks(&saved);
  FrameTimer_Reset(&GlobalFrameTimer);
}

// Tile maps animate through their tile set's frame time and frames a tile;
// a tile set with either at 0 (or none at all) leaves the frame as it was
// instead of stepping it to a non-finite index.
TEST_F(LayersTest, TileMapsAnimateOnlyThroughTileSetsWithFramesAndFrameTime) {
  Background_RegisterServices();
  ASSERT_TRUE(Load()) << GameData_LastError() << output_;
  // Replaces the fixture's tile set hook, which knows only tile set 0, so the frame times now come
  // from the loaded backgrounds.
  Layer_RegisterServices();  // the background table's tile sets
  FrameTimer_SetFps(&GlobalFrameTimer, 20);
  struct Case {
    int32_t tileset;
    // The animated tile set adds 10 / 20 = 0.5 a step: 1.25 becomes 1.75, then 2.25, which wraps
    // at 2 frames to 0.25.
    float once, twice;
  } cases[] = {
      {Background_Find("bAnim"), 1.75f, 0.25f},  // 10 frames a second at 20 steps, 2 frames a tile
      {Background_Find("bNoTime"), 1.25f, 1.25f},
      {Background_Find("bNoFrames"), 1.25f, 1.25f},
      {Background_Find("bSet"), 1.25f, 1.25f},  // a background without a tile set
      {99, 1.25f, 1.25f},                        // no background at all
  };
  CRoom room;
  CLayer* layer = Layer_Create(&room, 0, "Maps");
  std::vector<CLayerTilemapElement*> maps;
  for (const Case& c : cases) {
    // A background name that is not found gives a negative index. Such a map would also stand
    // still, so without this check a missing fixture entry could pass for a correct result.
    ASSERT_GE(c.tileset, 0);
    auto* map = Layer_NewTilemapElement();
    map->tileset = c.tileset;
    map->frame = 1.25f;
    Layer_AddElement(&room, layer, map, false);
    maps.push_back(map);
  }
  room.ScrollLayers();
  for (size_t k = 0; k < maps.size(); ++k) EXPECT_FLOAT_EQ(cases[k].once, maps[k]->frame) << k;
  room.ScrollLayers();
  for (size_t k = 0; k < maps.size(); ++k) EXPECT_FLOAT_EQ(cases[k].twice, maps[k]->frame) << k;
  FrameTimer_Reset(&GlobalFrameTimer);
}

TEST_F(LayersTest, TheFrameStepScrollsTheCurrentRoomsLayers) {
  CRoom* room = Start();
  CLayer* back = Layer_FindById(room, 10);  // speed (0.5, 0.25), offset (1, 2)
  DoAStep();
  DoAStep();
  // Two steps of half a pixel from 1 give 2; two of a quarter from 2 give 2.5.
  EXPECT_EQ(2.0f, back->xoffset);
  EXPECT_EQ(2.5f, back->yoffset);
}

TEST_F(LayersTest, AnInstanceIsAddedOnceAndRemovedOnlyFromItsOwnLayer) {
  CRoom* room = Start();
  CInstance* i = InstanceIdMap_Find(100001);
  CLayer* other = Layer_FindById(room, 10);
  int32_t before = Layer_FindById(room, 20)->elementCount;
  // Flag cleared by hand: the map still names its element, which holds it.
  i->instanceFlags &= ~INSTANCE_ON_LAYER;
  testing::internal::CaptureStdout();
  Layer_AddInstance(room, other, i);
  i->instanceFlags |= INSTANCE_ON_LAYER;
  // The flag is back on, but the layer passed is 10 while the instance is on 20. The call reports
  // the mismatch and changes nothing, so the count and layer id below are as before.
  Layer_RemoveInstance(room, other, i);
  std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ("Attempting to add instance 100001 multiple times to a layer\n"
            "Layer system integrity compromised, instance 100001 not on layer 10\n",
            said);
  EXPECT_EQ(before, Layer_FindById(room, 20)->elementCount);
  EXPECT_EQ(20, i->layerId);
}

TEST_F(LayersTest, EmptiedDynamicLayersAreDestroyedOnlyWhenAsked) {
  CRoom* room = Start();
  CInstance* free = InstanceIdMap_Find(100003);
  int32_t dynamicId = free->layerId;
  // This layer holds only the one instance. Removing an instance destroys the emptied runner-made
  // layer without being asked, while deleting an element does so only when its third argument says
  // so.
  Layer_RemoveInstance(room, Layer_FindById(room, dynamicId), free);
  EXPECT_EQ(nullptr, Layer_FindById(room, dynamicId));
  EXPECT_EQ(-1, free->layerId);
  EXPECT_EQ(0u, free->instanceFlags & INSTANCE_ON_LAYER);

  for (bool ask : {false, true}) {
    CLayer* layer = Layer_CreateDynamic(room, 900);
    int32_t id = layer->id;
    int32_t sprite = Layer_AddElementAtDepth(room, 900, Layer_NewSpriteElement(), true, true);
    EXPECT_EQ(1, layer->elementCount);
    Layer_DeleteElement(room, sprite, ask, false);
    EXPECT_EQ(ask, Layer_FindById(room, id) == nullptr) << ask;
    // The empty layer is still there when not asked for, so it is removed by hand; otherwise the
    // next round would find two layers at depth 900.
    if (!ask) Layer_Destroy(room, id);
  }
  // No layer stands at depth 901 and the last argument is false, so the element is not placed and
  // -1 comes back.
  EXPECT_EQ(-1, Layer_AddElementAtDepth(room, 901, Layer_NewSpriteElement(), true, false));
}

TEST_F(LayersTest, DepthChangesMoveTheLayerOrTheInstance) {
  CRoom* room = Start();
  CInstance* i = InstanceIdMap_Find(100003);
  int32_t own = i->layerId;
  struct Case {
    // Alone on a runner-made layer, the instance takes the layer along for the short moves 7 to 17
    // and 17 to 26.5, the layer's depth dropping the fraction to 26. The longer move to 60 puts it
    // on another layer. Repeating 60 changes nothing.
    float depth;
    bool sameLayer;
    int32_t layerDepth;
  } cases[] = {{17.0f, true, 17}, {26.5f, true, 26}, {60.0f, false, 60}, {60.0f, true, 60}};
  for (const Case& c : cases) {
    i->i_depth = c.depth;
    InstancePendingList_AddOnce(&PendingDepthChangeList, i);
    UpdateActiveLists();
    EXPECT_EQ(c.sameLayer, i->layerId == own) << c.depth;
    if (!c.sameLayer) {
      EXPECT_EQ(nullptr, Layer_FindById(room, own)) << "the emptied layer is destroyed";
    }
    CLayer* layer = Layer_FindById(room, i->layerId);
    ASSERT_NE(nullptr, layer);
    EXPECT_EQ(c.layerDepth, layer->depth);
    EXPECT_TRUE(layer->dynamic);
    EXPECT_EQ("", CheckLayers(room));
    // The next case compares with the layer the instance is on now, not with the one it started
    // from.
    own = i->layerId;
  }
  // An instance sharing its layer moves alone.
  CInstance* shared = InstanceIdMap_Find(100001);
  shared->i_depth = 3;
  InstancePendingList_AddOnce(&PendingDepthChangeList, shared);
  UpdateActiveLists();
  EXPECT_NE(20, shared->layerId);
  EXPECT_EQ(0, Layer_FindById(room, 20)->depth);
}

TEST_F(LayersTest, DestroyingALayerDestroysItsInstancesExceptTheKeptId) {
  CRoom* room = Start();
  CLayer* inst = Layer_FindById(room, 20);
  CLayerInstanceElement* kept = Layer_NewInstanceElement();
  // An instance element with this id stands for no instance to destroy, so the id must not reach
  // the hook.
  kept->instanceId = LAYER_INSTANCE_KEEP;
  Layer_AddElement(room, inst, kept, false);
  Layer_Destroy(room, 20);
  // Gathered into a set because the order of destruction is not part of the rule.
  std::set<int32_t> destroyed(g_destroyed.begin(), g_destroyed.end());
  EXPECT_EQ((std::set<int32_t>{100001, 100002, 100004}), destroyed);
  EXPECT_EQ(nullptr, Layer_FindById(room, 20));
  for (int32_t id : {100001, 100002}) {
    CInstance* i = InstanceIdMap_Find(id);
    ASSERT_NE(nullptr, i);
    EXPECT_EQ(-1, i->layerId);
    EXPECT_NE(0u, i->instanceFlags & INSTANCE_DESTROYED);
  }
  // Destroying the layer only marked its instances; this sweep is what takes them out of the id
  // map.
  room->RemoveDeadInstances();
  EXPECT_EQ(nullptr, InstanceIdMap_Find(100001));
}

TEST_F(LayersTest, ACopiedRoomHasOrdinaryLayersWithTheSameElementIds) {
  CRoom* room = Start();
  CLayer* dynamic = Layer_FindById(room, InstanceIdMap_Find(100003)->layerId);
  // Left without tiles on purpose: an empty batch is dropped by the copy, which is why layer 30 is
  // expected to have one element fewer.
  auto* legacy = Layer_NewLegacyTilesElement();
  Layer_AddElement(room, Layer_FindById(room, 30), legacy, false);
  CRoom copy;
  Layer_CopyRoomLayers(&copy, room);
  EXPECT_EQ(LayerIds(room), LayerIds(&copy));
  for (CLayer* l = copy.layers.head; l != nullptr; l = l->next) {
    EXPECT_FALSE(l->dynamic);
    EXPECT_EQ(ElementIds(Layer_FindById(room, l->id)).size() - (l->id == 30 ? 1 : 0), ElementIds(l).size())
        << "an empty legacy tile batch is not copied";
  }
  CLayer* copied = Layer_FindById(&copy, dynamic->id);
  ASSERT_EQ(1, copied->elementCount);
  // The element keeps the instance's id but not the instance, so the live one belongs to the
  // source room's layer alone.
  EXPECT_EQ(nullptr, static_cast<CLayerInstanceElement*>(copied->elementsHead)->instance);
  auto* map = static_cast<CLayerTilemapElement*>(Layer_FindById(&copy, 50)->elementsHead);
  // The copy has cells of its own, whatever the source map used, so either room can be cleared
  // without touching the other's tiles.
  EXPECT_TRUE(map->ownsCells);
  EXPECT_EQ(TILE_MIRROR | 4u, map->cells[3]);
  EXPECT_EQ("", CheckLayers(&copy));
  // Removing an unbound copy leaves the live instance of the same id alone.
  Layer_ClearRoom(&copy);
  EXPECT_NE(0u, InstanceIdMap_Find(100003)->instanceFlags & INSTANCE_ON_LAYER);
}

TEST_F(LayersTest, LegacyTileBatchesPrepareBlocksOfThirtyTwo) {
  CRoom* room = Start();
  CLayer* layer = Layer_FindById(room, 30);
  // Blocks are counted by rounding up: 33 tiles need (33 + 31) / 32 = 2, none need 0, and 32 fill
  // exactly 1.
  for (int32_t n : {33, 0, 32}) {
    auto* e = Layer_NewLegacyTilesElement();
    // One allocation holds everything: two 32-bit words, n + 1 record pointers, then the records
    // of 48 bytes each. The pointers set in the loop therefore aim into the same block.
    size_t head = sizeof(int32_t) * 2 + sizeof(uint8_t*) * size_t(n + 1);
    auto* list = static_cast<LayerTileRecordList*>(MemAllocClear(head + size_t(n) * 48));
    list->count = n;
    for (int32_t i = 0; i < n; ++i) {
      list->records[i] = reinterpret_cast<uint8_t*>(list) + head + size_t(i) * 48;
      // The top byte is the opacity and the rest the colour, so 0x80FF0000 is prepared as blend
      // 0xFF0000 and alpha 128 / 255.
      int32_t x = i, colour = int32_t(0x80FF0000u);
      memcpy(list->records[i], &x, 4);
      memcpy(list->records[i] + 44, &colour, 4);
    }
    e->sourceTiles = list;
    int32_t id = Layer_AddElement(room, layer, e, true);
    EXPECT_TRUE(e->built);
    EXPECT_EQ(n, e->preparedCount);
    EXPECT_EQ((n + 31) / 32, e->blockCount) << n;
    if (n == 33) {
      EXPECT_EQ(32, e->blocksHead->used);
      EXPECT_EQ(1, e->blocksTail->used);
      // Each record's x is its own index, so 32 here shows that the 33rd tile opened the second
      // block.
      EXPECT_EQ(32.0f, e->blocksTail->tiles[0].x);
      EXPECT_EQ(0xFF0000u, e->blocksTail->tiles[0].blend);
      EXPECT_FLOAT_EQ(128.0f / 255.0f, e->blocksTail->tiles[0].alpha);
    }
    // Read after the blocks were taken, so deleting the element must raise the count by exactly as
    // many as it held.
    int32_t freeBlocks = g_LayerSystem.tileBlocks.freeCount;
    Layer_DeleteElement(room, id, false, false);
    EXPECT_EQ(freeBlocks + (n + 31) / 32, g_LayerSystem.tileBlocks.freeCount);
  }
}

TEST_F(LayersTest, ARestoredLayerKeepsItsIdAndFlagsWithNewElementIds) {
  CRoom* room = Start();
  IBuffer buffer(64, BUFFER_GROW, 1);
  // Writes one number in the given buffer type. The calls below have to follow the order in which
  // the restore reads the fields, since nothing in the data names them.
  auto put = [&](int type, double v) {
    RValue value;
    RValue_MakeReal(&value, v);
    buffer.Write(type, &value);
  };
  auto putText = [&](const char* text) { buffer.WriteString(text); };
  // An id above every run-time id given so far, as a load in a new process meets.
  const int32_t lastRuntime = Layer_LastRuntimeId();
  const int32_t savedId = lastRuntime + 100;
  put(BUFFER_S32, savedId);
  putText("Saved");
  put(BUFFER_S32, 15);
  for (double v : {1.5, 2.5, 0.0, 0.0}) put(BUFFER_F32, v);
  put(BUFFER_BOOL, 1);
  put(BUFFER_BOOL, 1);
  for (double v : {-1.0, -1.0, -1.0}) put(BUFFER_S32, v);
  put(BUFFER_S32, 1);  // one background: visible 1, foreground 0, ...
  for (double v : {1.0, 0.0, 4.0, 1.0, 0.0}) put(BUFFER_S32, v);
  put(BUFFER_F32, 2);
  put(BUFFER_F32, 3);
  put(BUFFER_S32, 1);
  put(BUFFER_S32, 0x123456);
  for (double v : {0.5, 1.0, 2.0}) put(BUFFER_F32, v);
  put(BUFFER_S32, 1);
  put(BUFFER_S32, 1);  // one tile map of 2 x 1
  put(BUFFER_S32, 0);
  putText("Map");
  for (double v : {0.0, 0.0}) put(BUFFER_F32, v);
  put(BUFFER_S32, 2);
  put(BUFFER_S32, 1);
  put(BUFFER_F32, 0);
  // A map of 2 by 1 is followed by exactly two cell words, 7 and 9.
  put(BUFFER_U32, 7);
  put(BUFFER_U32, 9);
  put(BUFFER_U32, 0x7FFFFFFF);
  put(BUFFER_S32, 0);  // no sprites
  put(BUFFER_S32, 0);  // no tiles
  // Element ids are not taken from the save. They are drawn from this counter in reading order,
  // the background first and the tile map second.
  int32_t counter = Layer_ElementIdCounter();
  // Writing left the cursor at the end; the restore reads from wherever it stands.
  buffer.cursor = 0;
  ASSERT_TRUE(Layer_RestoreFromSave(room, &buffer));
  CLayer* layer = Layer_FindById(room, savedId);
  ASSERT_NE(nullptr, layer);
  EXPECT_STREQ("Saved", layer->name);
  EXPECT_TRUE(layer->dynamic);
  EXPECT_EQ(15, layer->depth);
  // The next run-time id goes past the restored one, which it would otherwise
  // give again.
  EXPECT_EQ(savedId, Layer_LastRuntimeId());
  ASSERT_EQ(2, layer->elementCount);
  // Restored elements go in at the front, so the tile map, read last, comes first, although the
  // background has the lower id.
  auto* map = static_cast<CLayerTilemapElement*>(layer->elementsHead);
  auto* bg = static_cast<CLayerBackgroundElement*>(map->next);
  EXPECT_EQ(counter + 1, map->id);
  EXPECT_EQ(counter, bg->id);
  EXPECT_TRUE(bg->settings->visible);
  EXPECT_FALSE(bg->settings->foreground);
  EXPECT_EQ(4, bg->settings->spriteIndex);
  EXPECT_EQ(0x123456u, bg->settings->blend);
  EXPECT_TRUE(bg->built);
  EXPECT_STREQ("Map", map->name);
  EXPECT_EQ(9u, map->cells[1]);
  Layer_Destroy(room, savedId);

  // A record cut short, and a tile map longer than the data, are refused.
  for (int32_t keep : {10, int32_t(buffer.used) - 30}) {
    IBuffer shortCopy(keep, BUFFER_GROW, 1);
    memcpy(shortCopy.data, buffer.data, size_t(keep));
    // The bytes were copied past the buffer's own write calls, so the length it holds has to be
    // set by hand.
    shortCopy.used = keep;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Layer_RestoreFromSave(room, &shortCopy)) << keep;
    EXPECT_NE("", testing::internal::GetCapturedStdout());
  }
  // The second partial restore entered its layer before its elements failed.
  Layer_Destroy(room, savedId);
}

TEST_F(LayersTest, TileMapSizesAreBoundedWithAMessage) {
  struct Case {
    // 65536 by 65536 is 2^32 cells, which wraps to 0 in 32 bits, and 2^29 cells of 4 bytes are
    // 2^31 bytes, one more than a signed 32-bit size can hold. The refused sizes come after 3 by 2
    // so that the map has a state to keep.
    int32_t width;
    int32_t height;
    bool ok;
  } cases[] = {{0, 0, true}, {3, 2, true}, {-1, 5, false}, {5, -1, false}, {65536, 65536, false}, {1 << 29, 1, false}};
  auto* map = Layer_NewTilemapElement();
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.ok, Layer_TilemapAllocCells(map, c.width, c.height, "layer_tilemap_create()"));
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.ok, said.empty()) << said;
    if (c.ok) {
      EXPECT_EQ(c.width, map->width);
      for (int32_t k = 0; k < c.width * c.height; ++k) EXPECT_EQ(0u, map->cells[k]);
    } else {
      EXPECT_EQ(3, map->width) << "a refused size leaves the tile map as it was";
    }
  }
  // The map was not added to any room, so no room will free it.
  Layer_FreeElement(map);
}

TEST_F(LayersTest, PersistentInstancesTakeTheirLayerNameToTheNextRoom) {
  Start();
  // Instance 100004 is carried into room 1, which must have a layer named like the one it left.
  // That layer is an ordinary one, so it would not vanish when emptied.
  Room_Switch(1);
  CRoom* next = g_RunRoom;
  CInstance* keeper = InstanceIdMap_Find(100004);
  ASSERT_NE(nullptr, keeper);
  CLayer* layer = Layer_FindById(next, keeper->layerId);
  ASSERT_NE(nullptr, layer);
  EXPECT_STREQ("Inst", layer->name);
  EXPECT_FALSE(layer->dynamic);
  EXPECT_EQ(0, layer->depth);  // made at the carried instance's depth (its old layer's)
  EXPECT_EQ("", CheckLayers(next));
}

TEST_F(LayersTest, TheTargetRoomFallsBackToTheCurrentRoom) {
  CRoom* room = Start();
  struct Case {
    // -1 means no target is set and 57 is no room at all; both give the current room. Only an
    // index that names a room is taken as the target.
    int32_t index;
    CRoom* room;
  } cases[] = {{-1, room}, {1, Room_Get(1)}, {57, room}};
  for (const Case& c : cases) {
    Layer_SetTargetRoomIndex(c.index);
    EXPECT_EQ(c.room, Layer_GetTargetRoom()) << c.index;
  }
}

TEST_F(LayersTest, FirstGenerationRoomsKeepNoLayers) {
  image_ = ReadGame("layers_first_gen.unx");
  CRoom* room = Start();
  ASSERT_NE(nullptr, room);
  EXPECT_FALSE(Layer_SystemActive());
  EXPECT_EQ(0, Layer_GetCount(room));
  for (CInstance* i = room->active.head; i != nullptr; i = i->nextInRoom) {
    EXPECT_EQ(0u, i->instanceFlags & INSTANCE_ON_LAYER);
    // Asks for a layer outright, to show that the placement itself does nothing here and not just
    // that room start skipped it.
    Layer_PlaceInstance(room, i);
    EXPECT_EQ(0u, i->instanceFlags & INSTANCE_ON_LAYER);
  }
  // Nor does a script or a saved game give them one: a saved layer is read
  // and left out.
  EXPECT_EQ(nullptr, Layer_Create(room, 0, "Made"));
  IBuffer saved(64, BUFFER_GROW, 1);
  auto put = [&](int type, double v) {
    RValue value;
    RValue_MakeReal(&value, v);
    saved.Write(type, &value);
  };
  put(BUFFER_S32, 7);  // the id; then the name, depth, offsets, speeds, flags, scripts, shader
  saved.WriteString("Saved");
  for (int type : {BUFFER_S32, BUFFER_F32, BUFFER_F32, BUFFER_F32, BUFFER_F32, BUFFER_BOOL, BUFFER_BOOL}) put(type, 0);
  for (int k = 0; k < 3; ++k) put(BUFFER_S32, -1);
  for (int k = 0; k < 4; ++k) put(BUFFER_S32, 0);  // no elements of any kind
  saved.cursor = 0;
  // Leaving the layer out counts as success. The record is still read through, so data after it in
  // a save would be met at the right place.
  EXPECT_TRUE(Layer_RestoreFromSave(room, &saved));
  EXPECT_EQ(0, Layer_GetCount(room));
  EXPECT_EQ(nullptr, Layer_FindById(room, 7));
}

// ---- Containers ---------------------------------------------------------------------------

TEST(LayerContainers, TheLayerMapGrowsOnThe78thInsertAndKeepsChainsOnRemoval) {
  RobinHoodMap<int32_t, CLayer*> map(128);
  // The layers serve only as distinct addresses; the map stores the pointers and the last one is
  // kept for the replacement below.
  std::vector<CLayer> layers(200);
  for (int32_t k = 0; k < 77; ++k) map.Insert(k * 7, &layers[size_t(k)]);
  EXPECT_EQ(128, map.capacity);
  EXPECT_EQ(77, map.count);
  // Key 7 was inserted as k = 1. Giving it again swaps the pointer and must leave the count at 77,
  // or the growth below would come one insert early.
  map.Insert(7, &layers[199]);  // present: replaced, not counted
  EXPECT_EQ(77, map.count);
  EXPECT_EQ(&layers[199], map.Find(7));
  map.Insert(77 * 7, &layers[77]);
  EXPECT_EQ(256, map.capacity);
  // 0.6 of 256 is 153.6, rounded down.
  EXPECT_EQ(153, map.growThreshold);
  EXPECT_EQ(78, map.count);
  for (int32_t gone = 0; gone < 78; gone += 5) {
    map.Delete(gone * 7);
    for (int32_t k = 0; k < 78; ++k) {
      // Every key is looked up after each removal, not just the removed one, because closing a gap
      // may shift the entries behind it. By then the multiples of 5 up to gone must be missing and
      // the others still found.
      bool removed = k % 5 == 0 && k <= gone;
      EXPECT_EQ(removed, map.Find(k * 7) == nullptr) << k << " after removing " << gone;
    }
  }
}

// The least a pool needs of its blocks: the two links, Reset and CleanUp. Reset sets a value that
// no other code here writes, so finding 5 in a taken block shows that the pool called it.
struct PoolBlock {
  PoolBlock* next = nullptr;
  PoolBlock* prev = nullptr;
  int32_t value = 0;
  void Reset() { value = 5; }
  void CleanUp() {}
};

TEST(LayerContainers, PoolsGrowByTheirGrowthSizeWhichThenDoubles) {
  LayerPool<PoolBlock, PoolBlock> pool(32);
  pool.deleteMode = LAYER_POOL_CLEAN_UP;
  std::vector<PoolBlock*> taken;
  // The first take adds 32 blocks, leaving 31 free, and doubles the next growth to 64. Taking 31
  // more empties the pool without growing it; the one after adds 64, leaving 63, and doubles again
  // to 128.
  struct Step {
    int32_t takes;
    int32_t freeAfter;
    int32_t growthAfter;
  } steps[] = {{1, 31, 64}, {31, 0, 64}, {1, 63, 128}};
  for (const Step& s : steps) {
    for (int32_t i = 0; i < s.takes; ++i) taken.push_back(pool.Take());
    EXPECT_EQ(s.freeAfter, pool.freeCount);
    EXPECT_EQ(s.growthAfter, pool.growth);
  }
  EXPECT_EQ(5, taken.back()->value);
  PoolBlock* last = taken.back();
  pool.Give(last);
  EXPECT_EQ(last, pool.Take()) << "last in, first out";
  // The last block was given back and taken again above, so each of the 33 is returned once. With
  // the 63 still free that makes 96, the sum of both growths.
  for (PoolBlock* b : taken) pool.Give(b);
  EXPECT_EQ(96, pool.freeCount);
  pool.Release();
  EXPECT_EQ(0, pool.freeCount);
  EXPECT_EQ(nullptr, pool.head);
}

}  // namespace
