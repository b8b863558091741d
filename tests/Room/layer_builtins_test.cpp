// The layer family of built-ins called through the built-in table, as script
// code calls them, on the first room of a tool-made game: each row of a table
// is a call with its result and exactly what it printed. The rows run in order
// on one room, so later rows see what earlier ones changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Background/Background_Class.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/Instance.h"
#include "Javascript/RefArray.h"
#include "Javascript/Value_NativeCall.h"
#include "Object/Object_Class.h"
#include "Object/Object_Lists.h"
#include "Room/Layer_Builtins.h"
#include "Room/Layer_Pools.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run_Pending.h"
#include "Run/Run_Room.h"
#include "Runner/GameData_Services.h"
#include "Runner/GameData_State.h"
#include "Runner/Runner_Load.h"

namespace {

// A script argument: a number or a text.
struct Value {
  // Both constructors convert implicitly, so a row can list bare numbers and texts. Numbers are
  // written with a decimal point because a literal 0 would fit the double and the pointer equally
  // well and not compile.
  Value(double x) : number(x) {}
  // Only the pointer is kept, so the text must outlive the table; that is why oParent is a named
  // string in the test that passes it.
  Value(const char* t) : text(t) {}
  double number = 0;
  const char* text = nullptr;
};

// One row of a table. Both texts are compared whole, so a missing newline or a changed word in a
// message fails the row.
struct Call {
  const char* name;
  std::vector<Value> args;
  std::string result;   // as Show writes it
  std::string printed;  // exactly, "" for nothing
};

// Turns a result into text that also tells its kind: a real prints as 1, a bool as true and a
// string in quotes, so a handler that answers with the right value in the wrong kind fails its
// row.
std::string Show(RValue* v) {
  char buffer[64];
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
      // Ten digits are needed for the 32-bit words the tile and blend rows read back: 4294967295
      // prints in full, where %g alone would give 4.29497e+09.
      snprintf(buffer, sizeof buffer, "%.10g", v->val);
      return buffer;
    case VALUE_BOOL:
      return v->val != 0 ? "true" : "false";
    case VALUE_STRING:
      return std::string("\"") + RValue_StringText(v) + "\"";
    case VALUE_ARRAY: {
      std::string out = "[";
      int32_t n = Array_RowLength(v->pRefArray, 0);
      // Only row 0 is walked. Each element goes through Show again, so a list of ids reads
      // [10,30], without spaces, and an empty one reads [].
      for (int32_t k = 0; k < n; ++k) out += (k > 0 ? "," : "") + Show(Array_ElementAt(v, k));
      return out + "]";
    }
    default:
      // A kind the tables do not expect still gives a text, so the row fails with the kind's
      // number in the message.
      return std::string("kind ") + std::to_string(RValue_Kind(v));
  }
}

// Ids handed to the destroy hook, in call order. It lives outside the fixture because the hook is
// a lambda without captures and can reach nothing of the test object.
std::vector<int32_t> g_destroyed;

// Every test loads the game afresh and starts its first room, so rows depend on earlier rows of
// the same test but never on another test. Much of the state is global, which is why both SetUp
// and TearDown clear it.
class LayerBuiltinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // What an earlier test in the same process may have left is dropped before anything is
    // registered again; the built-in table in particular must start empty, or names and ids would
    // be looked up among old entries.
    GameData_Free();
    Code_Variable_FreeAll();
    Function_Clear();
    Variable_BuiltIn_Init();
    Error_Reset();
    g_Error.headless = true;
    Object_RegisterServices();
    Background_RegisterServices();
    Run_RegisterServices();
    RunState_Init();
    // Comes after the other registrations on purpose: the registration test reads the table from
    // layer_get_id to its end and expects nothing but the layer family there.
    Layer_Register();
    g_destroyed.clear();
    LayerServiceHooks hooks = {};
    // Stands in for the runner's own destruction: it notes the id, then flags the instance and
    // counts it, but does not remove it from the id map. An id that is not in the map is still
    // noted.
    hooks.destroyInstances = [](int32_t id) {
      g_destroyed.push_back(id);
      if (CInstance* i = InstanceIdMap_Find(id)) {
        i->instanceFlags |= INSTANCE_DESTROYED;
        ++DestroyedInstanceCount;
      }
    };
    Layer_SetServiceHooks(&hooks);
    std::ifstream in(std::string(ZQ_FIXTURE_GAMES) + "/layer_builtins_game.unx", std::ios::binary);
    // The bytes are held in a member, which outlives TearDown, so whatever the loaded game refers
    // to in them stays valid until GameData_Free has run.
    image_.assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(image_.empty());
    testing::internal::CaptureStdout();
    // The preload has to succeed before the load is tried; && stops at the first failure.
    bool ok = PreLoadGameData(image_.data(), uint32_t(image_.size())) &&
              LoadGameData(image_.data(), uint32_t(image_.size()));
    // The capture is ended before the assertion, because a failing ASSERT returns at once and
    // would leave standard output captured for the tests that follow.
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << GameData_LastError() << out;
    Game_StartRun();
    ASSERT_NE(nullptr, g_RunRoom);
  }
  // Undoes the set-up from the outside in: the run ends while its rooms still exist, then the
  // rooms go, then the object lists and the game data they were made from. The table of functions
  // and the variables are emptied last.
  void TearDown() override {
    Game_EndRun();
    Room_FreeAll();
    Object_FreeEventLists();
    GameData_Free();
    Code_ClearTable();
    Code_Variable_FreeAll();
    Layer_SetServiceHooks(nullptr);
    // The target room, the forced depth and the global tile mask are globals that rows change, and
    // the next SetUp does not reset them by name. One test, for instance, ends with the draw depth
    // still forced.
    Layer_SetTargetRoomIndex(-1);
    Layer_SetForcedDrawDepth(false, 0);
    Layer_SetTilemapGlobalMask(TILEMAP_MASK_DEFAULT);
    Error_Reset();
  }

  // Calls a built-in by name with the arguments given; its result and output.
  std::pair<std::string, std::string> Invoke(const char* name, const std::vector<Value>& args) {
    int32_t index = -1;
    // An unknown name gives a result that no row expects, so the row fails and the remaining rows
    // still run.
    if (!Function_Find(name, &index)) return {"not registered", ""};
    const char* entryName = nullptr;
    BuiltinHandler handler = nullptr;
    int32_t count = 0;
    Function_GetEntry(index, &entryName, &handler, &count);
    // One value more than the arguments, so that a call without any still passes the address of a
    // real RValue; the data pointer of an empty vector may be null.
    std::vector<RValue> values(args.size() + 1);
    for (size_t k = 0; k < args.size(); ++k) {
      if (args[k].text != nullptr)
        RValue_InitString(&values[k], args[k].text);
      else
        RValue_MakeReal(&values[k], args[k].number);
    }
    RValue result;
    // A mark that shows whether the handler wrote a result at all. Rows that expect 12345, such as
    // layer_set_target_room, state that the call leaves its result alone.
    RValue_MakeReal(&result, 12345);
    // The capture encloses the call alone, so the printed text is what this handler wrote and
    // nothing else.
    testing::internal::CaptureStdout();
    // As the machine calls it: the entry's colour arguments are bit patterns.
    NativeCall_Run(handler, result, nullptr, nullptr, int(args.size()), values.data(), Function_Entry(index)->bitArgs);
    std::string printed = testing::internal::GetCapturedStdout();
    // The text is taken before the release, since a string or array result is still read here.
    std::string shown = Show(&result);
    RValue_Free(&result);
    // Stops at the arguments given: the extra value at the end was never filled.
    for (size_t k = 0; k < args.size(); ++k) RValue_Free(&values[k]);
    return {shown, printed};
  }

  void RunTable(const std::vector<Call>& calls) {
    for (const Call& c : calls) {
      auto [result, printed] = Invoke(c.name, c.args);
      // Many rows call the same built-in, so the argument count helps to tell which of them
      // failed; for instance the one without arguments that expects the message about them.
      std::string where = std::string(c.name) + " with " + std::to_string(c.args.size()) + " arguments";
      EXPECT_EQ(c.result, result) << where;
      EXPECT_EQ(c.printed, printed) << where;
    }
  }

  // Searches the running room even while a row has set another target room, unlike the built-ins,
  // which follow the target.
  CLayer* LayerNamed(const char* name) { return Layer_FindByName(g_RunRoom, name); }
  int32_t ElementNamed(const char* layer, const char* name) {
    CLayerElementBase* e = Layer_FindElementByNameInLayer(LayerNamed(layer), name);
    // -1 is also what the built-ins answer for an element that is not there, so the value can
    // stand in a row as it is.
    return e != nullptr ? e->id : -1;
  }
  static std::string N(int32_t v) { return std::to_string(v); }

  std::vector<uint8_t> image_;
};

// The prefix that some messages carry. In spite of the name it also stands before messages that
// have nothing to do with the number of arguments, such as layer_add_instance() with an unknown
// instance, while others, such as layer_depth() with an unknown layer, print without it.
const char* const kWrongCount = "ERROR!!! :: ";

// The order and argument counts that fix the family's built-in ids.
const char* const kRegistered =
    "layer_get_id 1,layer_get_id_at_depth 1,layer_get_depth 1,layer_create 2,layer_destroy 1,"
    "layer_destroy_instances 1,layer_add_instance 2,layer_has_instance 2,layer_set_visible 2,layer_get_visible 1,"
    "layer_exists 1,layer_x 2,layer_y 2,layer_get_x 1,layer_get_y 1,layer_hspeed 2,layer_vspeed 2,"
    "layer_get_hspeed 1,layer_get_vspeed 1,layer_script_begin 2,layer_script_end 2,layer_shader 2,"
    "layer_get_script_begin 1,layer_get_script_end 1,layer_get_shader 1,layer_set_target_room 1,"
    "layer_get_target_room 0,layer_reset_target_room 0,layer_get_all 0,layer_get_all_elements 1,layer_get_name 1,"
    "layer_depth 2,layer_get_element_layer 1,layer_get_element_type 1,layer_element_move 2,"
    "layer_force_draw_depth 2,layer_is_draw_depth_forced 0,layer_get_forced_depth 0,layer_background_get_id 1,"
    "layer_background_exists 2,layer_background_create 2,layer_background_destroy 1,layer_background_visible 2,"
    "layer_background_htiled 2,layer_background_vtiled 2,layer_background_xscale 2,layer_background_yscale 2,"
    "layer_background_stretch 2,layer_background_blend 2,layer_background_alpha 2,layer_background_index 2,"
    "layer_background_speed 2,layer_background_sprite 2,layer_background_change 2,layer_background_get_visible 1,"
    "layer_background_get_sprite 1,layer_background_get_htiled 1,layer_background_get_vtiled 1,"
    "layer_background_get_xscale 1,layer_background_get_yscale 1,layer_background_get_stretch 1,"
    "layer_background_get_blend 1,layer_background_get_alpha 1,layer_background_get_index 1,"
    "layer_background_get_speed 1,layer_sprite_get_id 2,layer_sprite_exists 2,layer_sprite_create 4,"
    "layer_sprite_destroy 1,layer_sprite_change 2,layer_sprite_index 2,layer_sprite_speed 2,layer_sprite_xscale 2,"
    "layer_sprite_yscale 2,layer_sprite_angle 2,layer_sprite_blend 2,layer_sprite_alpha 2,layer_sprite_x 2,"
    "layer_sprite_y 2,layer_sprite_get_sprite 1,layer_sprite_get_index 1,layer_sprite_get_speed 1,"
    "layer_sprite_get_xscale 1,layer_sprite_get_yscale 1,layer_sprite_get_angle 1,layer_sprite_get_blend 1,"
    "layer_sprite_get_alpha 1,layer_sprite_get_x 1,layer_sprite_get_y 1,instance_activate_layer 1,"
    "instance_deactivate_layer 1,layer_tilemap_get_id 1,layer_tilemap_exists 2,layer_tilemap_create 6,"
    "layer_tilemap_destroy 1,tilemap_tileset 2,tilemap_x 2,tilemap_y 2,tilemap_set 4,tilemap_set_at_pixel 4,"
    "tileset_get_texture 1,tileset_get_uvs 1,tileset_get_name 1,tilemap_get_tileset 1,tilemap_get_tile_width 1,"
    "tilemap_get_tile_height 1,tilemap_get_width 1,tilemap_get_height 1,tilemap_set_width 1,"
    "tilemap_set_height 1,tilemap_get_x 1,tilemap_get_y 1,tilemap_get 3,tilemap_get_at_pixel 3,"
    "tilemap_get_cell_x_at_pixel 3,tilemap_get_cell_y_at_pixel 3,tilemap_clear 2,draw_tilemap 3,draw_tile 5,"
    "tilemap_set_global_mask 1,tilemap_get_global_mask 0,tilemap_set_mask 2,tilemap_get_mask 1,"
    "tilemap_get_frame 1,tile_set_empty 1,tile_set_index 2,tile_set_flip 2,tile_set_mirror 2,tile_set_rotate 2,"
    "tile_get_empty 1,tile_get_index 1,tile_get_flip 1,tile_get_mirror 1,tile_get_rotate 1,layer_tile_exists 2,"
    "layer_tile_create 8,layer_tile_destroy 1,layer_tile_change 2,layer_tile_xscale 2,layer_tile_yscale 2,"
    "layer_tile_blend 2,layer_tile_alpha 2,layer_tile_x 2,layer_tile_y 2,layer_tile_region 5,"
    "layer_tile_visible 2,layer_tile_get_sprite 1,layer_tile_get_xscale 1,layer_tile_get_yscale 1,"
    "layer_tile_get_blend 1,layer_tile_get_alpha 1,layer_tile_get_x 1,layer_tile_get_y 1,"
    "layer_tile_get_region 1,layer_tile_get_visible 1,layer_instance_get_instance 1";

// Walks the table from the family's first name to the end and joins each name with its argument
// count. Since an id is a position in the table, a name inserted, dropped or moved changes the ids
// after it and shows up as a difference in the joined text.
TEST_F(LayerBuiltinsTest, TheFamilyRegistersItsNamesInOrderWithOneSharedHandler) {
  int32_t first = -1;
  ASSERT_TRUE(Function_Find("layer_get_id", &first));
  std::string names;
  std::set<BuiltinHandler> handlers;
  for (int32_t k = first; k < Function_Count(); ++k) {
    const char* name = nullptr;
    BuiltinHandler handler = nullptr;
    int32_t count = 0;
    Function_GetEntry(k, &name, &handler, &count);
    names += (names.empty() ? "" : ",") + std::string(name) + " " + std::to_string(count);
    handlers.insert(handler);
  }
  EXPECT_EQ(kRegistered, names);
  // The list has 156 names; one handler fewer means that exactly one is used twice, and the checks
  // below name the pair.
  EXPECT_EQ(155u, handlers.size());
  // The two names of the background sprite setter behave alike.
  int32_t sprite = -1, change = -1;
  ASSERT_TRUE(Function_Find("layer_background_sprite", &sprite));
  ASSERT_TRUE(Function_Find("layer_background_change", &change));
  EXPECT_EQ(Function_Entry(sprite)->handler, Function_Entry(change)->handler);
}

// Covers three ways to name a layer: layer_get_id takes names only, most others take an id or a
// name, and a text of digits such as "50" is still a name. Names match without regard to case. A
// missing layer gives a fixed answer, printed about by some calls and passed over in silence by
// others, so each row states which.
TEST_F(LayerBuiltinsTest, LayerHandlersGiveTheirResultsDefaultsAndMessages) {
  // Object ids depend on the game's data, so this one is looked up by name. It is used both as a
  // text and, through stod, as a number.
  const std::string oParent = N(Object_Find("oParent"));
  // A new layer's id follows the highest id given so far; unnamed, it is named by it in hexadecimal.
  const int32_t made = std::max(Layer_LastRuntimeId(), Layer_HighestStoredId()) + 1;
  // Holds the two quotes that Show adds, the prefix and up to six hexadecimal digits: an id of 61
  // would read "_layer_3d".
  char hex[16];
  snprintf(hex, sizeof hex, "\"_layer_%x\"", unsigned(made));
  // layer_get_all lists layers by rising depth, and one made at a depth already in use goes behind
  // those there: at depth 100 the new layer follows 10 and 30. Moving instance 100001 takes it off
  // its old layer, so the rows after it ask both layers. The forced depth is limited, 20000
  // reading back as 16000. The second layer called ground comes last because from then on the name
  // finds it and no longer layer 50.
  RunTable({
      {"layer_get_id", {"back"}, "10", ""},
      {"layer_get_id", {10.0}, "-1", ""},  // a number is looked for as a name
      {"layer_get_id", {}, "-1", std::string(kWrongCount) + "layer_get_id() - wrong number of arguments\n"},
      {"layer_get_depth", {"Ground"}, "50", ""},
      {"layer_get_depth", {50.0}, "50", ""},
      {"layer_get_depth", {"50"}, "-1", "layer_get_depth() - layer not found in current room\n"},
      {"layer_get_depth", {999.0}, "-1", "layer_get_depth() - layer not found in current room\n"},
      {"layer_exists", {999.0}, "0", ""},
      {"layer_exists", {"INST"}, "1", ""},
      {"layer_x", {999.0, 5.0}, "-1", ""},
      {"layer_get_id_at_depth", {100.0}, "[10,30]", ""},
      {"layer_get_id_at_depth", {7.0}, "[-1]", ""},  // only the runner's own layer is there
      {"layer_get_id_at_depth", {}, "[-1]", std::string(kWrongCount) +
                                                "layer_get_id_at_depth() - takes a single argument\n"},
      {"layer_create", {}, "-1", std::string(kWrongCount) + "layer_create() - must have at least 1 argument\n"},
      {"layer_create", {100.0}, N(made), ""},
      {"layer_get_name", {double(made)}, hex, ""},
      {"layer_get_id_at_depth", {100.0}, "[10,30," + N(made) + "]", ""},
      {"layer_create", {0.0, ""}, N(made + 1), ""},
      {"layer_get_name", {double(made + 1)}, "\"\"", ""},
      {"layer_get_name", {999.0}, "-1", "layer_get_name() - can't find specified layer\n"},
      {"layer_get_all", {}, "[20," + N(made + 1) + ",50,10,30," + N(made) + "]", ""},
      {"layer_get_all", {1.0}, "-1", std::string(kWrongCount) + "layer_get_all() - doesn't take any arguments\n"},
      {"layer_x", {"Ground", 3.5}, "-1", ""},
      {"layer_get_x", {"Ground"}, "3.5", ""},
      {"layer_vspeed", {"Ground", -2.0}, "-1", ""},
      {"layer_get_vspeed", {"Ground"}, "-2", ""},
      {"layer_get_hspeed", {999.0}, "0", ""},
      {"layer_set_visible", {999.0, 0.0}, "-1",
       "layer_set_visible() - could not find specified layer in current room\n"},
      {"layer_set_visible", {"Back", 0.0}, "-1", ""},
      {"layer_get_visible", {"Back"}, "0", ""},
      {"layer_get_visible", {999.0}, "0", "layer_get_visible() - could not find specified layer in current room\n"},
      {"layer_shader", {"Back", 3.0}, "-1", ""},
      {"layer_get_shader", {"Back"}, "3", ""},
      {"layer_get_script_begin", {999.0}, "-1", ""},
      {"layer_has_instance", {"Inst", 100001.0}, "1", ""},
      {"layer_has_instance", {"Back", 100001.0}, "-1", ""},
      {"layer_has_instance", {"Inst", oParent.c_str()}, "1", ""},  // an ancestor of the instances' object
      {"layer_has_instance", {"Back", std::stod(oParent)}, "-1", ""},
      {"layer_has_instance", {"Inst", 123456.0}, "-1", "layer_has_instance() - could not find specified instance\n"},
      {"layer_has_instance", {999.0, 1.0}, "-1",
       "layer_has_instance() - could not find specified layer in current room\n"},
      {"layer_add_instance", {"Ground", 100001.0}, "-1", ""},
      {"layer_has_instance", {"Ground", 100001.0}, "1", ""},
      {"layer_has_instance", {"Inst", 100001.0}, "-1", ""},
      {"layer_add_instance", {"Ground", 555.0}, "-1",
       std::string(kWrongCount) + "layer_add_instance() - could not find specified instance\n"},
      {"layer_add_instance", {999.0, 100001.0}, "-1",
       std::string(kWrongCount) + "layer_add_instance() - could not find specified layer in current room\n"},
      {"layer_depth", {"Ground", 50.0}, "-1", ""},
      {"layer_depth", {999.0, 1.0}, "-1", "layer_depth() - can't find specified layer\n"},
      {"layer_depth", {999.0}, "-1", std::string(kWrongCount) + "layer_depth() - wrong number of parameters\n"},
      {"layer_set_target_room", {5.0}, "12345", ""},
      {"layer_get_target_room", {}, "5", ""},
      {"layer_get_depth", {"Ground"}, "50", ""},  // room 5 does not exist: the current room
      {"layer_reset_target_room", {}, "12345", ""},
      {"layer_get_target_room", {}, "-1", ""},
      {"layer_force_draw_depth", {1.0, 20000.0}, "12345", ""},
      {"layer_is_draw_depth_forced", {}, "1", ""},
      {"layer_get_forced_depth", {}, "16000", ""},
      // Of two layers with one name, the one in front (the lower depth) is found.
      {"layer_create", {-5.0, "ground"}, N(made + 2), ""},
      {"layer_get_id", {"Ground"}, N(made + 2), ""},
      {"layer_get_depth", {"Ground"}, "-5", ""},
  });
  // Layer Ground has 50 both as its id and as its depth, so these two lines look alike but check
  // different things: which layer the instance belongs to, and the depth it is drawn at. The later
  // layer of the same name did not take the instance over.
  EXPECT_EQ(50, InstanceIdMap_Find(100001)->layerId);
  EXPECT_EQ(50.0f, InstanceIdMap_Find(100001)->i_depth);  // took its new layer's depth
  EXPECT_EQ(0, PendingDepthChangeList.count);              // layer_depth to its own depth queued nothing
}

// Getters answer for a missing element with a fixed default that differs from field to field: 1
// for visible and scale, 0 for alpha and position, -1 for sprite and index. An element of another
// kind counts as missing, so a background getter given a sprite element answers its default and
// not that element's data.
TEST_F(LayerBuiltinsTest, ElementHandlersFindOnlyTheirKindAndAnswerDefaultsOtherwise) {
  // The game names the background element after its layer, hence the same text twice.
  const int32_t bg = ElementNamed("Back", "Back");
  const int32_t first = ElementNamed("Assets", "first");
  ASSERT_GE(bg, 0);
  // Both lookups must succeed first; with -1 as an id, the rows would go on to test the
  // missing-element answers by mistake.
  ASSERT_GE(first, 0);
  // The id the next element will get. The table makes a background, a sprite and a tile in that
  // order, which take next, next + 1 and next + 2. The refused creations on layer 999 use up no
  // id; a row that makes one more element in between would shift those after it.
  const int32_t next = Layer_ElementIdCounter();
  const std::string nb = N(next), ns = N(next + 1), nt = N(next + 2);
  // The same blend word 4294967295 reads back as -1 from a background but unsigned from a sprite,
  // so the two getters must not be merged. layer_tile_exists with one argument accepts an element
  // of any kind, here a background, while with a layer given it wants a tile. After its move, the
  // sprite element heads the list of layer Back, before the newer background and the game's own
  // one.
  RunTable({
      {"layer_background_get_id", {"Back"}, N(bg), ""},
      {"layer_background_get_id", {"Assets"}, "-1", ""},
      {"layer_background_create", {999.0, 0.0}, "-1",
       "layer_background_create() - could not find specified layer in current room"},
      {"layer_background_create", {"Back", 0.0}, nb, ""},
      {"layer_background_get_visible", {double(next)}, "1", ""},
      {"layer_background_get_xscale", {double(next)}, "1", ""},
      {"layer_background_get_speed", {double(next)}, "1", ""},
      {"layer_background_get_index", {double(next)}, "0", ""},
      {"layer_background_get_blend", {double(next)}, "-1", ""},
      {"layer_background_blend", {double(next), 4294967295.0}, "-1", ""},
      {"layer_background_get_blend", {double(next)}, "-1", ""},
      {"layer_background_change", {double(next)}, "-1",
       std::string(kWrongCount) + "layer_background_sprite() - wrong number of arguments\n"},
      {"layer_background_change", {double(next), 7.0}, "-1", ""},
      {"layer_background_get_sprite", {double(next)}, "7", ""},
      {"layer_background_sprite", {double(next), 8.0}, "-1", ""},
      {"layer_background_get_sprite", {double(next)}, "8", ""},
      {"layer_background_htiled", {double(next), 1.0}, "-1", ""},
      {"layer_background_get_htiled", {double(next)}, "1", ""},
      {"layer_background_exists", {"Back", double(next)}, "1", ""},
      {"layer_background_exists", {"Assets", double(next)}, "0", ""},
      {"layer_background_exists", {999.0, double(next)}, "0", ""},
      // An id that names nothing, or an element of another kind, is not found.
      {"layer_background_get_visible", {99999.0}, "1", ""},
      {"layer_background_get_xscale", {99999.0}, "1", ""},
      {"layer_background_get_index", {99999.0}, "-1", ""},
      {"layer_background_get_alpha", {99999.0}, "0", ""},
      {"layer_background_alpha", {99999.0, 0.5}, "-1", ""},
      {"layer_background_get_visible", {double(first)}, "1", ""},
      {"layer_background_get_sprite", {-1.0}, "-1", ""},
      {"layer_sprite_get_id", {"Assets", "FIRST"}, N(first), ""},
      {"layer_sprite_get_id", {"Assets", "none"}, "-1", ""},
      {"layer_sprite_blend", {double(first), 4294967295.0}, "-1", ""},
      {"layer_sprite_get_blend", {double(first)}, "4294967295", ""},
      {"layer_sprite_get_x", {double(bg)}, "0", ""},
      {"layer_sprite_create", {999.0, 5.0, 6.0, 0.0}, "-1",
       "layer_sprite_create() - could not find specified layer in current room\n"},
      {"layer_sprite_create", {"Assets", 5.0, 6.0, 0.0}, ns, ""},
      {"layer_sprite_get_x", {double(next + 1)}, "5", ""},
      {"layer_sprite_get_y", {double(next + 1)}, "6", ""},
      {"layer_sprite_get_xscale", {double(next + 1)}, "1", ""},
      {"layer_sprite_angle", {double(next + 1), 45.0}, "-1", ""},
      {"layer_sprite_get_angle", {double(next + 1)}, "45", ""},
      {"layer_sprite_exists", {"Assets", double(next + 1)}, "1", ""},
      // Either destroy removes an element of any kind.
      {"layer_background_destroy", {double(next + 1)}, "-1", ""},
      {"layer_sprite_exists", {"Assets", double(next + 1)}, "0", ""},
      {"layer_get_element_type", {double(bg)}, "1", ""},
      {"layer_get_element_type", {99999.0}, "-1", "layer_get_element_type() - can't find specified element\n"},
      {"layer_get_element_layer", {double(first)}, "30", ""},
      {"layer_element_move", {double(first), 999.0}, "-1", "layer_element_move() - can't find target layer\n"},
      {"layer_element_move", {double(first), 10.0}, "-1", ""},
      {"layer_get_element_layer", {double(first)}, "10", ""},
      // Elements other than instances go in front of the ones already there.
      {"layer_get_all_elements", {"Back"}, "[" + N(first) + "," + nb + "," + N(bg) + "]", ""},
      {"layer_tile_exists", {double(bg)}, "1", ""},
      {"layer_tile_exists", {"Back", double(bg)}, "0", ""},
      {"layer_tile_exists", {}, "0", std::string(kWrongCount) + "layer_tile_exists() - takes one or two parameters\n"},
      {"layer_tile_create", {999.0, 1.0, 2.0, 0.0, 0.0, 0.0, 2.0, 2.0}, "-1",
       "layer_tile_create() - could not find specified layer in current room\n"},
      {"layer_tile_create", {"Assets", 1.0, 2.0, 0.0, 1.0, 0.0, 2.0, 3.0}, nt, ""},
      {"layer_tile_exists", {"Assets", double(next + 2)}, "1", ""},
      {"layer_tile_get_region", {double(next + 2)}, "[1,0,2,3]", ""},
      {"layer_tile_get_xscale", {double(next + 2)}, "1", ""},
      {"layer_tile_get_visible", {double(next + 2)}, "1", ""},
      {"layer_tile_blend", {double(next + 2), 16777215.0}, "-1", ""},
      {"layer_tile_get_blend", {double(next + 2)}, "16777215", ""},
      {"layer_tile_visible", {double(next + 2), 0.0}, "-1", ""},
      {"layer_tile_get_visible", {double(next + 2)}, "0", ""},
      {"layer_tile_x", {double(next + 2)}, "-1",
       std::string(kWrongCount) + "\"layer_tile_x\"() - wrong number of arguments\n"},
      {"layer_tile_get_x", {99999.0}, "0", ""},
      {"layer_tile_get_xscale", {99999.0}, "1", ""},
      {"layer_tile_get_x", {}, "-1", std::string(kWrongCount) + "\"layer_tile_get_x\"() - wrong number of arguments\n"},
      // Each setter writes its own field, which its getter reads back.
      {"layer_tile_change", {double(next + 2), 3.0}, "-1", ""},
      {"layer_tile_xscale", {double(next + 2), 2.5}, "-1", ""},
      {"layer_tile_yscale", {double(next + 2), -1.5}, "-1", ""},
      {"layer_tile_alpha", {double(next + 2), 0.25}, "-1", ""},
      {"layer_tile_x", {double(next + 2), 7.0}, "-1", ""},
      {"layer_tile_y", {double(next + 2), 9.0}, "-1", ""},
      {"layer_tile_region", {double(next + 2), 4.0, 5.0, 6.0, 7.0}, "-1", ""},
      {"layer_tile_get_sprite", {double(next + 2)}, "3", ""},
      {"layer_tile_get_xscale", {double(next + 2)}, "2.5", ""},
      {"layer_tile_get_yscale", {double(next + 2)}, "-1.5", ""},
      {"layer_tile_get_alpha", {double(next + 2)}, "0.25", ""},
      {"layer_tile_get_x", {double(next + 2)}, "7", ""},
      {"layer_tile_get_y", {double(next + 2)}, "9", ""},
      {"layer_tile_get_region", {double(next + 2)}, "[4,5,6,7]", ""},
      {"layer_tile_get_sprite", {99999.0}, "-1", ""},
      {"layer_tile_get_yscale", {99999.0}, "1", ""},
      {"layer_tile_get_alpha", {99999.0}, "0", ""},
      {"layer_tile_get_y", {99999.0}, "0", ""},
      {"layer_tile_region", {99999.0, 1.0, 1.0, 1.0, 1.0}, "-1", ""},
      {"layer_instance_get_instance", {double(bg)}, "-4", ""},
      {"layer_tile_destroy", {double(next + 2)}, "-1", ""},
      {"layer_tile_exists", {double(next + 2)}, "0", ""},
  });
}

// The word in a cell carries the tile index in its low bits and a bit each for mirror (268435456),
// flip (536870912) and rotate (1073741824). The cell at (0, 1) thus starts as 268435460, index 4
// mirrored, and 1879048195 is all three bits with index 3.
TEST_F(LayerBuiltinsTest, TilemapCellsKeepTheWordAndTheTileDataBitsPackAndUnpack) {
  CLayerElementBase* ground = Layer_FindElementByNameInLayer(LayerNamed("Ground"), "Ground");
  // Stops the test when the map is missing, since the next line already reads its id.
  ASSERT_NE(nullptr, ground);
  // Held as a double because script numbers are doubles; an element id fits one exactly.
  const double tm = ground->id;
  // The id of the first map the table makes. The three refused sizes and layers before it take
  // none, so the 2 x 2 map gets next, the 0 x 0 map next + 1 and the 0 x 3 map next + 2.
  const int32_t next = Layer_ElementIdCounter();
  // The map is 3 x 2 cells of 8 pixels: pixel 15 down is in row 1 and pixel 16 is already outside.
  // The mask only takes part in the index check: under mask 0 the index 4 passes as 0, yet the
  // cell stores the full 4. Negative words come back unsigned, -2147483647 as 2147483649. 65536 x
  // 65536 is refused because the product, 2 to the power 32, does not fit in 32 bits. A width of 0
  // given to tilemap_set_width becomes 1, whereas layer_tilemap_create does accept 0.
  RunTable({
      {"layer_tilemap_get_id", {"Ground"}, N(ground->id), ""},
      {"layer_tilemap_get_id", {999.0}, "-1", "layer_tilemap_get_id() - specified tilemap not found\n"},
      {"layer_tilemap_exists", {"Ground", tm}, "1", ""},
      {"layer_tilemap_exists", {"Back", tm}, "0", ""},
      {"tilemap_get_width", {tm}, "3", ""},
      {"tilemap_get_height", {tm}, "2", ""},
      {"tilemap_get_tile_width", {tm}, "8", ""},
      {"tilemap_get_tileset", {tm}, "0", ""},
      {"tilemap_get", {tm, 0.0, 1.0}, "268435460", ""},
      {"tilemap_get", {tm, 3.0, 0.0}, "-1", ""},
      {"tilemap_get", {99999.0, 0.0, 0.0}, "-1", "tilemap_get() - couldn't find specified tilemap\n"},
      {"tilemap_set", {tm, 3.0, 3.0, 0.0}, "false", ""},  // cell x equal to the width
      {"tilemap_set", {tm, 4.0, 0.0, 0.0}, "false", "tilemap_set() - tile index outside tile set size\n"},
      {"tilemap_set", {tm, 1.0}, "false", std::string(kWrongCount) + "tilemap_set() - wrong number of arguments\n\n"},
      {"tilemap_set", {99999.0, 1.0, 0.0, 0.0}, "false", "tilemap_set() - couldn't find specified tilemap\n"},
      {"tilemap_set", {tm, -2147483647.0, 0.0, 0.0}, "true", ""},
      {"tilemap_get", {tm, 0.0, 0.0}, "2147483649", ""},
      {"tilemap_set_global_mask", {0.0}, "-1", ""},
      {"tilemap_get_global_mask", {}, "0", ""},
      {"tilemap_set", {tm, 4.0, 1.0, 0.0}, "true", ""},  // the masked index is 0
      {"tilemap_set_global_mask", {2147483647.0}, "-1", ""},
      {"tilemap_get", {tm, 1.0, 0.0}, "4", ""},
      // Mirror, flip and rotate ride with index 3 and come back as stored.
      {"tilemap_set", {tm, 1879048195.0, 2.0, 0.0}, "true", ""},
      {"tilemap_get", {tm, 2.0, 0.0}, "1879048195", ""},
      {"tile_get_mirror", {1879048195.0}, "1", ""},
      {"tile_get_flip", {1879048195.0}, "1", ""},
      {"tile_get_rotate", {1879048195.0}, "1", ""},
      {"tile_get_index", {1879048195.0}, "3", ""},
      // The map's own mask takes part in the index check as the global one does.
      {"tilemap_set_mask", {tm, 0.0}, "-1", ""},
      {"tilemap_set", {tm, 5.0, 2.0, 0.0}, "true", ""},
      {"tilemap_set_mask", {tm, 2147483647.0}, "-1", ""},
      {"tilemap_set_mask", {99999.0, 0.0}, "-1", "tilemap_set_mask() - couldn't find specified tilemap\n"},
      {"tilemap_get_cell_x_at_pixel", {tm, 0.0, 0.0}, "0", ""},
      {"tilemap_get_cell_x_at_pixel", {tm, 8.0, 0.0}, "1", ""},
      {"tilemap_get_cell_x_at_pixel", {tm, -1.0, 0.0}, "-1", ""},
      {"tilemap_get_cell_y_at_pixel", {tm, 0.0, 15.0}, "1", ""},
      {"tilemap_get_cell_y_at_pixel", {tm, 0.0, 16.0}, "-1", ""},
      {"tilemap_set_at_pixel", {tm, 2.0, 17.0, 9.0}, "true", ""},
      {"tilemap_get", {tm, 2.0, 1.0}, "2", ""},
      {"tilemap_get_at_pixel", {tm, 1.0, 1.0}, "2147483649", ""},
      {"tilemap_set_at_pixel", {tm, 5.0, 1.0, 1.0}, "false",
       "tilemap_set_at_pixel() - tile index outside tile set count\n"},
      {"layer_x", {"Ground", 8.0}, "-1", ""},  // the layer's offset moves the map
      {"tilemap_get_cell_x_at_pixel", {tm, 8.0, 0.0}, "0", ""},
      {"tilemap_get_mask", {tm}, "2147483647", ""},
      {"tilemap_get_mask", {99999.0}, "-1", "tilemap_get_mask() - couldn't find specified tilemap\n"},
      {"tilemap_get_frame", {99999.0}, "-1", "tilemap_get_frame() - couldn't find specified tilemap\n"},
      // Sizes that are negative or whose cell count overflows are refused.
      {"layer_tilemap_create", {"Ground", 0.0, 0.0, 0.0, -1.0, 5.0}, "-1",
       "layer_tilemap_create(): a tile map of -1 x 5 cells is refused\n"},
      {"layer_tilemap_create", {"Ground", 0.0, 0.0, 0.0, 65536.0, 65536.0}, "-1",
       "layer_tilemap_create(): a tile map of 65536 x 65536 cells is refused\n"},
      {"layer_tilemap_create", {999.0, 0.0, 0.0, 0.0, 1.0, 1.0}, "-1",
       "layer_tilemap_create() - could not find specified layer in current room\n"},
      {"layer_tilemap_create", {"Ground", 4.0, 4.0, 0.0, 2.0, 2.0}, N(next), ""},
      {"layer_tilemap_get_id", {"Ground"}, N(ground->id), ""},  // the new map has no name
      {"tilemap_get", {double(next), 1.0, 1.0}, "0", ""},
      {"tilemap_set", {double(next), 3.0, 0.0, 0.0}, "true", ""},
      {"tilemap_set", {double(next), 1.0, 1.0, 0.0}, "true", ""},
      {"tilemap_set_width", {double(next)}, "-1",
       std::string(kWrongCount) + "tilemap_set_width() - wrong number of arguments\n"},
      {"tilemap_set_width", {double(next), 0.0}, "-1", ""},
      {"tilemap_get_width", {double(next)}, "1", ""},
      {"tilemap_get", {double(next), 0.0, 0.0}, "3", ""},  // the first column stays
      {"tilemap_set_height", {double(next), 3.0}, "-1", ""},
      {"tilemap_get", {double(next), 0.0, 2.0}, "0", ""},
      {"tilemap_clear", {double(next), 268435457.0}, "-1", ""},
      {"tilemap_get", {double(next), 0.0, 1.0}, "268435457", ""},
      {"layer_tilemap_create", {"Ground", 0.0, 0.0, 0.0, 0.0, 0.0}, N(next + 1), ""},
      // A map 0 cells wide or high says so to every call that reads or writes cells.
      {"tilemap_set", {double(next + 1), 1.0, 0.0, 0.0}, "false",
       "tilemap_set() - tilemap is 0 by 0, not setting anything\n"},
      {"tilemap_get", {double(next + 1), 0.0, 0.0}, "-1",
       std::string(kWrongCount) + "tilemap_get() - tilemap element corrupted\n"},
      {"tilemap_get_at_pixel", {double(next + 1), 0.0, 0.0}, "-1",
       std::string(kWrongCount) + "tilemap_get_at_pixel() - tilemap element corrupted\n"},
      {"tilemap_set_at_pixel", {double(next + 1), 1.0, 0.0, 0.0}, "false",
       std::string(kWrongCount) + "tilemap_set_at_pixel() - tilemap element corrupted\n\n"},
      {"tilemap_clear", {double(next + 1), 1.0}, "-1",
       std::string(kWrongCount) + "tilemap_clear() - tilemap element corrupted\n"},
      {"draw_tilemap", {double(next + 1), 0.0, 0.0}, "-1",
       std::string(kWrongCount) + "draw_tilemap() - tilemap element corrupted\n"},
      {"layer_tilemap_create", {"Ground", 0.0, 0.0, 0.0, 0.0, 3.0}, N(next + 2), ""},
      {"tilemap_set", {double(next + 2), 1.0, 0.0, 0.0}, "false",
       "tilemap_set() - tilemap is 0 by 0, not setting anything\n"},
      // Position and tile set read back; without a tile set there is no index check.
      {"tilemap_y", {double(next), 6.5}, "-1", ""},
      {"tilemap_x", {double(next), -3.0}, "-1", ""},
      {"tilemap_get_x", {double(next)}, "-3", ""},
      {"tilemap_get_y", {double(next)}, "6.5", ""},
      {"tilemap_get_tile_height", {double(next)}, "8", ""},
      {"tilemap_tileset", {double(next), 9.0}, "-1", ""},
      {"tilemap_get_tileset", {double(next)}, "9", ""},
      {"tilemap_get_tile_height", {double(next)}, "-1",
       std::string(kWrongCount) + "tilemap_get_tile_height() - could not find tileset for this map\n"},
      {"tilemap_set", {double(next), 100.0, 0.0, 0.0}, "true", ""},
      {"tilemap_get_x", {99999.0}, "-1", ""},
      {"layer_tilemap_destroy", {double(next)}, "-1", ""},
      {"layer_tilemap_exists", {"Ground", double(next)}, "0", ""},
      {"draw_tile", {99.0, 1.0, 0.0, 0.0, 0.0}, "-1", "draw_tile() - couldn't find specified tilemap\n"},
      {"draw_tile", {0.0, 4.0, 0.0, 0.0, 0.0}, "-1", "draw_tile() - tile index outside tile set count\n"},
      {"draw_tilemap", {99999.0, 0.0, 0.0}, "-1", "draw_tilemap() - couldn't find specified tilemap\n"},
      {"tileset_get_name", {0.0}, "\"bSet\"", ""},
      {"tileset_get_name", {9.0}, "\"<undefined>\"", ""},
      // Tile data.
      {"tile_set_index", {805306368.0, 5.0}, "805306373", ""},
      {"tile_set_empty", {805306373.0}, "805306368", ""},
      {"tile_get_empty", {805306368.0}, "1", ""},
      {"tile_get_index", {-2147483647.0}, "1", ""},
      {"tile_set_index", {0.0, 524289.0}, "524289", ""},  // the index is not masked
      {"tile_set_flip", {0.0, 0.5}, "0", ""},
      {"tile_set_flip", {0.0, 1.0}, "536870912", ""},
      {"tile_set_flip", {-1.0, 0.0}, "-536870913", ""},
      {"tile_set_mirror", {0.0, 1.0}, "268435456", ""},
      {"tile_set_rotate", {0.0, 1.0}, "1073741824", ""},
      {"tile_get_rotate", {1073741824.0}, "1", ""},
      {"tile_get_mirror", {1073741824.0}, "0", ""},
      {"tile_get_flip", {536870912.0}, "1", ""},
      {"tile_get_empty", {}, "-1", std::string(kWrongCount) + "tilemap_tile_get_empty() - wrong number of arguments\n"},
      {"tile_set_flip", {1.0}, "-1", std::string(kWrongCount) + "tile_set_flip() - wrong number of arguments\n"},
  });
}

// Follows one layer from deactivation to its end, so the steps build on one another: instances
// 100001 and 100002 are on layer Inst and 100003 is not, which makes it the control for every call
// that should act on that layer alone.
TEST_F(LayerBuiltinsTest, LayerActivationDestructionAndScriptsActOnTheLayersInstances) {
  // Deactivated, then activated in the same step: active once the frame applies the list.
  RunTable({{"instance_deactivate_layer", {"Inst"}, "0", ""}});
  // The flag is set by the call itself; only the move between the instance lists waits for
  // UpdateActiveLists.
  EXPECT_NE(0u, InstanceIdMap_Find(100001)->instanceFlags & INSTANCE_DEACTIVATED);
  EXPECT_NE(0u, InstanceIdMap_Find(100002)->instanceFlags & INSTANCE_DEACTIVATED);
  EXPECT_EQ(0u, InstanceIdMap_Find(100003)->instanceFlags & INSTANCE_DEACTIVATED);  // on another layer
  // Remembered to show that a second deactivation queues nothing for instances that already carry
  // the flag.
  int32_t queued = PendingActivationList.count;
  RunTable({{"instance_deactivate_layer", {"Inst"}, "0", ""}});  // all already deactivated
  EXPECT_EQ(queued, PendingActivationList.count);
  RunTable({{"instance_activate_layer", {"Inst"}, "0", ""}});
  // Applies the queued changes as a frame would. Both instances must come out active, although the
  // list had been asked to deactivate them first.
  UpdateActiveLists();
  EXPECT_EQ(0u, InstanceIdMap_Find(100001)->instanceFlags & INSTANCE_DEACTIVATED);
  EXPECT_EQ(0u, InstanceIdMap_Find(100002)->instanceFlags & INSTANCE_DEACTIVATED);

  // A begin script of -1 makes no layer-script instance; a script does.
  RunTable({{"layer_script_begin", {"Back", -1.0}, "-1", ""}});
  // The instance that runs layer scripts is made on demand, so setting "no script" must not bring
  // it into being.
  EXPECT_EQ(nullptr, Layer_ScriptInstance());
  RunTable({{"layer_script_end", {"Back", 2.0}, "-1", ""}, {"layer_get_script_end", {"Back"}, "2", ""}});
  EXPECT_NE(nullptr, Layer_ScriptInstance());

  // Destroying a layer's instances leaves its other elements; a missing layer says so.
  int32_t tile = Layer_ElementIdCounter();
  // The tile shows that only the instances leave the layer: it is the one element listed
  // afterwards. The layer is then destroyed and looked for by its id, 20, as its name would prove
  // less if another layer had the same one.
  RunTable({{"layer_tile_create", {"Inst", 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0}, N(tile), ""},
            {"layer_destroy_instances", {"Inst"}, "-1", ""},
            {"layer_get_all_elements", {"Inst"}, "[" + N(tile) + "]", ""},
            {"layer_destroy_instances", {999.0}, "-1", "layer_destroy_instances() - can't find specified layer\n"},
            {"layer_destroy", {999.0}, "-1", "layer_destroy() - layer not found in current room\n"},
            {"layer_destroy", {"Inst"}, "-1", ""},
            {"layer_exists", {20.0}, "0", ""}});
  std::vector<int32_t> destroyed = g_destroyed;
  // The order in which the hook was called is not part of the check, so the ids are sorted.
  // Comparing the whole list still shows that each instance was handed over once, and not again
  // when the layer itself was destroyed.
  std::sort(destroyed.begin(), destroyed.end());
  EXPECT_EQ((std::vector<int32_t>{100001, 100002}), destroyed);
}

// Layer calls act on the target room, here room 1, which is not running and has the single layer
// 60. Elements made there are recorded but not built, and an instance of the running room can be
// put on such a layer without leaving its own.
TEST_F(LayerBuiltinsTest, AnotherTargetRoomGetsUnbuiltElementsAndWaitingInstances) {
  RunTable({{"layer_set_target_room", {1.0}, "12345", ""}});
  // The background takes this id and the instance's element the following one. The newer of the
  // two is listed first.
  const int32_t next = Layer_ElementIdCounter();
  RunTable({
      {"layer_get_all", {}, "[60]", ""},
      {"layer_background_create", {"Other", 0.0}, N(next), ""},
      {"layer_background_exists", {"Other", double(next)}, "1", ""},
      {"layer_add_instance", {"Other", 100003.0}, "-1", ""},
      {"layer_get_all_elements", {"Other"}, "[" + N(next + 1) + "," + N(next) + "]", ""},
      {"layer_instance_get_instance", {double(next + 1)}, "100003", ""},
      {"layer_reset_target_room", {}, "12345", ""},
      {"layer_background_exists", {"Other", double(next)}, "0", ""},
  });
  // Looked up in room 1 itself, because the target has been reset and the built-ins now search the
  // running room, as the last row shows.
  CLayerElementBase* made = Room_Get(1)->layers.elementMap.Find(next);
  ASSERT_NE(nullptr, made);
  EXPECT_FALSE(made->built);
  // The instance of the current room stays where it was.
  EXPECT_NE(0u, InstanceIdMap_Find(100003)->instanceFlags & INSTANCE_ON_LAYER);
}

// Element ids never wrap round: once the largest is given, what would make an
// element is refused (-1, the element back in its pool) and the layers stay
// as they were.
TEST_F(LayerBuiltinsTest, NothingMakesAnElementOnceNoElementIdIsLeft) {
  const int32_t saved = g_LayerSystem.elementIdCounter;
  // Leaves exactly one id to give, INT32_MAX - 1. The sprite below takes it, and the counter then
  // rests at INT32_MAX, a value that is never handed out.
  g_LayerSystem.elementIdCounter = INT32_MAX - 1;
  RunTable({{"layer_sprite_create", {"Assets", 1.0, 2.0, 0.0}, N(INT32_MAX - 1), ""}});
  // Counted after the one creation that succeeds, so any later change comes from a refused call.
  const int32_t assets = LayerNamed("Assets")->elementCount, ground = LayerNamed("Ground")->elementCount;
  // A refused element must go back to its pool; a free count that had dropped would mean that each
  // refusal loses one.
  const int32_t freeSprites = g_LayerSystem.sprites.freeCount, freeMaps = g_LayerSystem.tilemaps.freeCount;
  // Goes through the four calls that make an element directly, and through layer_add_instance with
  // another target room, which makes one for the instance. None of them prints anything; the -1 is
  // the only sign of the refusal.
  RunTable({
      {"layer_sprite_create", {"Assets", 1.0, 2.0, 0.0}, "-1", ""},
      {"layer_background_create", {"Assets", 0.0}, "-1", ""},
      {"layer_tilemap_create", {"Ground", 0.0, 0.0, 0.0, 2.0, 2.0}, "-1", ""},
      {"layer_tile_create", {"Assets", 0.0, 0.0, 0.0, 0.0, 0.0, 2.0, 2.0}, "-1", ""},
      {"layer_set_target_room", {1.0}, "12345", ""},
      {"layer_add_instance", {"Other", 100003.0}, "-1", ""},
      {"layer_get_all_elements", {"Other"}, "[]", ""},
      {"layer_reset_target_room", {}, "12345", ""},
  });
  EXPECT_EQ(assets, LayerNamed("Assets")->elementCount);
  EXPECT_EQ(ground, LayerNamed("Ground")->elementCount);
  EXPECT_EQ(freeSprites, g_LayerSystem.sprites.freeCount);
  EXPECT_EQ(freeMaps, g_LayerSystem.tilemaps.freeCount);
  // The refusals leave the counter alone: one more step would overflow a signed 32-bit number.
  EXPECT_EQ(INT32_MAX, Layer_ElementIdCounter());
  // The counter is global, so it is put back for the tests that follow. The checks above do not
  // return early, so this line is reached even when one of them fails.
  g_LayerSystem.elementIdCounter = saved;
}

}  // namespace
