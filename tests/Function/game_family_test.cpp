// The game family: its registration table, and its handlers called the way
// compiled code calls them, on a room of a tool-made game with real
// instances: activation through the pending lists (up to 10,000 instances),
// finding and copying instances, motion and path handlers, the grid handlers
// over instances and paths, room order questions and the geometry table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Code/Variable_GameLinks.h"
#include "Function/Function_Game.h"
#include "Javascript/Instance.h"
#include "Javascript/RefArray.h"
#include "Motion/Motion_Grid.h"
#include "Motion/Motion_Planning.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Option/Option_Main.h"
#include "Path/Path_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run_Pending.h"
#include "Run/Run_Room.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Sprite/Sprite_Table.h"
#include "Support/RoomChangeCode.h"
#include "Support/Support_Data_Structures.h"

namespace {

// Object indices that must match the object order in the fixture game. The tests below lean on
// their traits: oWall is solid, oActor and oChild are not, oChild descends from oActor, and oBare
// has no sprite. The first three have 8 x 8 boxes, so one placed at x covers pixels x to x + 7.
enum { oWall = 0, oActor = 1, oChild = 2, oBare = 3 };
// A path that exists in the fixture game. The planners overwrite its points, while numbers such as
// 7 and 9 stand for paths that do not exist.
constexpr int32_t kPath = 0;

// Wraps a number the way a script value is passed. A C++ bool given here arrives as the real 1 or
// 0, which the flag arguments below rely on.
RValue Num(double x) {
  RValue v;
  RValue_MakeReal(&v, x);
  return v;
}

// Fixture that loads a complete game and starts its run for each test, because the handlers work
// on global state: the function table, the running room and the pending lists. Tests place
// instances with Make, call handlers by name through Call or Real, and then read the instance
// fields or globals. Activation changes show in an instance's flags at once but reach the room's
// lists when UpdateActiveLists runs, so the tests call that themselves.
class GameFamilyTest : public ::testing::Test {
 public:  // the case tables of the tests below call the helpers
  void SetUp() override {
    // Global tables are emptied before anything registers, so nothing left by an earlier test in
    // the same process survives. The registration test depends on this: it expects the function
    // table to hold the game family alone.
    GameData_Free();
    Code_Variable_FreeAll();
    Function_Clear();
    Variable_BuiltIn_Init();
    Error_Reset();
    // Raised after Error_Reset rather than before, so that the reset cannot undo it. The loop over
    // fatal room changes repeats the same pair in the same order.
    g_Error.headless = true;
    // The services are registered ahead of the load, so whatever the loader asks of them is in
    // place by the time PreLoadGameData and LoadGameData run.
    Object_RegisterServices();
    Run_RegisterServices();
    Sprite_RegisterServices();
    Path_RegisterServices();
    RunState_Init();
    // A failed ASSERT here leaves SetUp and makes GoogleTest skip the test body, but TearDown
    // still runs. TearDown therefore has to cope with a game that was only partly set up.
    std::ifstream in(ZQ_GAME_FAMILY_FIXTURE, std::ios::binary);
    ASSERT_TRUE(in.good());
    // The bytes are kept in a member, not a local, so the pointer handed to the loader stays valid
    // for the whole test, including the GameData_Free in TearDown.
    image_.assign(std::istreambuf_iterator<char>(in), {});
    // Loader output is held back and shown only as the message of a failed load. The capture has
    // to end before the assertion below, which would otherwise leave SetUp with stdout still
    // redirected.
    testing::internal::CaptureStdout();
    // The second load stage runs only if the first succeeded, through the short circuit of &&.
    bool ok = PreLoadGameData(image_.data(), uint32_t(image_.size())) &&
              LoadGameData(image_.data(), uint32_t(image_.size()));
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << out;
    // Registration comes after the load, and the run starts last. Game_StartRun is what gives the
    // tests their g_RunRoom, which Make uses without checking it.
    Game_Register();
    Game_StartRun();
    ASSERT_NE(nullptr, g_RunRoom);
  }

  // Ends the run before the rooms, event lists, sprites and game data it uses are freed. One test
  // also calls this in the middle of its body to get a fresh game, so it must leave a state from
  // which SetUp can start again.
  void TearDown() override {
    MotionGrid_Shutdown();
    Game_EndRun();
    Room_FreeAll();
    Object_FreeEventLists();
    Sprite_FreeAll();
    GameData_Free();
    Code_ClearTable();
    Code_Variable_FreeAll();
    Function_Clear();
    Error_Reset();
  }

  // Calls a built-in as compiled code does; the result starts undefined.
  RValue Call(const char* name, CInstance* self, std::vector<RValue> args) {
    // An EXPECT is used because an ASSERT cannot stand in a function that returns a value. An
    // unknown name is therefore recorded as a failure with index still -1, and the call goes on.
    int32_t index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    // Handlers take an array of pointers to values, so this collects the addresses of the elements
    // of args. They stay valid because args does not grow after this point.
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    RValue result;
    RValue_MakeReal(&result, 0);  // a defined value before it is cleared
    RValue_Clear(&result);
    // The instance is passed both as self and as other, so a handler that looks at other sees the
    // caller.
    Function_CallBuiltin(self, self, &result, int(args.size()), index, pointers.data());
    // The argument values are freed here, so tests that pass a string or an array do not free it
    // themselves. The result is handed over to the caller instead.
    for (RValue& a : args) RValue_Free(&a);
    return result;
  }
  // For handlers that answer with a real. The kind check catches a handler that left its result
  // undefined or answered with a boolean; tests that expect either of those use Call directly.
  double Real(const char* name, CInstance* self, std::vector<RValue> args) {
    RValue r = Call(name, self, std::move(args));
    EXPECT_EQ(VALUE_REAL, RValue_Kind(&r)) << name;
    return r.val;
  }

  // Takes the object first, unlike the scripted instance_create, which takes x, y and then the
  // object.
  CInstance* Make(int32_t object, float x, float y) { return g_RunRoom->CreateInstance(object, x, y); }
  // Reads the flag, not list membership. An instance can be flagged while it still sits in the
  // active list, until UpdateActiveLists moves it.
  bool IsDeactivated(const CInstance* i) { return (i->instanceFlags & INSTANCE_DEACTIVATED) != 0; }

  std::vector<uint8_t> image_;
};

// ---- Registration ----------------------------------------------------------------------------------

TEST_F(GameFamilyTest, RegistersItsTableInOrderWithTheArgumentCounts) {
  // Order counts as much as content, because entry n is compared with function number n. A count
  // of -1 marks a varying number of arguments: instance_destroy is called below with none, one and
  // two, and game_end with none and one.
  const std::pair<const char*, int32_t> expected[] = {
      {"move_random", 2},
      {"place_free", 2},
      {"place_empty", 2},
      {"place_meeting", 3},
      {"place_snapped", 2},
      {"move_snap", 2},
      {"move_towards_point", 3},
      {"move_contact", 1},
      {"move_contact_solid", 2},
      {"move_contact_all", 2},
      {"move_outside_solid", 2},
      {"move_outside_all", 2},
      {"move_bounce", 1},
      {"move_bounce_solid", 1},
      {"move_bounce_all", 1},
      {"move_wrap", 3},
      {"motion_set", 2},
      {"motion_add", 2},
      {"distance_to_point", 2},
      {"distance_to_object", 1},
      {"path_start", 4},
      {"path_end", 0},
      {"mp_linear_step", 4},
      {"mp_linear_path", 5},
      {"mp_linear_step_object", 4},
      {"mp_linear_path_object", 5},
      {"mp_potential_settings", 4},
      {"mp_potential_step", 4},
      {"mp_potential_path", 6},
      {"mp_potential_step_object", 4},
      {"mp_potential_path_object", 6},
      {"mp_grid_create", 6},
      {"mp_grid_destroy", 1},
      {"mp_grid_clear_all", 1},
      {"mp_grid_clear_cell", 3},
      {"mp_grid_clear_rectangle", 5},
      {"mp_grid_add_cell", 3},
      {"mp_grid_get_cell", 3},
      {"mp_grid_add_rectangle", 5},
      {"mp_grid_add_instances", 3},
      {"mp_grid_path", 7},
      {"mp_grid_draw", 1},
      {"mp_grid_to_ds_grid", 2},
      {"collision_point", 5},
      {"collision_point_list", 7},
      {"collision_rectangle", 7},
      {"collision_rectangle_list", 9},
      {"collision_circle", 6},
      {"collision_circle_list", 8},
      {"collision_ellipse", 7},
      {"collision_ellipse_list", 9},
      {"collision_line", 7},
      {"collision_line_list", 9},
      {"instance_find", 2},
      {"instance_exists", 1},
      {"instance_number", 1},
      {"instance_position", 3},
      {"instance_position_list", 5},
      {"instance_nearest", 3},
      {"instance_furthest", 3},
      {"instance_place", 3},
      {"instance_place_list", 5},
      {"instance_create", 3},
      {"instance_create_depth", 4},
      {"instance_create_layer", 4},
      {"instance_copy", 1},
      {"instance_change", 2},
      {"instance_destroy", -1},
      {"position_empty", 2},
      {"position_meeting", 3},
      {"position_destroy", 2},
      {"position_change", 4},
      {"instance_id_get", 1},
      {"instance_deactivate_all", 1},
      {"instance_deactivate_object", 1},
      {"instance_deactivate_region", 6},
      {"instance_activate_all", 0},
      {"instance_activate_object", 1},
      {"instance_activate_region", 5},
      {"instance_deactivate_region_special", 8},
      {"room_goto", 1},
      {"room_goto_previous", 0},
      {"room_goto_next", 0},
      {"room_previous", 1},
      {"room_next", 1},
      {"room_restart", 0},
      {"game_end", -1},
      {"game_restart", 0},
      {"game_load", 1},
      {"game_save", 1},
      {"game_save_buffer", 1},
      {"game_load_buffer", 1},
      {"transition_define", 2},
      {"transition_exists", 1},
      {"sleep", 1},
      {"point_in_rectangle", 6},
      {"point_in_triangle", 8},
      {"point_in_circle", 5},
      {"rectangle_in_rectangle", 8},
      {"rectangle_in_triangle", 10},
      {"rectangle_in_circle", 7},
  };
  // Both counts are asserted before the loop so that it cannot read past the end of either table.
  // The second also shows that no other family has added functions.
  ASSERT_EQ(int32_t(std::size(expected)), Game_RegisteredCount());
  ASSERT_EQ(int32_t(std::size(expected)), Function_Count());
  for (int32_t n = 0; n < int32_t(std::size(expected)); ++n) {
    const char* name = nullptr;
    BuiltinHandler handler = nullptr;
    // Starts at -2 because -1 is a real table value; an entry that was not filled in cannot then
    // pass for one that takes varying arguments.
    int32_t count = -2;
    Function_GetEntry(n, &name, &handler, &count);
    EXPECT_STREQ(expected[n].first, name) << n;
    EXPECT_STREQ(expected[n].first, Game_RegisteredName(n)) << n;
    EXPECT_EQ(expected[n].second, count) << name;
  }
  EXPECT_EQ(nullptr, Game_RegisteredName(Game_RegisteredCount()));
}

// Passes one argument where two are needed, in an array that has just one pointer, so a handler
// that ran would read beyond it. The direction staying 0, although the argument given was a valid
// 90, shows that the call was refused before the handler did any work.
TEST_F(GameFamilyTest, AShortCallIsReportedAndReadsNothing) {
  CInstance* a = Make(oActor, 10, 10);
  g_Error.suppressed = true;
  int32_t index = -1;
  ASSERT_TRUE(Function_Find("motion_set", &index));
  RValue direction = Num(90);
  RValue* args[] = {&direction};
  RValue result;
  RValue_MakeReal(&result, 0);  // a defined value before it is cleared
  RValue_Clear(&result);
  Function_CallBuiltin(a, a, &result, 1, index, args);
  EXPECT_TRUE(g_Error.occurred);
  EXPECT_STREQ("motion_set: needs 2 arguments, 1 given", Error_LastMessage());
  EXPECT_EQ(0.0f, a->i_direction);
  EXPECT_EQ(VALUE_UNDEFINED, RValue_Kind(&result));
}

// ---- Activation -------------------------------------------------------------------------------------

TEST_F(GameFamilyTest, RegionsOverTenThousandInstances) {
  // A 100 x 100 lattice, 20 pixels apart, of 8 x 8 boxes.
  std::vector<CInstance*> all;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) all.push_back(Make(oActor, float(20 * x), float(20 * y)));
  ASSERT_EQ(10000, g_RunRoom->active.count);
  // Boxes meeting [0, 100] on both axes: 6 columns and 6 rows (x = 100 touches).
  Call("instance_deactivate_region", nullptr, {Num(0), Num(0), Num(100), Num(100), Num(1), Num(0)});
  // The flags are counted before the lists are applied: 6 columns times 6 rows gives 36 flagged
  // instances, while the active list still holds the full 10,000.
  int flipped = 0;
  for (CInstance* i : all) flipped += IsDeactivated(i) ? 1 : 0;
  EXPECT_EQ(36, flipped);
  EXPECT_EQ(10000, g_RunRoom->active.count);  // moved only when the lists are applied
  // Moves the flagged instances between the lists: 10,000 - 36 = 9,964 stay active and 36 become
  // inactive. The second region call then flags those 9,964 and empties the active list.
  UpdateActiveLists();
  EXPECT_EQ(9964, g_RunRoom->active.count);
  EXPECT_EQ(36, g_RunRoom->inactive.count);
  // Everything wholly outside [0, 100] goes as well, then the region comes back.
  Call("instance_deactivate_region", nullptr, {Num(0), Num(0), Num(100), Num(100), Num(0), Num(0)});
  UpdateActiveLists();
  EXPECT_EQ(0, g_RunRoom->active.count);
  // Activation takes five arguments, one fewer than deactivation, since it has no flag for leaving
  // out the caller. The same 36 instances return, and instance_activate_all brings back the other
  // 9,964.
  Call("instance_activate_region", nullptr, {Num(0), Num(0), Num(100), Num(100), Num(1)});
  UpdateActiveLists();
  EXPECT_EQ(36, g_RunRoom->active.count);
  Call("instance_activate_all", nullptr, {});
  UpdateActiveLists();
  EXPECT_EQ(10000, g_RunRoom->active.count);
  EXPECT_EQ(0, g_RunRoom->inactive.count);
}

TEST_F(GameFamilyTest, RegionEdgesAndPositionsWithoutASprite) {
  // The pairs sit one pixel either side of an edge. An oActor at x = -7 covers -7 to 0 and still
  // touches the region, while at -8 it covers -8 to -1 and misses it. An oBare has no extent, so
  // 100 is in and 101 is out.
  struct Case {
    int32_t object;
    float x, y;
    bool inside;  // of the region (0, 0, 100, 100), edges included
  } const cases[] = {
      {oActor, 100, 100, true}, {oActor, -7, 50, true},  {oActor, -8, 50, false}, {oActor, 50, 101, false},
      {oActor, 50, -7, true},   {oBare, 100, 0, true},   {oBare, 101, 0, false}, {oBare, 0, -1, false},
  };
  std::vector<CInstance*> made;
  for (const Case& c : cases) made.push_back(Make(c.object, c.x, c.y));
  // Deactivation tests the box; instances without a sprite have a point box.
  Call("instance_deactivate_region", nullptr, {Num(0), Num(0), Num(100), Num(100), Num(1), Num(0)});
  for (size_t n = 0; n < made.size(); ++n) EXPECT_EQ(cases[n].inside, IsDeactivated(made[n])) << n;
  UpdateActiveLists();
  // Deactivates everything, with no caller left out, so that what is active after the next call
  // comes from the region test alone.
  Call("instance_deactivate_all", nullptr, {Num(0)});
  UpdateActiveLists();
  // Activation tests the position of an instance without a sprite.
  Call("instance_activate_region", nullptr, {Num(0), Num(0), Num(100), Num(100), Num(1)});
  // Read without applying the lists, since activation clears the flag immediately. The expectation
  // is the reverse of the first loop: those inside are awake again and those outside still sleep.
  for (size_t n = 0; n < made.size(); ++n) EXPECT_EQ(!cases[n].inside, IsDeactivated(made[n])) << n;
}

TEST_F(GameFamilyTest, DeactivatingAllButTheCallerAndBackInOneStep) {
  CInstance* caller = Make(oActor, 0, 0);
  CInstance* a = Make(oChild, 50, 50);
  CInstance* b = Make(oWall, 90, 90);
  Call("instance_deactivate_all", caller, {Num(1)});
  EXPECT_FALSE(IsDeactivated(caller));
  EXPECT_TRUE(IsDeactivated(a));
  EXPECT_TRUE(IsDeactivated(b));
  // Already gone for the queries of this step, though still in the active list.
  EXPECT_EQ(0.0, Real("instance_exists", caller, {Num(a->i_id)}));
  EXPECT_EQ(0.0, Real("instance_exists", caller, {Num(oWall)}));
  EXPECT_EQ(1.0, Real("instance_exists", caller, {Num(oActor)}));  // the caller
  // Undoes the deactivation before it was ever applied. The two instances are then in the active
  // list with changes pending both ways, and the counts of 3 and 0 show that none is lost, doubled
  // or moved.
  Call("instance_activate_all", caller, {});
  UpdateActiveLists();
  EXPECT_EQ(3, g_RunRoom->active.count);
  EXPECT_EQ(0, g_RunRoom->inactive.count);
  for (CInstance* i : {caller, a, b}) EXPECT_FALSE(IsDeactivated(i));
}

TEST_F(GameFamilyTest, ActivatingObjectsByTargetAndAncestor) {
  CInstance* caller = Make(oBare, 0, 0);
  CInstance* actor = Make(oActor, 0, 0);
  CInstance* child = Make(oChild, 0, 0);
  CInstance* wall = Make(oWall, 0, 0);
  Call("instance_deactivate_object", caller, {Num(oActor)});  // with its child
  EXPECT_TRUE(IsDeactivated(actor));
  EXPECT_TRUE(IsDeactivated(child));
  EXPECT_FALSE(IsDeactivated(wall));
  UpdateActiveLists();
  // An instance id wakes that one instance and leaves its relatives asleep, whereas the object
  // index used next reaches the instances of oActor.
  Call("instance_activate_object", caller, {Num(child->i_id)});
  EXPECT_FALSE(IsDeactivated(child));
  EXPECT_TRUE(IsDeactivated(actor));
  Call("instance_activate_object", caller, {Num(oActor)});
  EXPECT_FALSE(IsDeactivated(actor));
  // Self is queued even when it was never deactivated.
  UpdateActiveLists();
  ASSERT_EQ(0, PendingActivationList.count);
  // The list was just asserted empty, so finding the caller in it afterwards can only come from
  // this call. The target -1 means self.
  Call("instance_activate_object", caller, {Num(-1)});
  EXPECT_TRUE(InstancePendingList_Contains(&PendingActivationList, caller));
  EXPECT_FALSE(IsDeactivated(caller));
}

TEST_F(GameFamilyTest, TheSpecialRegionForcesBeforeItExempts) {
  CInstance* far = Make(oWall, 500, 400);   // outside the region, forced and exempt
  CInstance* near = Make(oActor, 10, 10);   // inside, exempt by its object
  CInstance* child = Make(oChild, 20, 20);  // inside, exempt through its parent
  CInstance* other = Make(oWall, 30, 30);   // inside, not listed
  RValue exempt, forced;
  RValue_MakeArray(&exempt);
  RValue_MakeArray(&forced);
  // The exempt list mixes an object index with an instance id, and both forms must work. The far
  // wall goes into the forced list as well, which puts the two rules in conflict for it.
  for (double v : {double(oActor), double(far->i_id)}) {
    RValue n = Num(v);
    Array_Append(&exempt, &n);
  }
  RValue id = Num(far->i_id);
  Array_Append(&forced, &id);
  Call("instance_deactivate_region_special", nullptr,
       {Num(0), Num(0), Num(100), Num(100), Num(1), Num(0), exempt, forced});
  // The far wall is deactivated although it lies outside the region and is exempt, so forcing
  // wins. The actor and its child are spared through the one oActor entry, and the unlisted wall
  // falls to the plain region test.
  EXPECT_TRUE(IsDeactivated(far));
  EXPECT_FALSE(IsDeactivated(near));
  EXPECT_FALSE(IsDeactivated(child));
  EXPECT_TRUE(IsDeactivated(other));
  // Numbers in place of the arrays leave both lists out.
  Call("instance_activate_all", nullptr, {});
  Call("instance_deactivate_region_special", nullptr,
       {Num(0), Num(0), Num(100), Num(100), Num(1), Num(0), Num(oActor), Num(far->i_id)});
  // Without the lists the region alone decides: the far wall is outside and stays, while the actor
  // and child inside lose their exemption.
  EXPECT_FALSE(IsDeactivated(far));
  EXPECT_TRUE(IsDeactivated(near));
  EXPECT_TRUE(IsDeactivated(child));
}

// ---- Instances -----------------------------------------------------------------------------------------

TEST_F(GameFamilyTest, FindingSkipsInstancesThatAreNotLive) {
  CInstance* first = Make(oActor, 0, 0);
  CInstance* second = Make(oChild, 0, 0);
  // Sets the flag directly, so the instance keeps its place in the active list. Queries must skip
  // it by its flag, not by its absence.
  first->SetDeactivated(true);
  // The first instance is skipped without using up a number, so 0 names the second one and 1 is
  // already past the end. Past the end and negative both give -4.
  EXPECT_EQ(second->i_id, Real("instance_find", nullptr, {Num(oActor), Num(0)}));
  EXPECT_EQ(-4, Real("instance_find", nullptr, {Num(oActor), Num(1)}));
  EXPECT_EQ(-4, Real("instance_find", nullptr, {Num(oActor), Num(-1)}));
  // Special targets: -1 is self, -4 is nothing, and -3 is every live instance.
  EXPECT_EQ(second->i_id, Real("instance_find", second, {Num(-1), Num(0)}));
  EXPECT_EQ(-4, Real("instance_find", nullptr, {Num(-4), Num(0)}));
  EXPECT_EQ(1.0, Real("instance_exists", nullptr, {Num(-3)}));
  EXPECT_EQ(0.0, Real("instance_exists", nullptr, {Num(oWall)}));
  // instance_id_get counts every entry of the active list, live or not.
  EXPECT_EQ(first->i_id, Real("instance_id_get", nullptr, {Num(0)}));
  EXPECT_EQ(second->i_id, Real("instance_id_get", nullptr, {Num(1)}));
  EXPECT_EQ(-4, Real("instance_id_get", nullptr, {Num(2)}));
  EXPECT_EQ(-4, Real("instance_id_get", nullptr, {Num(-1)}));
}

// instance_find(object, n) walks on from where the last call stopped while
// nothing the walk reads has changed. Each change below comes after a call
// that left that position mid-list or past the end; every n must then read
// what a fresh walk from the first instance reads.
TEST_F(GameFamilyTest, FindingAfterAChangeReadsWhatAFreshWalkReads) {
  // The change is a plain function pointer, so its lambdas can capture nothing. They receive the
  // fixture and the instances as parameters instead, which is why the fixture's helpers are
  // public.
  struct Case {
    const char* change;
    int32_t primeTo;  // the last n asked before the change (5: just past the last)
    void (*apply)(GameFamilyTest* t, std::vector<CInstance*>& made);
  };
  // Five of the seven instances made below count as oActor, children included, so asking up to 3
  // stops inside the walk and asking up to 5 runs past its end. Index 5 of the vector is the wall
  // and index 6 is the oBare one.
  const Case cases[] = {
      {"deactivate an earlier one", 3, [](GameFamilyTest*, std::vector<CInstance*>& m) { m[1]->SetDeactivated(true); }},
      {"destroy an earlier one", 3,
       [](GameFamilyTest* t, std::vector<CInstance*>& m) { t->Call("instance_destroy", m[0], {}); }},
      {"raise the destroyed bit directly", 3,
       [](GameFamilyTest*, std::vector<CInstance*>& m) { m[2]->instanceFlags |= INSTANCE_DESTROYED; }},
      {"create one after the end", 5,
       [](GameFamilyTest* t, std::vector<CInstance*>&) { t->Make(oActor, 50, 50); }},
      {"change a wall into the object", 5,
       [](GameFamilyTest* t, std::vector<CInstance*>& m) { t->Call("instance_change", m[5], {Num(oActor), Num(0)}); }},
      {"deactivate a child object", 3,
       [](GameFamilyTest* t, std::vector<CInstance*>&) { t->Call("instance_deactivate_object", nullptr, {Num(oChild)}); }},
      {"give a bare object the object as parent", 5,
       [](GameFamilyTest*, std::vector<CInstance*>&) { Object_SetParent(oBare, oActor); }},
      {"apply the pending lists", 3,
       [](GameFamilyTest* t, std::vector<CInstance*>& m) {
         t->Call("instance_change", m[0], {Num(oBare), Num(0)});
         UpdateActiveLists();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // Each case needs an untouched game, since some destroy instances or alter an object's parent.
    // The pair runs by hand inside the test; GoogleTest's own SetUp came before the loop and its
    // TearDown follows it, so the calls stay balanced. The helpers return void, so a failed ASSERT
    // inside SetUp would not stop this loop.
    TearDown();
    SetUp();
    std::vector<CInstance*> made = {Make(oActor, 0, 0), Make(oActor, 1, 0), Make(oChild, 2, 0), Make(oActor, 3, 0),
                                    Make(oChild, 4, 0), Make(oWall, 5, 0),  Make(oBare, 6, 0)};
    // Asks for the numbers in ascending order so that the last call leaves the remembered position
    // at primeTo. The answers are ignored here.
    for (int32_t n = 0; n <= c.primeTo; ++n) Real("instance_find", nullptr, {Num(oActor), Num(n)});
    c.apply(this, made);
    // The reference answer, built with the iterator itself and without instance_find, so no
    // remembered position can influence it. Destroyed and deactivated instances are filtered by
    // the same two flags.
    std::vector<double> fresh;
    InstanceIterator it;
    for (InstanceIterator_Init(&it, oActor, nullptr, nullptr, false); CInstance* i = InstanceIterator_Current(&it);
         InstanceIterator_Next(&it))
      if ((i->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0) fresh.push_back(i->i_id);
    // The remembered position first, then on past the end, then from the start.
    std::vector<int32_t> order;
    // For example, deactivating one of five with primeTo 3 leaves four, so the order is 3, 4, 5,
    // 0, 1, 2. Number 3 is read straight from the remembered position, 4 and 5 must give -4, and
    // the rest force a step backwards.
    for (int32_t n = c.primeTo; n <= int32_t(fresh.size()) + 1; ++n) order.push_back(n);
    for (int32_t n = 0; n < c.primeTo; ++n) order.push_back(n);
    for (int32_t n : order) {
      const double expected = size_t(n) < fresh.size() ? fresh[size_t(n)] : -4;
      EXPECT_EQ(expected, Real("instance_find", nullptr, {Num(oActor), Num(n)})) << "n = " << n;
    }
  }
}

TEST_F(GameFamilyTest, CopyingWithoutEventsLeavesTheCreatedBitClear) {
  CInstance* source = Make(oActor, 12, 34);
  // Raised on the source by hand so that a copy that simply inherited the flags would be caught in
  // the pass without events.
  source->instanceFlags |= INSTANCE_CREATED;
  source->SetHSpeed(3);
  const int32_t next = Room_GetLastInstanceId() + 1;
  for (bool perform : {false, true}) {
    SCOPED_TRACE(perform);
    double id = Real("instance_copy", source, {Num(perform ? 1 : 0)});
    CInstance* copy = InstanceIdMap_Find(int32_t(id));
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(source, copy);
    // The bit on the copy follows the argument, not the source. Position, speed and object are
    // copied in both passes.
    EXPECT_EQ(perform, (copy->instanceFlags & INSTANCE_CREATED) != 0);
    EXPECT_EQ(12.0f, copy->i_x);
    EXPECT_EQ(34.0f, copy->i_y);
    EXPECT_EQ(3.0f, copy->i_hspeed);
    EXPECT_EQ(oActor, copy->i_objindex);
    // The source must still be found under its own id; a copy that kept the source's id would have
    // taken its place in the map.
    EXPECT_EQ(source, InstanceIdMap_Find(source->i_id));
  }
  // The two copies use the ids next and next + 1, which also shows that a copy takes exactly one
  // id.
  EXPECT_EQ(next + 1, Room_GetLastInstanceId());
  EXPECT_EQ(3, g_RunRoom->active.count);
}

TEST_F(GameFamilyTest, CreatingAtDepthOnLayersAndForMissingObjects) {
  const int32_t next = Room_GetLastInstanceId() + 1;
  EXPECT_EQ(next, Real("instance_create", nullptr, {Num(5), Num(6), Num(oActor)}));
  CInstance* made = InstanceIdMap_Find(next);
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(5.0f, made->i_x);
  EXPECT_EQ(6.0f, made->i_y);
  EXPECT_NE(0u, made->instanceFlags & INSTANCE_CREATED);
  EXPECT_EQ(next + 1, Real("instance_create_depth", nullptr, {Num(0), Num(0), Num(-40), Num(oWall)}));
  EXPECT_EQ(-40.0f, InstanceIdMap_Find(next + 1)->i_depth);
  // The direct form takes the object first and returns the new id, here next + 2. Together with
  // the two scripted calls, three consecutive ids are now used.
  EXPECT_EQ(next + 1, Builtin_InstanceCreate(oBare, 1, 2) - 1);

  testing::internal::CaptureStdout();
  // A missing object answers -1, while a missing layer further down answers -4; the two failures
  // stay distinguishable.
  EXPECT_EQ(-1.0, Real("instance_create", nullptr, {Num(0), Num(0), Num(99)}));
  EXPECT_EQ(-1.0, Real("instance_create_depth", nullptr, {Num(0), Num(0), Num(0), Num(-7)}));
  EXPECT_EQ(-1, Builtin_InstanceCreate(99, 0, 0));
  // A first-generation room has no layers: neither an id nor a name finds one.
  EXPECT_EQ(-4.0, Real("instance_create_layer", nullptr, {Num(0), Num(0), Num(3), Num(oActor)}));
  // The lookup by layer name raises an error that is read back through Error_LastMessage, whereas
  // the lookup by number just prints a line.
  g_Error.suppressed = true;
  RValue name;
  RValue_InitString(&name, "Nowhere");
  EXPECT_EQ(-4.0, Real("instance_create_layer", nullptr, {Num(0), Num(0), name, Num(oActor)}));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Creating instance for non-existing object: 99")) << out;
  EXPECT_NE(std::string::npos, out.find("Creating instance for non-existing object: -7")) << out;
  EXPECT_NE(std::string::npos, out.find("Specified layer does not exist")) << out;
  EXPECT_STREQ("instance_create_layer :: specified layer \"Nowhere\" does not exist", Error_LastMessage());
  // The last id is still that of the third successful creation, so the failed calls used up none.
  EXPECT_EQ(next + 2, Room_GetLastInstanceId());
}

TEST_F(GameFamilyTest, DestroyingByTargetOnceWithOrWithoutTheDestroyEvent) {
  CInstance* a = Make(oActor, 0, 0);
  CInstance* child = Make(oChild, 0, 0);
  CInstance* wall = Make(oWall, 30, 30);
  CInstance* bare = Make(oBare, 0, 0);
  // The counter is global, so the test compares against its starting value instead of assuming
  // zero.
  const int32_t counted = DestroyedInstanceCount;
  auto gone = [](const CInstance* i) { return (i->instanceFlags & INSTANCE_DESTROYED) != 0; };

  // No argument is self; an object reaches its descendants; a second
  // argument of false leaves the Destroy event out but still marks it.
  Call("instance_destroy", bare, {});
  EXPECT_TRUE(gone(bare));
  Call("instance_destroy", nullptr, {Num(oActor), Num(0)});
  EXPECT_TRUE(gone(a));
  EXPECT_TRUE(gone(child));
  EXPECT_FALSE(gone(wall));
  EXPECT_EQ(0.0, Real("instance_exists", nullptr, {Num(oActor)}));
  // Destroyed ones are not destroyed again, whatever the target.
  Call("instance_destroy", nullptr, {Num(a->i_id)});
  // Targets everything, yet three of the four instances are already gone. Only the wall is added,
  // which brings the total to 4.
  Call("instance_destroy", nullptr, {Num(-3), Num(1)});
  EXPECT_TRUE(gone(wall));
  EXPECT_EQ(counted + 4, DestroyedInstanceCount);
  // An instance that is already destroyed and a null pointer are both ignored, so the count must
  // not move.
  Instance_DestroyOne(wall, true);
  Instance_DestroyOne(nullptr, true);
  EXPECT_EQ(counted + 4, DestroyedInstanceCount);

  // The direct form converts its values: none is self, then target and flag.
  CInstance* b = Make(oActor, 0, 0);
  CInstance* c = Make(oWall, 0, 0);
  // With a count of 0 the argument pointer may be null, and self is destroyed. The next call aims
  // at oWall and adds one, because the older wall is already marked; that makes 6.
  Builtin_InstanceDestroy(b, nullptr, 0, nullptr);
  RValue target = Num(oWall), perform = Num(0);
  RValue* args[] = {&target, &perform};
  Builtin_InstanceDestroy(nullptr, nullptr, 2, args);
  EXPECT_TRUE(gone(b));
  EXPECT_TRUE(gone(c));
  EXPECT_EQ(counted + 6, DestroyedInstanceCount);
}

TEST_F(GameFamilyTest, ChangingAndDestroyingByPosition) {
  CInstance* a = Make(oActor, 0, 0);     // box [0, 7]
  CInstance* far = Make(oActor, 50, 50);
  Call("instance_change", a, {Num(oWall), Num(0)});
  EXPECT_EQ(oWall, a->i_objindex);
  Builtin_InstanceChange(a, oActor, true);
  EXPECT_EQ(oActor, a->i_objindex);
  testing::internal::CaptureStdout();
  // An object that does not exist is reported and the instance keeps its object. The position form
  // behaves the same for the instance under the point.
  Call("instance_change", a, {Num(42), Num(1)});
  Call("position_change", nullptr, {Num(3), Num(3), Num(43), Num(1)});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Asking to change into non-existing object: 42")) << out;
  EXPECT_NE(std::string::npos, out.find("Asking to change into non-existing object: 43")) << out;
  EXPECT_EQ(oActor, a->i_objindex);

  // The point (3, 3) lies in the first box, [0, 7], and not in the one at 50, so just one of the
  // two actors changes. The destroy at (52, 52) is the mirror case.
  Call("position_change", nullptr, {Num(3), Num(3), Num(oChild), Num(0)});
  EXPECT_EQ(oChild, a->i_objindex);
  EXPECT_EQ(oActor, far->i_objindex);
  Call("position_destroy", nullptr, {Num(52), Num(52)});
  EXPECT_NE(0u, far->instanceFlags & INSTANCE_DESTROYED);
  EXPECT_EQ(0u, a->instanceFlags & INSTANCE_DESTROYED);
}

// A with over a structure, or a structure's method, makes a plain script
// object self: the family's handlers see no instance there. The object sits
// in a block of an instance's size whose tail looks like a live instance, so
// a handler that took it for one would change the tail.
TEST_F(GameFamilyTest, AStructureAsSelfIsNoInstance) {
  // Aligned and sized as a CInstance so that a handler that wrongly reads or writes instance
  // fields stays inside the block, where the change can be detected.
  alignas(CInstance) unsigned char block[sizeof(CInstance)];
  memset(block, 0, sizeof block);
  // Builds just the base object at the front of the block. The bytes behind it stay zero, which
  // reads as an instance with no destroyed or deactivated flag.
  auto* plain = new (block) ZQObjectBase(0, VALUE_UNSET);
  auto* self = reinterpret_cast<CInstance*>(block);
  // A copy of the bytes behind the base object, taken before the calls and compared after them.
  std::vector<unsigned char> tail(block + sizeof(ZQObjectBase), block + sizeof block);
  const int32_t destroyed = DestroyedInstanceCount;
  const char* calls[] = {"instance_destroy", "instance_copy", "motion_set", "move_wrap", "place_free",
                         "instance_exists", "instance_number", "instance_deactivate_object"};
  for (const char* name : calls) {
    SCOPED_TRACE(name);
    // Chooses arguments that suit each name; those not listed get -1, the target that would
    // normally mean self.
    RValue r = name == std::string("instance_exists") ? Call(name, self, {Num(-1)})
               : name == std::string("motion_set")    ? Call(name, self, {Num(90), Num(4)})
               : name == std::string("move_wrap")     ? Call(name, self, {Num(1), Num(1), Num(0)})
               : name == std::string("place_free")    ? Call(name, self, {Num(0), Num(0)})
               : name == std::string("instance_copy") ? Call(name, self, {Num(0)})
               : Call(name, self, {Num(-1)});
    if (name == std::string("instance_exists")) {
      EXPECT_EQ(0.0, r.val);
    }
    RValue_Free(&r);
  }
  EXPECT_EQ(destroyed, DestroyedInstanceCount);
  EXPECT_EQ(tail, std::vector<unsigned char>(block + sizeof(ZQObjectBase), block + sizeof block));
  // Placement new needs an explicit destructor call. The storage itself is the local array and is
  // not freed.
  plain->~ZQObjectBase();
}

TEST_F(GameFamilyTest, SettingTheSpriteThroughTheUnnamedHandler) {
  CInstance* a = Make(oBare, 0, 0);
  RValue result;
  RValue_MakeReal(&result, 0);  // a defined value before it is cleared
  RValue_Clear(&result);
  RValue sprite = Num(0);
  // This handler is called directly because it has no entry in the registration table. It takes
  // its result by reference and its arguments as an array of values, not of pointers. The value 0
  // is the sprite index.
  Builtin_SetSprite(result, a, a, 1, &sprite);
  EXPECT_EQ(0, a->i_spriteindex);
  testing::internal::CaptureStdout();
  RValue missing = Num(12);
  Builtin_SetSprite(result, a, a, 1, &missing);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Setting instance to non-existing sprite: 12")) << out;
  EXPECT_EQ(0, a->i_spriteindex);
  EXPECT_EQ(VALUE_UNDEFINED, RValue_Kind(&result));
}

// ---- Motion and paths -------------------------------------------------------------------------------------

TEST_F(GameFamilyTest, MotionAndDistanceHandlers) {
  CInstance* a = Make(oActor, 0, 0);  // box [0, 7] x [0, 7]
  Make(oWall, 20, 0);                // box [20, 27]: 13 to the right
  EXPECT_EQ(0.0, Real("distance_to_point", a, {Num(3), Num(7)}));
  // Measured from the edge of the box, not from the position: from (7, 7) to (10, 11) is 3 across
  // and 4 down, so 5. A point inside the box gives 0.
  EXPECT_EQ(5.0, Real("distance_to_point", a, {Num(10), Num(11)}));
  EXPECT_EQ(13.0, Real("distance_to_object", a, {Num(oWall)}));
  // With every instance as the target the caller itself does not count, or the answer would be 0.
  // Targets that leave nothing to measure give 1000000.
  EXPECT_EQ(13.0, Real("distance_to_object", a, {Num(-3)}));
  EXPECT_EQ(1000000.0, Real("distance_to_object", a, {Num(-4)}));
  EXPECT_EQ(1000000.0, Real("distance_to_object", a, {Num(-1)}));

  Call("motion_set", a, {Num(90), Num(4)});
  EXPECT_EQ(90.0f, a->i_direction);
  // The y axis points down, so direction 90, upwards, gives a negative vertical speed. Adding 4 in
  // direction 0 then changes the horizontal part alone.
  EXPECT_EQ(-4.0f, a->i_vspeed);
  Call("motion_add", a, {Num(0), Num(4)});
  EXPECT_EQ(4.0f, a->i_hspeed);
  EXPECT_EQ(-4.0f, a->i_vspeed);

  // The room is 640 x 480. Without a margin, -1 becomes -1 + 640 = 639. With a margin of 10 an
  // instance must pass it before wrapping, so -5 stays, and -11 moves by the width plus both
  // margins: -11 + 660 = 649.
  struct Wrap {
    float x, y;
    bool h, v;
    float margin, wantX, wantY;
  } const wraps[] = {
      {-1, 5, true, false, 0, 639, 5},  {641, 5, true, false, 0, 1, 5},  {-1, -1, false, true, 0, -1, 479},
      {-5, 5, true, false, 10, -5, 5},  {-11, 5, true, false, 10, 649, 5}, {320, 481, true, true, 0, 320, 1},
  };
  for (const Wrap& w : wraps) {
    a->SetPosition(w.x, w.y);
    Call("move_wrap", a, {Num(w.h), Num(w.v), Num(w.margin)});
    EXPECT_EQ(w.wantX, a->i_x) << w.x << "," << w.y;
    EXPECT_EQ(w.wantY, a->i_y) << w.x << "," << w.y;
  }

  a->SetPosition(32, 5);
  // A spacing of 0 leaves that axis unchecked. With 16 on both axes, x = 32 fits but y = 5 does
  // not.
  EXPECT_EQ(1.0, Real("place_snapped", a, {Num(16), Num(0)}));
  EXPECT_EQ(0.0, Real("place_snapped", a, {Num(16), Num(16)}));
  a->SetPosition(33, 5);
  EXPECT_EQ(0.0, Real("place_snapped", a, {Num(16), Num(-1)}));
}

TEST_F(GameFamilyTest, PathStartAndEnd) {
  CInstance* a = Make(oActor, 50, 60);
  ASSERT_EQ(nullptr, a->path);
  // Ending a path on an instance that has none still creates its path record, with index -1 for no
  // path. Code that finds a non-null path must therefore check the index too.
  Call("path_end", a, {});
  ASSERT_NE(nullptr, a->path);
  EXPECT_EQ(-1, a->path->pathIndex);
  Call("path_start", a, {Num(kPath), Num(2), Num(0), Num(0)});
  EXPECT_EQ(kPath, a->path->pathIndex);
  EXPECT_EQ(2.0f, a->path->speed);
  EXPECT_EQ(1.0f, a->path->scale);
  Call("path_end", a, {});
  EXPECT_EQ(-1, a->path->pathIndex);
}

// ---- Motion planning ---------------------------------------------------------------------------------------

TEST_F(GameFamilyTest, GridsOverInstancesPathsAndDataStructureGrids) {
  // Origin (0, 0), 4 columns, 3 rows, cells of 8 x 8. The first grid gets number 0 because
  // TearDown shuts the grids down between tests.
  double g = Real("mp_grid_create", nullptr, {Num(0), Num(0), Num(4), Num(3), Num(8), Num(8)});
  ASSERT_EQ(0.0, g);
  Make(oWall, 8, 0);   // column 1, row 0
  Make(oWall, 8, 8);   // column 1, row 1
  Make(oActor, 24, 16);
  Call("mp_grid_add_instances", nullptr, {Num(g), Num(oWall), Num(0)});
  EXPECT_EQ(-1.0, Real("mp_grid_get_cell", nullptr, {Num(g), Num(1), Num(0)}));
  EXPECT_EQ(-1.0, Real("mp_grid_get_cell", nullptr, {Num(g), Num(1), Num(1)}));
  EXPECT_EQ(0.0, Real("mp_grid_get_cell", nullptr, {Num(g), Num(1), Num(2)}));
  // The actor stands in column 3, row 2, but the target was oWall, so its cell stays free.
  EXPECT_EQ(0.0, Real("mp_grid_get_cell", nullptr, {Num(g), Num(3), Num(2)}));

  // The walls close column 1 in rows 0 and 1, and the last argument forbids diagonals. The way
  // from cell (0, 0) to cell (3, 0) must go down to row 2, across and up again, giving eight
  // points at cell centres.
  EXPECT_EQ(1.0, Real("mp_grid_path", nullptr, {Num(g), Num(kPath), Num(4), Num(4), Num(28), Num(4), Num(0)}));
  const CPath* path = Path_Get(kPath);
  std::vector<std::pair<float, float>> points;
  for (int32_t i = 0; i < path->GetCount(); ++i) points.emplace_back(path->GetPoint(i).x, path->GetPoint(i).y);
  EXPECT_EQ((std::vector<std::pair<float, float>>{{4, 4}, {4, 12}, {4, 20}, {12, 20}, {20, 20}, {20, 12}, {20, 4}, {28, 4}}),
            points);

  // A path that does not exist: reported, the result left alone.
  testing::internal::CaptureStdout();
  RValue r = Call("mp_grid_path", nullptr, {Num(g), Num(7), Num(4), Num(4), Num(28), Num(4), Num(0)});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(VALUE_UNDEFINED, RValue_Kind(&r));
  EXPECT_NE(std::string::npos, out.find("Trying to assign to a non-existing path.")) << out;

  int32_t narrow = DSGrid_Create(3, 3);
  int32_t same = DSGrid_Create(4, 3);
  int32_t count = 0;
  RValue five = Num(5);
  // A marker in cell (1, 0), which is blocked in the motion grid. Had the refused copy written
  // anything there, the 5 would be replaced by -1.
  DSGrid_GetPool(&count)[narrow]->ApplyAt(1, 0, &five, DS_GRID_SET);
  testing::internal::CaptureStdout();
  Call("mp_grid_to_ds_grid", nullptr, {Num(g), Num(narrow)});
  // No grid has the number g + 1, so the source is invalid here, while the call before it fails on
  // the size: 3 x 3 against 4 x 3.
  Call("mp_grid_to_ds_grid", nullptr, {Num(g + 1), Num(same)});
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Error, grid sizes do not match (mp_grid_to_ds_grid) ")) << out;
  EXPECT_NE(std::string::npos, out.find("Invalid source or destination grid")) << out;
  EXPECT_EQ(5.0, DSGrid_GetPool(&count)[narrow]->Cell(1, 0)->val);  // nothing copied
  Call("mp_grid_to_ds_grid", nullptr, {Num(g), Num(same)});
  CDS_Grid* ds = DSGrid_GetPool(&count)[same];
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(MotionGrid_GetCell(int32_t(g), x, y), ds->Cell(x, y)->val) << x << y;
  DSGrid_Destroy(narrow);
  DSGrid_Destroy(same);

  Call("mp_grid_destroy", nullptr, {Num(g)});
  // A grid that no longer exists answers -1, the same value as a blocked cell, so the answer alone
  // cannot tell the two apart.
  EXPECT_EQ(-1.0, Real("mp_grid_get_cell", nullptr, {Num(g), Num(0), Num(0)}));
}

// The three numeric settings have a lower limit of 1 and larger values pass through unchanged; the
// last argument is a plain flag. The settings are global and apply to later planner calls.
TEST_F(GameFamilyTest, PotentialSettingsAreRaisedToOne) {
  Call("mp_potential_settings", nullptr, {Num(0), Num(0), Num(0), Num(0)});
  EXPECT_EQ(1.0f, g_PotentialSettings.maxRotation);
  EXPECT_EQ(1.0f, g_PotentialSettings.rotationStep);
  EXPECT_EQ(1.0f, g_PotentialSettings.ahead);
  EXPECT_FALSE(g_PotentialSettings.onSpot);
  Call("mp_potential_settings", nullptr, {Num(30), Num(10), Num(3), Num(1)});
  EXPECT_EQ(30.0f, g_PotentialSettings.maxRotation);
  EXPECT_EQ(10.0f, g_PotentialSettings.rotationStep);
  EXPECT_EQ(3.0f, g_PotentialSettings.ahead);
  EXPECT_TRUE(g_PotentialSettings.onSpot);
}

// ---- Collision queries and placement ------------------------------------------------------------------

TEST_F(GameFamilyTest, CollisionQueriesAnswerForTheirTargets) {
  CInstance* a = Make(oActor, 0, 0);   // box [0, 7] x [0, 7]
  CInstance* w = Make(oWall, 20, 0);   // [20, 27]
  CInstance* c = Make(oChild, 40, 0);  // [40, 47], a child of oActor
  // Ids are held as doubles because the handlers return them as reals and the tables below store
  // their arguments as doubles.
  const double A = a->i_id, W = w->i_id, C = c->i_id;
  // Layout on row 0: the actor covers 0 to 7, the wall 20 to 27, the child 40 to 47. For instance,
  // a circle at x = 30 with radius 5 reaches 25 and meets the wall, while one at 35 with radius 4
  // spans 31 to 39 and falls in the gap. Moving the actor to x = 34 covers 34 to 41, which touches
  // the child but nothing solid.
  struct Case {
    const char* name;
    CInstance* self;
    std::vector<double> args;
    double want;
  } const cases[] = {
      {"collision_point", nullptr, {22, 3, oWall, 0, 0}, W},
      {"collision_point", nullptr, {22, 3, oActor, 0, 0}, -4},
      {"collision_point", nullptr, {42, 3, oActor, 1, 0}, C},  // a descendant
      {"collision_point", nullptr, {22, 3, -4, 0, 0}, -4},
      {"collision_point", a, {3, 3, -3, 0, 1}, -4},  // not me
      {"collision_point", a, {3, 3, -3, 0, 0}, A},
      {"collision_rectangle", nullptr, {0, 0, 25, 5, oWall, 0, 0}, W},
      {"collision_rectangle", nullptr, {28, 0, 39, 7, -3, 0, 0}, -4},
      {"collision_circle", nullptr, {30, 3, 5, oWall, 0, 0}, W},
      {"collision_circle", nullptr, {35, 3, 4, -3, 0, 0}, -4},
      {"collision_ellipse", nullptr, {26, -10, 34, 20, oWall, 0, 0}, W},
      // Corners at the ends of the integer range: the ellipse covers the wall.
      {"collision_ellipse", nullptr, {-2147483648.0, -2147483648.0, 2147483647.0, 2147483647.0, oWall, 0, 0}, W},
      {"collision_line", nullptr, {10, 3, 30, 3, -3, 0, 0}, W},
      {"collision_line", nullptr, {0, 20, 50, 20, -3, 0, 0}, -4},
      {"instance_position", nullptr, {42, 3, oActor}, C},
      {"instance_position", nullptr, {30, 3, -3}, -4},
      {"instance_position", a, {3, 3, -1}, -4},  // no translation: -1 names nothing
      {"instance_place", a, {15, 0, oWall}, W},
      {"instance_place", a, {0, 20, oWall}, -4},
      {"instance_place", a, {0, 0, -1}, -4},
      {"place_meeting", a, {15, 0, oWall}, 1},
      {"place_meeting", a, {0, 0, oWall}, 0},
      {"place_meeting", a, {15, 0, -4}, 0},
      {"place_meeting", a, {15, 0, W}, 1},
      {"place_free", a, {15, 0}, 0},
      {"place_free", a, {34, 0}, 1},  // the child is not solid
      {"place_empty", a, {34, 0}, 0},
      {"place_empty", a, {34, 0, -3}, 0},
      {"place_empty", a, {34, 0, oWall}, 1},
      {"position_empty", nullptr, {3, 3}, 0},
      {"position_empty", nullptr, {100, 100}, 1},
      {"instance_number", nullptr, {oActor}, 2},
      {"instance_number", nullptr, {-3}, 3},
      {"instance_number", a, {-1}, 1},
      {"instance_number", nullptr, {-1}, 0},
      {"instance_number", nullptr, {W}, 1},
      {"instance_number", nullptr, {oBare}, 0},
      {"instance_nearest", nullptr, {18, 0, oActor}, A},
      {"instance_nearest", a, {0, 0, oActor}, A},  // the caller is not left out
      {"instance_nearest", nullptr, {0, 0, A}, -4},
      {"instance_furthest", nullptr, {0, 0, -3}, C},
  };
  for (const Case& k : cases) {
    std::vector<RValue> args;
    for (double v : k.args) args.push_back(Num(v));
    EXPECT_EQ(k.want, Real(k.name, k.self, args)) << k.name << " case " << (&k - cases);
  }
  // Placement tests put the caller back where it was.
  EXPECT_EQ(0.0f, a->i_x);
  // The queries that try another position move the caller only for the test, so both coordinates
  // must be back at 0.
  EXPECT_EQ(0.0f, a->i_y);
}

TEST_F(GameFamilyTest, PositionMeetingIsABooleanAtTheWholePixel) {
  CInstance* a = Make(oActor, 10, 3);  // box [10, 17] x [3, 10]
  Make(oWall, 40, 40);
  // Coordinates are cut to the whole pixel, not rounded: 10.7 becomes 10 and hits, 9.9 becomes 9
  // and misses the box that starts at 10. An oChild target does not match its parent's instance.
  // Unlike instance_position, this handler does accept -1 as self.
  struct Case {
    CInstance* self;
    std::vector<double> args;
    bool want;
  } const cases[] = {
      {nullptr, {10.7, 3.2, oActor}, true}, {nullptr, {9.9, 3.2, oActor}, false},  // 9.9 is pixel 9
      {nullptr, {12, 5, oChild}, false},    {nullptr, {12, 5, oBare}, false},
      {a, {12, 5, -1}, true},               {nullptr, {12, 5, -1}, false},
      {nullptr, {41, 41, -3}, true},        {nullptr, {12, 5, -4}, false},
  };
  for (const Case& k : cases) {
    std::vector<RValue> args;
    for (double v : k.args) args.push_back(Num(v));
    // Uses Call instead of Real because the answer is a boolean value, and its kind is part of
    // what is checked.
    RValue r = Call("position_meeting", k.self, args);
    EXPECT_EQ(VALUE_BOOL, RValue_Kind(&r)) << (&k - cases);
    EXPECT_EQ(k.want, r.val != 0) << "case " << (&k - cases);
  }
  EXPECT_TRUE(Builtin_PositionMeeting(nullptr, nullptr, oActor, 10.7f, 3.2f));
  EXPECT_FALSE(Builtin_PlaceFree(nullptr, 0, 0));
}

TEST_F(GameFamilyTest, ListFormsAppendIdsInTheOrderAskedFor) {
  CInstance* a = Make(oActor, 0, 0);
  CInstance* w = Make(oWall, 20, 0);
  CInstance* c = Make(oChild, 40, 0);
  const int32_t list = DS_NewList();
  int32_t count = 0;
  // Reads the list and empties it, so each case of the table starts with no entries. It looks the
  // list up in the pool on each use and does not keep a pointer across handler calls.
  auto ids = [&]() {
    std::vector<double> out;
    CDS_List* l = DSList_GetPool(&count)[list];
    for (int32_t n = 0; n < l->Size(); ++n) out.push_back(l->GetEntry(n)->val);
    l->Clear();
    return out;
  };
  const double A = a->i_id, W = w->i_id, C = c->i_id;
  struct Case {
    const char* name;
    std::vector<double> args;  // the list and ordered flag follow
    bool ordered;
    std::vector<double> want;
  } const cases[] = {
      // Nearest to the rectangle's middle (25, 3.5): the wall, the child, the actor.
      {"collision_rectangle_list", {0, 0, 50, 7, -3, 0, 0}, true, {W, C, A}},
      // From the line's start.
      {"collision_line_list", {47, 3, 0, 3, -3, 0, 0}, true, {C, W, A}},
      {"collision_point_list", {3, 3, oActor, 0, 0}, false, {A}},
      {"collision_circle_list", {44, 3, 40, oActor, 0, 0}, true, {C, A}},
      {"collision_ellipse_list", {-10, -10, 100, 100, oWall, 0, 0}, false, {W}},
      {"instance_position_list", {42, 3, -3}, false, {C}},
      {"instance_place_list", {15, 0, -3}, false, {W}},
  };
  for (const Case& k : cases) {
    std::vector<RValue> args;
    for (double v : k.args) args.push_back(Num(v));
    // The last two arguments are the same for the list functions used here: the list to fill and
    // whether to sort by distance. Unsorted cases expect at most one id, so they do not depend on
    // an order.
    args.push_back(Num(list));
    args.push_back(Num(k.ordered ? 1 : 0));
    // Placement needs an instance whose box can be tried elsewhere; the other list functions run
    // without a self.
    CInstance* self = std::string(k.name) == "instance_place_list" ? a : nullptr;
    // The handler returns how many ids it added, while the ids themselves go into the list.
    EXPECT_EQ(double(k.want.size()), Real(k.name, self, args)) << k.name;
    EXPECT_EQ(k.want, ids()) << k.name;
  }
  // A second call appends again; nothing is cleared.
  for (int twice = 0; twice < 2; ++twice)
    Call("collision_point_list", nullptr, {Num(3), Num(3), Num(-3), Num(0), Num(0), Num(list), Num(1)});
  EXPECT_EQ((std::vector<double>{A, A}), ids());
  // A list that does not exist: reported, the result left alone.
  DS_DestroyListAt(list);
  testing::internal::CaptureStdout();
  RValue r = Call("collision_point_list", nullptr, {Num(3), Num(3), Num(-3), Num(0), Num(0), Num(list), Num(1)});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(VALUE_UNDEFINED, RValue_Kind(&r));
  EXPECT_NE(std::string::npos, out.find("Data structure with index does not exist.")) << out;
}

// ---- Moves by rule and the local planners -------------------------------------------------------------------

TEST_F(GameFamilyTest, MovesToContactOutsideAndBack) {
  CInstance* a = Make(oActor, 0, 0);  // box [0, 7]
  Make(oWall, 20, 0);                 // [20, 27]
  Call("move_contact_solid", a, {Num(0), Num(100)});
  EXPECT_EQ(12.0f, a->i_x);  // box [12, 19]: one more step meets the wall
  Call("move_contact_all", a, {Num(0), Num(5)});
  EXPECT_EQ(12.0f, a->i_x);
  // From inside the wall, move_contact moves out of it, here upwards.
  a->SetPosition(22, 0);
  // The box must leave the wall's top row 0, so y goes from 0 to -8, where it covers -8 to -1.
  Call("move_contact", a, {Num(90)});
  EXPECT_EQ(22.0f, a->i_x);
  EXPECT_EQ(-8.0f, a->i_y);
  a->SetPosition(22, 0);
  // Moving left from 22, the first free position is 12, where the box ends at 19, one pixel before
  // the wall.
  Call("move_outside_solid", a, {Num(180), Num(100)});
  EXPECT_EQ(12.0f, a->i_x);
  a->SetPosition(22, 0);
  Call("move_outside_all", a, {Num(0), Num(3)});  // at most 3 steps: still inside
  EXPECT_EQ(25.0f, a->i_x);

  a->SetPosition(12, 0);
  a->SetHSpeed(4);
  // At x = 12 with speed 4 the next position, 16, would cover 16 to 23 and meet the wall, so the
  // horizontal speed is reversed.
  Call("move_bounce_solid", a, {Num(0)});
  EXPECT_EQ(-4.0f, a->i_hspeed);
  Call("move_bounce", a, {Num(0)});  // the same handler: free ahead now, nothing changes
  EXPECT_EQ(-4.0f, a->i_hspeed);

  a->SetPosition(13.4f, 18.6f);
  // Snaps to the nearest multiple, not downwards: 13.4 / 8 is about 1.7, so x becomes 16. A
  // spacing of 0 leaves y alone.
  Call("move_snap", a, {Num(8), Num(0)});
  EXPECT_EQ(16.0f, a->i_x);
  EXPECT_EQ(18.6f, a->i_y);
  Call("move_towards_point", a, {Num(16), Num(0), Num(3)});
  // The target is straight above the instance, at the same x, hence direction 90.
  EXPECT_FLOAT_EQ(90.0f, a->i_direction);
  EXPECT_FLOAT_EQ(3.0f, a->i_speed);
}

TEST_F(GameFamilyTest, MoveRandomStaysOnTheGridAndOnlyWhereFree) {
  CInstance* a = Make(oActor, 0, 0);
  // Random results are tested by rules that must hold for each draw: multiples of 32, and a box
  // that does not pass the right or bottom room edge.
  for (int n = 0; n < 50; ++n) {
    Call("move_random", a, {Num(32), Num(32)});
    EXPECT_EQ(0.0f, std::fmod(a->i_x, 32.0f)) << a->i_x;
    EXPECT_EQ(0.0f, std::fmod(a->i_y, 32.0f)) << a->i_y;
    EXPECT_LE(a->i_x + 7, 640.0f);
    EXPECT_LE(a->i_y + 7, 480.0f);
  }
  // A solid wall over the whole room: nowhere is free, the instance stays.
  CInstance* wall = Make(oWall, 0, 0);
  // Scales the 8 x 8 box to 640 x 480, the size of the room, so no free position remains to be
  // drawn.
  wall->SetImageXScale(80);
  wall->SetImageYScale(60);
  a->SetPosition(5, 6);
  Call("move_random", a, {Num(0), Num(0)});
  EXPECT_EQ(5.0f, a->i_x);
  EXPECT_EQ(6.0f, a->i_y);
}

TEST_F(GameFamilyTest, LinearAndPotentialStepsAndPaths) {
  CInstance* a = Make(oActor, 0, 0);
  Make(oWall, 20, 0);    // solid
  Make(oChild, 0, 20);   // not solid
  // Gives the start, the arguments, the answer and the end position. An answer of 1 does not imply
  // a move: with a goal at 14 the box would cover 14 to 21 and hit the wall, so the step reports 1
  // and stays at 10. A farther goal with the same obstacle gives 0.
  struct Case {
    const char* name;
    float x, y, direction;
    std::vector<double> args;
    double want;
    float endX, endY;
  } const cases[] = {
      {"mp_linear_step", 0, 0, 0, {3, 0, 4, 0}, 1, 3, 0},    // within one step: onto the goal
      {"mp_linear_step", 10, 0, 0, {14, 0, 4, 0}, 1, 10, 0},  // the goal is blocked: true, no move
      {"mp_linear_step", 10, 0, 0, {40, 0, 4, 0}, 0, 10, 0},  // blocked next step
      {"mp_linear_step", 0, 0, 0, {0, 40, 4, 0}, 0, 0, 4},    // through the non-solid child
      {"mp_linear_step", 0, 10, 0, {0, 40, 4, 1}, 0, 0, 10},  // checking all, it blocks
      {"mp_linear_step_object", 0, 10, 0, {0, 40, 4, oChild}, 0, 0, 10},
      {"mp_linear_step_object", 10, 0, 0, {40, 0, 4, oChild}, 0, 14, 0},  // only the child counts
      {"mp_potential_step", 0, 0, 0, {0, 0, 4, 0}, 1, 0, 0},
      {"mp_potential_step", 0, 0, 0, {3, 0, 4, 0}, 1, 3, 0},
  };
  for (const Case& k : cases) {
    // Position and direction are set anew because a step moves the instance and the potential
    // planner also turns it.
    a->SetPosition(k.x, k.y);
    a->SetDirection(k.direction);
    std::vector<RValue> args;
    for (double v : k.args) args.push_back(Num(v));
    EXPECT_EQ(k.want, Real(k.name, a, args)) << k.name << " case " << (&k - cases);
    EXPECT_EQ(k.endX, a->i_x) << "case " << (&k - cases);
    EXPECT_EQ(k.endY, a->i_y) << "case " << (&k - cases);
  }
  // Every trial within 30 degrees runs into the wall (looking 6 pixels
  // ahead): the instance turns on the spot by 30, or, with that off, stays.
  Call("mp_potential_settings", nullptr, {Num(30), Num(10), Num(3), Num(1)});
  a->SetPosition(10, 0);
  a->SetDirection(0);
  // A step of 2 would be free, since the box would cover 12 to 19. The look-ahead of 3 steps, 6
  // pixels, puts its edge at 23 and finds the wall; at 30 degrees it still moves about 5 pixels
  // across and hits.
  EXPECT_EQ(0.0, Real("mp_potential_step", a, {Num(60), Num(0), Num(2), Num(0)}));
  EXPECT_EQ(10.0f, a->i_x);
  EXPECT_EQ(0.0f, a->i_y);
  EXPECT_EQ(30.0f, a->i_direction);
  Call("mp_potential_settings", nullptr, {Num(30), Num(10), Num(3), Num(0)});
  a->SetDirection(0);
  EXPECT_EQ(0.0, Real("mp_potential_step", a, {Num(60), Num(0), Num(2), Num(0)}));
  EXPECT_EQ(0.0f, a->i_direction);
  // Away from the wall the goal's own direction is taken first.
  a->SetPosition(10, 30);
  EXPECT_EQ(0.0, Real("mp_potential_step", a, {Num(60), Num(30), Num(2), Num(0)}));
  EXPECT_EQ(12.0f, a->i_x);
  EXPECT_EQ(30.0f, a->i_y);

  // Paths: filled, the instance put back; a path that does not exist is reported.
  a->SetPosition(0, 40);
  // An arbitrary direction, set so that the check after the call can show that planning restored
  // it.
  a->SetDirection(45);
  EXPECT_EQ(1.0, Real("mp_linear_path", a, {Num(kPath), Num(10), Num(40), Num(4), Num(0)}));
  // Fetched once and read again after later calls have refilled the path, so the test relies on
  // those calls changing the same CPath object in place.
  const CPath* path = Path_Get(kPath);
  std::vector<std::pair<float, float>> points;
  for (int32_t i = 0; i < path->GetCount(); ++i) points.emplace_back(path->GetPoint(i).x, path->GetPoint(i).y);
  // Steps of 4 from 0 reach 8; the goal at 10 is then closer than a full step and is added as the
  // last point.
  EXPECT_EQ((std::vector<std::pair<float, float>>{{0, 40}, {4, 40}, {8, 40}, {10, 40}}), points);
  EXPECT_EQ(0.0f, a->i_x);
  EXPECT_EQ(45.0f, a->i_direction);
  a->SetPosition(0, 0);
  EXPECT_EQ(0.0, Real("mp_linear_path_object", a, {Num(kPath), Num(60), Num(0), Num(4), Num(oWall)}));
  EXPECT_EQ(0.0, Real("mp_potential_path", a, {Num(kPath), Num(60), Num(0), Num(4), Num(0.5), Num(0)}));
  // Down through the child, which is not solid, already heading down.
  a->SetDirection(270);
  EXPECT_EQ(1.0, Real("mp_potential_path", a, {Num(kPath), Num(0), Num(60), Num(4), Num(4), Num(0)}));
  // The first and last points must be exactly the start and the goal.
  EXPECT_EQ(0.0f, path->GetPoint(0).y);
  EXPECT_EQ(60.0f, path->GetPoint(path->GetCount() - 1).y);
  EXPECT_EQ(16, path->GetCount());  // the start, 14 steps of 4, the goal
  EXPECT_EQ(0.0f, a->i_y);
  EXPECT_EQ(1.0, Real("mp_potential_path_object", a, {Num(kPath), Num(0), Num(60), Num(4), Num(2), Num(oWall)}));
  EXPECT_EQ(1.0, Real("mp_potential_step_object", a, {Num(0), Num(3), Num(4), Num(oWall)}));
  testing::internal::CaptureStdout();
  RValue r = Call("mp_linear_path", a, {Num(9), Num(10), Num(0), Num(4), Num(0)});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(VALUE_UNDEFINED, RValue_Kind(&r));
  EXPECT_NE(std::string::npos, out.find("Trying to assign to a non-existing path.")) << out;
}

// ---- Rooms ----------------------------------------------------------------------------------------------------

TEST_F(GameFamilyTest, RoomOrderNeighboursAndTransitions) {
  // Rooms 0 to 2 exist. Beyond either end, and for an index that names no room, both functions
  // answer -1.
  struct Case {
    const char* name;
    int32_t room;
    double want;
  } const cases[] = {
      {"room_previous", 0, -1}, {"room_previous", 1, 0}, {"room_previous", 2, 1}, {"room_previous", 9, -1},
      {"room_next", 0, 1},      {"room_next", 1, 2},     {"room_next", 2, -1},    {"room_next", -1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, Real(c.name, nullptr, {Num(c.room)})) << c.name << " " << c.room;
  EXPECT_EQ(-1.0, Real("transition_exists", nullptr, {Num(0)}));
  EXPECT_EQ(-1.0, Real("transition_define", nullptr, {}));
}

TEST_F(GameFamilyTest, RoomChangesAndTheGameEndSetTheRoomChangeCode) {
  // The game starts in rA (0) of rA, rB, rC.
  Call("room_goto", nullptr, {Num(2)});
  // A room change is just a request: the target room's index is stored in g_RoomChangeCode, and
  // the run stays in room 0 throughout this test. That is why restart gives 0 and next gives 1
  // however often they are called.
  EXPECT_EQ(2, g_RoomChangeCode);
  Call("room_restart", nullptr, {});  // a later request overwrites an earlier one
  EXPECT_EQ(0, g_RoomChangeCode);
  Call("room_goto_next", nullptr, {});
  EXPECT_EQ(1, g_RoomChangeCode);
  Builtin_RoomRestart();
  EXPECT_EQ(0, g_RoomChangeCode);
  Builtin_RoomGotoNext();
  EXPECT_EQ(1, g_RoomChangeCode);

  struct Fatal {
    const char* name;
    std::vector<double> args;
    const char* message;
  } const fatal[] = {
      {"room_goto", {7}, "Unexisting room number: 7"},
      {"room_goto_previous", {}, "Moving to previous room before the first room."},
  };
  for (const Fatal& f : fatal) {
    // Each case reports afresh.
    Error_Reset();
    g_Error.headless = true;
    // Cleared before each case so that the abort code of the previous case cannot satisfy the
    // check.
    g_RoomChangeCode = ROOM_CHANGE_NONE;
    std::vector<RValue> args;
    for (double a : f.args) args.push_back(Num(a));
    testing::internal::CaptureStdout();
    Call(f.name, nullptr, args);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find(f.message)) << f.name << "\n" << out;
    // A fatal room error asks for an abort through the same variable that carries ordinary room
    // changes.
    EXPECT_EQ(ROOM_CHANGE_ABORT_GAME, g_RoomChangeCode) << f.name;
  }

  Call("game_restart", nullptr, {});
  EXPECT_EQ(ROOM_CHANGE_RESTART_GAME, g_RoomChangeCode);
  Builtin_GameRestart();
  EXPECT_EQ(ROOM_CHANGE_RESTART_GAME, g_RoomChangeCode);

  // game_end(3) sets the exit code; game_end() leaves it.
  g_Error.exitCode = 0;
  Call("game_end", nullptr, {Num(3)});
  EXPECT_EQ(3, g_Error.exitCode);
  EXPECT_EQ(ROOM_CHANGE_END_GAME, g_RoomChangeCode);
  // Cleared so that the code seen next comes from the call without arguments. The exit code of 3
  // from the earlier call has to survive it.
  g_RoomChangeCode = ROOM_CHANGE_NONE;
  Call("game_end", nullptr, {});
  EXPECT_EQ(3, g_Error.exitCode);
  EXPECT_EQ(ROOM_CHANGE_END_GAME, g_RoomChangeCode);
  g_RoomChangeCode = ROOM_CHANGE_NONE;
}

TEST_F(GameFamilyTest, GoingPastTheLastRoomIsFatal) {
  // Standing in the last room (only the index is asked).
  const int32_t current = g_GameRun.roomIndex;
  // Changes the index alone; g_RunRoom still points to the first room. The old index is put back
  // at the end, before TearDown ends the run.
  g_GameRun.roomIndex = 2;
  testing::internal::CaptureStdout();
  Call("room_goto_next", nullptr, {});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Moving to next room after the last room.")) << out;
  EXPECT_EQ(ROOM_CHANGE_ABORT_GAME, g_RoomChangeCode);
  g_RoomChangeCode = ROOM_CHANGE_NONE;
  // Going back from room 2 requests room 1, so the previous error does not block later requests.
  Builtin_RoomGotoPrevious();
  EXPECT_EQ(1, g_RoomChangeCode);
  g_RoomChangeCode = ROOM_CHANGE_NONE;
  g_GameRun.roomIndex = current;
}

// ---- Geometry ---------------------------------------------------------------------------------------------------

TEST_F(GameFamilyTest, GeometryEdgeTable) {
  // The shape tests answer 0 for apart, 1 when the first shape lies wholly inside the second, and
  // 2 for a partial meeting. A shared edge counts as 2, and so does a cross in which neither shape
  // holds a corner of the other. Swapped corners are accepted by rectangle_in_rectangle but make
  // point_in_rectangle answer 0. In the second triangle case the sloping side passes x = 12.5 at y
  // = 0, so it misses the rectangle ending at 10.
  struct Case {
    const char* name;
    std::vector<double> args;
    double want;
  } const cases[] = {
      {"point_in_rectangle", {5, 5, 0, 0, 10, 10}, 1},
      {"point_in_rectangle", {10, 10, 0, 0, 10, 10}, 1},
      {"point_in_rectangle", {5, 5, 10, 10, 0, 0}, 0},
      {"point_in_rectangle", {10.5, 5, 0, 0, 10, 10}, 0},
      {"point_in_triangle", {20, 5, 0, 0, 20, 0, 20, 10}, 0},  // on the edge from the second to the third corner
      {"point_in_triangle", {10, 0, 0, 0, 20, 0, 20, 10}, 1},  // middle of the edge from the first to the second
      {"point_in_triangle", {20, 0, 0, 0, 20, 0, 20, 10}, 0},
      {"point_in_triangle", {20, 10, 0, 0, 20, 0, 20, 10}, 0},
      {"point_in_triangle", {0, 0, 0, 0, 20, 0, 20, 10}, 1},
      {"point_in_triangle", {5, 5, 0, 0, 10, 10, 20, 20}, 0},  // no area
      {"point_in_circle", {3, 4, 0, 0, 5}, 1},
      {"point_in_circle", {3, 4.01, 0, 0, 5}, 0},
      {"rectangle_in_rectangle", {0, 0, 10, 10, 10, 0, 20, 10}, 2},
      {"rectangle_in_rectangle", {-5, 4, 15, 6, 4, -5, 6, 15}, 2},
      {"rectangle_in_rectangle", {0, 0, 10, 10, 0, 0, 10, 10}, 1},
      {"rectangle_in_rectangle", {10, 10, 0, 0, 20, 20, -1, -1}, 1},
      {"rectangle_in_rectangle", {0, 0, 10, 10, 11, 0, 20, 10}, 0},
      {"rectangle_in_triangle", {0, 0, 100, 100, 40, -10, 60, -10, 50, 200}, 2},
      {"rectangle_in_triangle", {0, 0, 10, 10, 10, -5, 20, -5, 20, 15}, 0},
      {"rectangle_in_triangle", {1, 1, 2, 2, 0, 0, 20, 0, 0, 20}, 1},
      {"rectangle_in_triangle", {-1, -1, 2, 2, 0, 0, 20, 0, 0, 20}, 2},
      {"rectangle_in_circle", {0, 0, 10, 10, 5, 5, 100}, 1},
      {"rectangle_in_circle", {0, 0, 10, 10, 5, 5, 5}, 2},
      {"rectangle_in_circle", {0, 0, 10, 10, 30, 5, 5}, 0},
  };
  for (const Case& c : cases) {
    std::vector<RValue> args;
    for (double a : c.args) args.push_back(Num(a));
    EXPECT_EQ(c.want, Real(c.name, nullptr, args)) << c.name << " case " << (&c - cases);
  }
  // Here the circle is the shape that may lie inside. With radius 10, a centre at 50 spans 40 to
  // 60 and gives 1, one at 95 reaches 105 and crosses the edge for 2, and one at 200 starts at 190
  // and gives 0.
  EXPECT_EQ(1, Geometry_CircleInRectangle(0, 0, 100, 100, 50, 50, 10));
  EXPECT_EQ(2, Geometry_CircleInRectangle(0, 0, 100, 100, 95, 50, 10));
  EXPECT_EQ(0, Geometry_CircleInRectangle(0, 0, 100, 100, 200, 50, 10));
}

}  // namespace
