// The action family through the built-in table, on a room of a tool-made game
// whose events are compiled functions: the registration list, each action's
// effect with the relative flag off and on, the flag's scoping around events,
// the direction table of action_move, the No More Lives and No More Health
// events, the conditions, the timeline bits, the particle slots and the
// reports of bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Action/Action_Main.h"
#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Code/Variable_GameLinks.h"
#include "Javascript/Instance.h"
#include "Javascript/RefString.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Text.h"
#include "Option/Option_Main.h"
#include "Particle/Particle_Main.h"
#include "Run/Run_Score.h"
#include "Path/Path_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run_Room.h"
#include "Runner/Code_Link.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Table.h"
#include "Support/RoomChangeCode.h"

namespace {

// Calls registered actions by name on live instances of a loaded game, then checks the fields,
// game-wide amounts, logged events and error reports they leave behind. SetUp links a table of
// compiled event handlers, registers the actions, loads the game image and starts a room. Each
// test then goes through CallAction, which finds the name in the function table and invokes it
// with pointers to its arguments. The event handlers append to g_log, so a test clears the log
// just before the step it measures. The relative flag is shared by the whole process: a test that
// raises it has to lower it before later absolute calls. The object numbers here must match the
// order of the objects in the image.
enum Objects : int32_t { oWall = 0, oActor = 1, oChild = 2, oKiller = 3, oBare = 4 };
constexpr int32_t kBoxSprite = 0;
constexpr int32_t kTimeline = 0;

// Event handlers are plain function pointers with no room for a context argument, so what they saw
// has to go through a global.
std::vector<std::string> g_log;

// The implicit constructors let one braced list mix numbers and strings. The int overload is
// needed: without it a literal 0 would convert equally well to a double and to a null const char*,
// and the call would be ambiguous.
struct Arg {
  Arg(double x) { RValue_MakeReal(&v, x); }  // NOLINT(runtime/explicit)
  Arg(int x) { RValue_MakeReal(&v, x); }     // NOLINT(runtime/explicit)
  Arg(const char* s) { RValue_InitString(&v, s); }  // NOLINT(runtime/explicit)
  RValue v;
};

// Calls a built-in as compiled code does; the result starts undefined.
RValue CallAction(const char* name, CInstance* self, std::vector<Arg> args) {
  int32_t index = -1;
  // An EXPECT rather than an ASSERT, because ASSERT returns without a value and this function has
  // to return one. An unknown name records a failure, index stays -1, and the guard below skips
  // the call.
  EXPECT_TRUE(Function_Find(name, &index)) << name;
  std::vector<RValue*> pointers;
  // The pointers lead into the elements of args, so the vector must not grow or shrink from here
  // until the call has returned.
  for (Arg& a : args) pointers.push_back(&a.v);
  RValue result;
  RValue_MakeReal(&result, 0);
  RValue_Clear(&result);
  // The instance is passed both as self and as other, so an action started here sees itself in
  // both roles.
  if (index >= 0) Function_CallBuiltin(self, self, &result, int(args.size()), index, pointers.data());
  // The arguments belong to this function and end here; an action that keeps a string needs its
  // own hold on it. The result goes to the caller, who frees it when it is a string, as the
  // action_if check does.
  for (Arg& a : args) RValue_Free(&a.v);
  return result;
}

// "<object of the event> <type> <subtype>".
void LogEvent(CInstance*, CInstance*) {
  char line[96];
  // The name comes from the object whose event is running, not from the instance. When an oChild
  // instance runs its parent's Create through action_inherited, the line therefore reads "oActor 0
  // 0".
  snprintf(line, sizeof line, "%s %d %d", Object_GetName(g_CurrentEvent.objectIndex), g_CurrentEvent.type,
           g_CurrentEvent.subtype);
  g_log.push_back(line);
}

// User 0: relative on, user 1 nested, then a relative move.
void ActorUser0(CInstance* self, CInstance*) {
  CallAction("action_set_relative", self, {1});
  PerformEventInstance(self, self, EVENT_OTHER, 11);
  CallAction("action_move_to", self, {10, 0});
}
// User 1: the flag as the nested event sees it, then a move.
void ActorUser1(CInstance* self, CInstance*) {
  // Read before the move, so that the log holds the flag exactly as the nested event received it.
  g_log.push_back(std::string("relative ") + (Code_GetArgumentRelative() ? "1" : "0"));
  CallAction("action_move_to", self, {5, 5});
}
void ChildCreate(CInstance* self, CInstance* other) {
  // Logged before the inherited call, so the order of the two lines in g_log shows that the
  // parent's handler ran from inside this one.
  g_log.push_back("child create");
  CallAction("action_inherited", self, {});
  (void)other;
}
// Kills the same instance twice within one event. The first call runs Destroy at once and leaves
// the instance flagged, and the second has to notice that; otherwise "oKiller 1 0" would be logged
// twice.
void KillerUser0(CInstance* self, CInstance*) {
  CallAction("action_kill_object", self, {});
  CallAction("action_kill_object", self, {});
}

// The function table, error state, run state and particle slots are process-wide, so each test
// starts by resetting them and ends by releasing them. gtest runs TearDown even when an ASSERT in
// SetUp has failed, so TearDown also has to cope with a half-built game.
class ActionFamilyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The save area (where replaced files are looked for first) lies in a
    // temporary home.
    char home[] = "/tmp/action_home_XXXXXX";
    // mkdtemp replaces the six X characters in place, which is why home is a writable array and
    // not a pointer to a literal.
    ASSERT_NE(nullptr, mkdtemp(home));
    home_ = home;
    const char* old = getenv("HOME");
    // Copied into a string straight away, because the pointer from getenv may stop being valid
    // once setenv changes the variable.
    oldHome_ = old != nullptr ? old : "";
    setenv("HOME", home, 1);
    GameData_Free();
    Code_Variable_FreeAll();
    // Empties the table before Action_Register fills it. The registration test compares entries
    // from index 0 and asserts the exact count, so names left over from another test would break
    // it.
    Function_Clear();
    Variable_BuiltIn_Init();
    Error_Reset();
    g_Error.headless = true;
    g_Error.suppressed = true;
    Object_RegisterServices();
    Run_RegisterServices();
    Sprite_RegisterServices();
    Path_RegisterServices();
    RunState_Init();
    Particles_Init();
    g_RoomChangeCode = ROOM_CHANGE_NONE;
    g_log.clear();
    // Static, so the rows outlive SetUp while the linked game still refers to them. A name is
    // built from the object, the event and the subtype: Other_10 and Other_11 are reached by
    // EVENT_OTHER with 10 and 11. oBare and oWall have no rows, so they can serve as silent
    // callers and obstacles that add nothing to g_log.
    static const CompiledCodeEntry kTable[] = {
        {"tsl_Object_oActor_Create_0", reinterpret_cast<void*>(&LogEvent)},
        {"tsl_Object_oActor_Destroy_0", reinterpret_cast<void*>(&LogEvent)},
        {"tsl_Object_oActor_CleanUp_0", reinterpret_cast<void*>(&LogEvent)},
        {"tsl_Object_oActor_Other_6", reinterpret_cast<void*>(&LogEvent)},
        {"tsl_Object_oActor_Other_9", reinterpret_cast<void*>(&LogEvent)},
        {"tsl_Object_oActor_Other_10", reinterpret_cast<void*>(&ActorUser0)},
        {"tsl_Object_oActor_Other_11", reinterpret_cast<void*>(&ActorUser1)},
        {"tsl_Object_oChild_Create_0", reinterpret_cast<void*>(&ChildCreate)},
        {"tsl_Object_oKiller_Other_10", reinterpret_cast<void*>(&KillerUser0)},
        {"tsl_Object_oKiller_Destroy_0", reinterpret_cast<void*>(&LogEvent)},
    };
    // This list and the next hold a single null pointer, so there are no variable or function
    // references to link.
    static CompiledVariableRef* noVariables[] = {nullptr};
    static CompiledFunctionRef* noFunctions[] = {nullptr};
    Code_Link_SetCompiledGame(
        CompiledGameInfo{nullptr, 0, 0, 0, int32_t(std::size(kTable)), noVariables, noFunctions, kTable, nullptr});
    // Has to come after Function_Clear, which would otherwise drop the names again, and before the
    // first CallAction.
    Action_Register();
    std::ifstream in(ZQ_ACTION_FIXTURE, std::ios::binary);
    ASSERT_TRUE(in.good());
    // Held in a member and not in a local, so the bytes handed to the loader as a raw pointer stay
    // in place for the whole test.
    image_.assign(std::istreambuf_iterator<char>(in), {});
    // The loader's output is held back and shown only if loading fails. The capture is ended
    // before the ASSERT, because an early return with capture still on would upset the next test
    // that captures.
    testing::internal::CaptureStdout();
    bool ok = PreLoadGameData(image_.data(), uint32_t(image_.size())) &&
              LoadGameData(image_.data(), uint32_t(image_.size()));
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << out;
    Game_StartRun();
    ASSERT_NE(nullptr, g_RunRoom);
    // Set after the run has started, so these values replace whatever the start put there. The
    // lives test needs an amount above zero, since No More Lives runs on the fall from 3 to 0.
    g_GameRun.score = 0;
    g_GameRun.lives = 3;
    g_GameRun.health = 100;
    Code_SetArgumentRelative(0);
    // Cleared last, so that events run while the room was starting do not count as the test's own.
    g_log.clear();
  }

  // Takes things down from user to used: the run and its rooms first, then the event lists and
  // sprites that instances refer to, then the game data and the function tables.
  void TearDown() override {
    Code_SetArgumentRelative(0);
    Game_EndRun();
    Room_FreeAll();
    Object_FreeEventLists();
    Sprite_FreeAll();
    GameData_Free();
    Code_ClearTable();
    Code_Variable_FreeAll();
    Function_Clear();
    // A plain global that SetUp does not assign itself, so it is put back here for whichever
    // fixture runs next.
    CompiledMode = false;
    Particles_Init();
    Error_Reset();
    g_RoomChangeCode = ROOM_CHANGE_NONE;
    std::filesystem::remove_all(home_);
    // An empty oldHome_ stands for a variable that was not set, so HOME is removed rather than set
    // to an empty string.
    if (oldHome_.empty())
      unsetenv("HOME");
    else
      setenv("HOME", oldHome_.c_str(), 1);
  }

  RValue Call(const char* name, CInstance* self, std::vector<Arg> args) {
    return CallAction(name, self, std::move(args));
  }
  double Real(const char* name, CInstance* self, std::vector<Arg> args) {
    RValue r = Call(name, self, std::move(args));
    // Records a failure when the result is not a real number. The -999 below then also misses the
    // expected 0 or 1, so the mismatch shows up in the caller's comparison together with the
    // action's name.
    EXPECT_EQ(VALUE_REAL, RValue_Kind(&r)) << name;
    return RValue_Kind(&r) == VALUE_REAL ? r.val : -999;
  }
  // Whether a report since the last call held the text.
  bool Reported(const char* text) {
    // A report can be found in the last error record or in the last message, and a match in either
    // is enough. Both pointers of the record are checked first, because no report may have been
    // made yet.
    const bool seen = (g_Error.last != nullptr && g_Error.last->text != nullptr &&
                       std::string(g_Error.last->text).find(text) != std::string::npos) ||
                      std::string(Error_LastMessage()).find(text) != std::string::npos;
    // Asking uses the report up: a second question about the same one gets false. This keeps loops
    // honest, since the "Wrong argument" text of one bad input could otherwise pass for the report
    // of the next.
    Error_Reset();
    // Raised after the reset, in the same order as in SetUp, so the next call runs suppressed
    // again.
    g_Error.suppressed = true;
    return seen;
  }
  // Creates the instance without running its Create event: after Make(oActor) the log is still
  // empty, while action_create_object with the same object logs "oActor 0 0". Tests rely on this
  // to place actors without disturbing the log.
  CInstance* Make(int32_t object, float x, float y) { return g_RunRoom->CreateInstance(object, x, y); }
  // Destroyed instances can still stand in the room's list with their flag set, so they have to be
  // skipped to get the number alive.
  int32_t Count(int32_t object) {
    int32_t n = 0;
    for (CInstance* i = g_RunRoom->active.head; i != nullptr; i = i->nextInRoom)
      if (i->i_objindex == object && (i->instanceFlags & INSTANCE_DESTROYED) == 0) ++n;
    return n;
  }
  // Picks the highest id, which is the newest instance, so the result does not depend on the order
  // of the room's list. It returns null when the object has no instance, and it does not skip
  // destroyed ones.
  CInstance* Last(int32_t object) {
    CInstance* found = nullptr;
    for (CInstance* i = g_RunRoom->active.head; i != nullptr; i = i->nextInRoom)
      if (i->i_objindex == object && (found == nullptr || i->i_id > found->i_id)) found = i;
    return found;
  }

  std::vector<uint8_t> image_;
  std::string home_;
  std::string oldHome_;
};

// ---- Registration ------------------------------------------------------------------------------------

TEST_F(ActionFamilyTest, RegistersTheNamesInOrderWithTheirCountsAndSharedHandlers) {
  // The position in this list is the function index, so inserting or moving a registration shifts
  // every entry after it. A new action must be added here at the same place as in Action_Register.
  const std::pair<const char*, int32_t> expected[] = {
      {"action_path_old", 3}, {"action_set_sprite", 2}, {"action_draw_font", 1}, {"action_draw_font_old", 6},
      {"action_fill_color", 1}, {"action_fill_colour", 1}, {"action_line_color", 1}, {"action_line_colour", 1},
      {"action_highscore", 0}, {"action_set_relative", 1}, {"action_move", 2}, {"action_set_motion", 2},
      {"action_set_hspeed", 1}, {"action_set_vspeed", 1}, {"action_set_gravity", 2}, {"action_set_friction", 1},
      {"action_move_point", 3}, {"action_move_to", 2}, {"action_move_start", 0}, {"action_move_random", 2},
      {"action_snap", 2}, {"action_wrap", 1}, {"action_reverse_xdir", 0}, {"action_reverse_ydir", 0},
      {"action_move_contact", 3}, {"action_bounce", 2}, {"action_path", 4}, {"action_path_end", 0},
      {"action_path_position", 1}, {"action_path_speed", 1}, {"action_linear_step", 4},
      {"action_potential_step", 4}, {"action_kill_object", 0}, {"action_create_object", 3},
      {"action_create_object_motion", 5}, {"action_create_object_random", 6}, {"action_change_object", 2},
      {"action_kill_position", 2}, {"action_sprite_set", 3}, {"action_sprite_transform", 4},
      {"action_sprite_color", 2}, {"action_sprite_colour", 2}, {"action_sound", 2}, {"action_end_sound", 1},
      {"action_if_sound", 1}, {"action_another_room", 1}, {"action_current_room", 0},
      {"action_previous_room", 0}, {"action_next_room", 0}, {"action_if_previous_room", 0},
      {"action_if_next_room", 0}, {"action_set_alarm", 2}, {"action_sleep", 2}, {"action_set_timeline", 2},
      {"action_set_timeline_position", 1}, {"action_set_timeline_speed", 1}, {"action_timeline_set", 4},
      {"action_timeline_start", 0}, {"action_timeline_pause", 0}, {"action_timeline_stop", 0},
      {"action_message", 1}, {"action_show_info", 0}, {"action_show_video", 3}, {"action_end_game", 0},
      {"action_restart_game", 0}, {"action_save_game", 1}, {"action_load_game", 1},
      {"action_replace_sprite", 3}, {"action_replace_sound", 2}, {"action_replace_background", 2},
      {"action_if_empty", 3}, {"action_if_collision", 3}, {"action_if", 1}, {"action_if_number", 3},
      {"action_if_object", 3}, {"action_if_question", 1}, {"action_if_dice", 1}, {"action_if_mouse", 1},
      {"action_if_aligned", 2}, {"action_execute_script", 6}, {"action_inherited", 0},
      {"action_if_variable", 3}, {"action_draw_variable", 3}, {"action_set_score", 1}, {"action_if_score", 2},
      {"action_draw_score", 3}, {"action_highscore_show", 11}, {"action_highscore_clear", 0},
      {"action_set_life", 1}, {"action_if_life", 2}, {"action_draw_life", 3}, {"action_draw_life_images", 3},
      {"action_set_health", 1}, {"action_if_health", 2}, {"action_draw_health", 6}, {"action_set_caption", 6},
      {"action_partsyst_create", 1}, {"action_partsyst_destroy", 0}, {"action_partsyst_clear", 0},
      {"action_parttype_create_old", 6}, {"action_parttype_create", 6}, {"action_parttype_color", 6},
      {"action_parttype_colour", 6}, {"action_parttype_life", 3}, {"action_parttype_speed", 6},
      {"action_parttype_gravity", 3}, {"action_parttype_secondary", 5}, {"action_partemit_create", 6},
      {"action_partemit_destroy", 1}, {"action_partemit_burst", 3}, {"action_partemit_stream", 3},
      {"action_cd_play", 2}, {"action_cd_stop", 0}, {"action_cd_pause", 0}, {"action_cd_resume", 0},
      {"action_cd_present", 0}, {"action_cd_playing", 0}, {"action_set_cursor", 2}, {"action_webpage", 1},
      {"action_draw_sprite", 4}, {"action_draw_background", 4}, {"action_draw_text", 3},
      {"action_draw_text_transformed", 6}, {"action_draw_rectangle", 5}, {"action_draw_gradient_hor", 6},
      {"action_draw_gradient_vert", 6}, {"action_draw_ellipse", 5}, {"action_draw_ellipse_gradient", 6},
      {"action_draw_line", 4}, {"action_draw_arrow", 5}, {"action_color", 1}, {"action_colour", 1},
      {"action_font", 2}, {"action_fullscreen", 1}, {"action_snapshot", 1}, {"action_effect", 6},
  };
  // An ASSERT, because the loop below runs to Function_Count() and would read past the end of
  // expected if the table were longer.
  ASSERT_EQ(int32_t(std::size(expected)), Function_Count());
  for (int32_t n = 0; n < Function_Count(); ++n) {
    const char* name = nullptr;
    BuiltinHandler handler = nullptr;
    // No entry expects -2, so a count that Function_GetEntry failed to write cannot match by
    // chance.
    int32_t count = -2;
    Function_GetEntry(n, &name, &handler, &count);
    EXPECT_STREQ(expected[n].first, name) << n;
    EXPECT_EQ(expected[n].second, count) << name;
  }
  // The spelling pairs and the names that stand for nothing share handlers.
  auto handlerOf = [](const char* name) {
    int32_t index = -1;
    Function_Find(name, &index);
    BuiltinHandler handler = nullptr;
    const char* ignored = nullptr;
    int32_t count = 0;
    Function_GetEntry(index, &ignored, &handler, &count);
    return handler;
  };
  for (auto pair : {std::pair{"action_sprite_color", "action_sprite_colour"},
                    std::pair{"action_parttype_color", "action_parttype_colour"},
                    std::pair{"action_color", "action_colour"}, std::pair{"action_path_old", "action_highscore"},
                    std::pair{"action_path_old", "action_line_colour"}})
    EXPECT_EQ(handlerOf(pair.first), handlerOf(pair.second)) << pair.first << " " << pair.second;
  // The counterpart to the pairs above: if every name led to one common handler those checks would
  // pass as well, but this one would not.
  EXPECT_NE(handlerOf("action_move_to"), handlerOf("action_move_point"));
}

// ---- The relative flag --------------------------------------------------------------------------------

struct RelativeCase {
  const char* action;
  std::vector<double> args;
  // Plain function pointers are enough, since the lambdas in the table capture nothing. A null
  // prepare leaves the instance as it was made.
  void (*prepare)(CInstance*);
  float (*read)(const CInstance*);
  float absolute;  // with the flag off
  float relative;  // with the flag on
};

TEST_F(ActionFamilyTest, EachActionReadsItsAmountsRelativeOnlyWithTheFlagSet) {
  // Each instance starts at (100, 100), so moving by 10 gives 110. Gravity directions add without
  // wrapping: 270 + 90 is 360, not 0. For action_move_point the target (100, 0) lies straight
  // above, direction 90, while relative it becomes (200, 100), straight to the right, direction 0.
  // A timeline value without a record counts from -1, so speed 2 gives 1 and position 4 gives 3.
  const RelativeCase cases[] = {
      {"action_move_to", {10, 0}, nullptr, [](const CInstance* i) { return i->i_x; }, 10, 110},
      {"action_move_to", {10, 7}, nullptr, [](const CInstance* i) { return i->i_y; }, 7, 107},
      {"action_set_hspeed", {2}, [](CInstance* i) { i->SetHSpeed(3); },
       [](const CInstance* i) { return i->i_hspeed; }, 2, 5},
      {"action_set_vspeed", {-1}, [](CInstance* i) { i->SetVSpeed(3); },
       [](const CInstance* i) { return i->i_vspeed; }, -1, 2},
      {"action_set_gravity", {90, 0.5}, [](CInstance* i) { i->i_gravitydir = 270, i->i_gravity = 1; },
       [](const CInstance* i) { return i->i_gravitydir; }, 90, 360},
      {"action_set_gravity", {90, 0.5}, [](CInstance* i) { i->i_gravitydir = 270, i->i_gravity = 1; },
       [](const CInstance* i) { return i->i_gravity; }, 0.5f, 1.5f},
      {"action_set_friction", {0.25}, [](CInstance* i) { i->i_friction = 1; },
       [](const CInstance* i) { return i->i_friction; }, 0.25f, 1.25f},
      // Relative adds a motion: 4 to the right on top of 2 upwards.
      {"action_set_motion", {0, 4}, [](CInstance* i) { i->SetVSpeed(-2); },
       [](const CInstance* i) { return i->i_vspeed; }, 0, -2},
      {"action_set_motion", {0, 4}, [](CInstance* i) { i->SetVSpeed(-2); },
       [](const CInstance* i) { return i->i_hspeed; }, 4, 4},
      // The point is relative; the instance heads towards it.
      {"action_move_point", {100, 0, 3}, nullptr, [](const CInstance* i) { return i->i_direction; }, 90, 0},
      {"action_path_speed", {3}, nullptr, [](const CInstance* i) { return i->path->speed; }, 3, 3},
      {"action_path_speed", {3}, [](CInstance* i) { i->EnsurePath()->speed = 2; },
       [](const CInstance* i) { return i->path->speed; }, 3, 5},
      {"action_path_position", {0.25}, [](CInstance* i) { i->EnsurePath()->position = 0.5f; },
       [](const CInstance* i) { return i->path->position; }, 0.25f, 0.75f},
      // An alarm that is off (-1) counts as 0; one that runs adds.
      {"action_set_alarm", {10, 0}, nullptr, [](const CInstance* i) { return float(i->i_timer[0]); }, 10, 10},
      {"action_set_alarm", {10, 0}, [](CInstance* i) { i->SetAlarm(0, 5); },
       [](const CInstance* i) { return float(i->i_timer[0]); }, 10, 15},
      // Without a timeline record the current values read -1.
      {"action_set_timeline_speed", {2}, nullptr, [](const CInstance* i) { return i->path->timelineSpeed; }, 2, 1},
      {"action_set_timeline_position", {4}, nullptr,
       [](const CInstance* i) { return i->path->timelinePosition; }, 4, 3},
      {"action_set_timeline_position", {4}, [](CInstance* i) { i->EnsurePath()->timelinePosition = 6; },
       [](const CInstance* i) { return i->path->timelinePosition; }, 4, 10},
  };
  for (const RelativeCase& c : cases) {
    for (bool relative : {false, true}) {
      // A fresh instance for each run, so the absolute result cannot become the starting value of
      // the relative one.
      CInstance* self = Make(oBare, 100, 100);
      if (c.prepare != nullptr) c.prepare(self);
      Code_SetArgumentRelative(relative ? 1 : 0);
      // Rebuilt for every run, because CallAction frees the arguments it is given.
      std::vector<Arg> args(c.args.begin(), c.args.end());
      Call(c.action, self, std::move(args));
      Code_SetArgumentRelative(0);
      // The fields are floats and the amounts arrive as doubles, hence a tolerance instead of
      // exact equality.
      EXPECT_NEAR(relative ? c.relative : c.absolute, c.read(self), 1e-4)
          << c.action << (relative ? " relative" : " absolute");
    }
  }
}

TEST_F(ActionFamilyTest, GameWideAmountsAndCreatedInstancesFollowTheFlag) {
  struct Case {
    bool relative;
    int32_t score;
    double health;
    float createdX, createdY;
  };
  // Both amounts start from known values and the caller stands at (100, 100), so the flag turns 10
  // into 15, 100 into 130 and the point (10, 20) into (110, 120). Health passes 100 without being
  // cut.
  for (const Case& c : {Case{false, 5, 30, 10, 20}, Case{true, 15, 130, 110, 120}}) {
    g_GameRun.score = 10;
    g_GameRun.health = 100;
    CInstance* self = Make(oBare, 100, 100);
    Action_SetRelative(c.relative);
    Call("action_set_score", self, {5});
    Call("action_set_health", self, {30});
    Call("action_create_object", self, {oBare, 10, 20});
    Action_SetRelative(false);
    EXPECT_EQ(c.score, g_GameRun.score);
    EXPECT_DOUBLE_EQ(c.health, g_GameRun.health);
    CInstance* made = Last(oBare);
    // Caller and created instance are both oBare. If nothing had been created, Last would return
    // the caller, and the checks below would read the wrong instance.
    ASSERT_NE(self, made);
    EXPECT_FLOAT_EQ(c.createdX, made->i_x);
    EXPECT_FLOAT_EQ(c.createdY, made->i_y);
    EXPECT_NE(0u, made->instanceFlags & INSTANCE_CREATED);
  }
}

TEST_F(ActionFamilyTest, TheFlagLastsToTheEndOfItsEventAndNeverReachesANestedOne) {
  CInstance* actor = Make(oActor, 100, 100);
  // The start at 100 tells the possible mistakes apart. A flag leaking into the nested event would
  // give 105 and then 115, and a flag lost after it would give 10. The correct path goes from 100
  // to 5 and on to 15.
  PerformEventInstance(actor, actor, EVENT_OTHER, 10);
  // The nested event saw the flag clear and moved absolutely to (5, 5); the
  // outer event's flag was back for its relative move by (10, 0).
  EXPECT_EQ(std::vector<std::string>{"relative 0"}, g_log);
  EXPECT_FLOAT_EQ(15, actor->i_x);
  EXPECT_FLOAT_EQ(5, actor->i_y);
  EXPECT_FALSE(Code_GetArgumentRelative());
  RValue shown = Call("action_if_variable", actor, {0, 0, 0});
  EXPECT_EQ(1.0, shown.val);
}

// ---- Motion and instances ----------------------------------------------------------------------------

TEST_F(ActionFamilyTest, MoveChoosesAmongTheMarkedDirections) {
  struct Case {
    const char* directions;
    double speed;
    float direction, resultSpeed;
  };
  // The string has nine places laid out like a numeric keypad, read from the bottom row up:
  // down-left, down, down-right, left, stop, right, up-left, up, up-right. The middle place stops
  // the instance, so its speed is 0 although 4 was asked for. Each row marks a single place, which
  // leaves no choice to chance.
  const Case cases[] = {
      {"000010000", 4, 0, 0},  {"100000000", 4, 225, 4}, {"010000000", 2, 270, 2}, {"001000000", 2, 315, 2},
      {"000100000", 2, 180, 2}, {"000001000", 2, 0, 2},  {"000000100", 2, 135, 2}, {"000000010", 2, 90, 2},
      {"000000001", 2, 45, 2},
  };
  for (const Case& c : cases) {
    CInstance* self = Make(oBare, 0, 0);
    // No row expects direction 33 or speed 1, so an action that did nothing would fail both
    // checks.
    self->SetDirection(33);
    self->SetSpeed(1);
    Call("action_move", self, {c.directions, c.speed});
    EXPECT_FLOAT_EQ(c.direction, self->i_direction) << c.directions;
    EXPECT_FLOAT_EQ(c.resultSpeed, self->i_speed) << c.directions;
  }
  // Relative adds the current speed.
  CInstance* self = Make(oBare, 0, 0);
  self->SetSpeed(1);
  Action_SetRelative(true);
  Call("action_move", self, {"000000010", 2});
  Action_SetRelative(false);
  EXPECT_FLOAT_EQ(3, self->i_speed);
  // No direction chosen: nothing changes, nothing is reported.
  self->SetDirection(33);
  Call("action_move", self, {"000000000", 5});
  EXPECT_FLOAT_EQ(33, self->i_direction);
  EXPECT_FLOAT_EQ(3, self->i_speed);
  EXPECT_FALSE(Reported("Wrong argument"));
  // Three ways to be refused: a string that is too short, one with ten places, and a number
  // instead of a string. The speed check after the loop shows that a refused call leaves the
  // motion alone.
  for (Arg bad : {Arg("1"), Arg("0000000001"), Arg(5.0)}) {
    Call("action_move", self, {bad, 5});
    EXPECT_TRUE(Reported("Wrong argument to action_move()."));
  }
  EXPECT_FLOAT_EQ(3, self->i_speed);
}

TEST_F(ActionFamilyTest, SpriteActionsSetScalesMirrorsAndTheSimpleDrawBit) {
  CInstance* self = Make(oBare, 0, 0);
  // The last argument chooses the mirroring: 3 negates both scales, 1 only the horizontal one and
  // 0 neither. Scales of 2 with mirror 3 are therefore stored as -2 and -2.
  Call("action_sprite_transform", self, {2, 2, 0, 3});
  EXPECT_FLOAT_EQ(-2, self->i_imagescalex);
  EXPECT_FLOAT_EQ(-2, self->i_imagescaley);
  Call("action_sprite_transform", self, {3, 4, 45, 1});
  EXPECT_FLOAT_EQ(-3, self->i_imagescalex);
  EXPECT_FLOAT_EQ(4, self->i_imagescaley);
  EXPECT_FLOAT_EQ(45, self->i_imageangle);
  Call("action_set_sprite", self, {kBoxSprite, 0});
  EXPECT_EQ(kBoxSprite, self->i_spriteindex);
  EXPECT_FLOAT_EQ(-3, self->i_imagescalex);  // scale 0 keeps the scales
  Call("action_set_sprite", self, {kBoxSprite, 1});
  Call("action_sprite_transform", self, {1, 1, 0, 0});
  // The bit stands for an instance that needs no transformation or tint: scales of 1, angle 0,
  // white blend and full alpha. The colour call with alpha 0.5 has to clear it, and white with
  // alpha 1 has to bring it back, so both kinds of action must keep it up to date.
  EXPECT_NE(0u, self->instanceFlags & INSTANCE_SIMPLE_DRAW);
  Call("action_sprite_color", self, {0x00FF00, 0.5});
  EXPECT_EQ(0x00FF00u, self->i_imageblend);
  EXPECT_FLOAT_EQ(0.5, self->i_imagealpha);
  EXPECT_EQ(0u, self->instanceFlags & INSTANCE_SIMPLE_DRAW);
  Call("action_sprite_colour", self, {0xFFFFFF, 1});
  EXPECT_NE(0u, self->instanceFlags & INSTANCE_SIMPLE_DRAW);
  // A subimage of 0 or more is stored without wrapping; below 0 keeps it.
  Call("action_sprite_set", self, {kBoxSprite, 7, 0.5});
  EXPECT_FLOAT_EQ(7, self->i_imageindex);
  EXPECT_FLOAT_EQ(0.5, self->i_imagespeed);
  Call("action_sprite_set", self, {kBoxSprite, -1, 2});
  EXPECT_FLOAT_EQ(7, self->i_imageindex);
  EXPECT_FLOAT_EQ(2, self->i_imagespeed);
}

TEST_F(ActionFamilyTest, InstancesAreCreatedChangedAndDestroyedWithTheirEvents) {
  CInstance* self = Make(oBare, 50, 60);
  // The random form only ever picks objects that exist.
  for (int n = 0; n < 20; ++n) Call("action_create_object_random", self, {oActor, -1, -1, 77, 1, 2});
  // Only one of the four objects offered exists, so all twenty calls must create an oActor. A pick
  // among all four slots would almost surely miss at least once in twenty tries.
  EXPECT_EQ(20, Count(oActor));
  EXPECT_EQ(20u, g_log.size());
  EXPECT_EQ("oActor 0 0", g_log.front());
  const int32_t before = Count(oBare);
  // With no existing object among the four, the action creates nothing and stays silent, unlike
  // action_create_object with object 99 further down, which reports.
  Call("action_create_object_random", self, {-1, 99, -1, -1, 1, 2});
  EXPECT_EQ(before, Count(oBare));
  EXPECT_FALSE(Reported("non-existing"));
  // The motion form sets speed and direction before Create runs.
  g_log.clear();
  Call("action_create_object_motion", self, {oActor, 5, 6, 3, 90});
  CInstance* moving = Last(oActor);
  EXPECT_FLOAT_EQ(3, moving->i_speed);
  // The y axis points down, so direction 90, which is upwards, makes the vertical speed negative.
  EXPECT_FLOAT_EQ(-3, moving->i_vspeed);
  EXPECT_EQ(std::vector<std::string>{"oActor 0 0"}, g_log);
  Call("action_create_object", self, {99, 0, 0});
  EXPECT_TRUE(Reported("Creating instance for non-existing object: 99"));
  // The child's Create runs the parent's through action_inherited.
  g_log.clear();
  Call("action_create_object", self, {oChild, 0, 0});
  EXPECT_EQ((std::vector<std::string>{"child create", "oActor 0 0"}), g_log);
  // A second kill in the same event runs nothing more.
  g_log.clear();
  CInstance* killer = Make(oKiller, 0, 0);
  PerformEventInstance(killer, killer, EVENT_OTHER, 10);
  EXPECT_EQ(std::vector<std::string>{"oKiller 1 0"}, g_log);
  EXPECT_NE(0u, killer->instanceFlags & INSTANCE_DESTROYED);
  // Change into another object, with and without its events.
  g_log.clear();
  CInstance* changer = Make(oBare, 0, 0);
  Call("action_change_object", changer, {oActor, 1});
  // oBare has no handlers of its own, so the one line logged is the Create event of the object it
  // turned into.
  EXPECT_EQ(std::vector<std::string>{"oActor 0 0"}, g_log);
  // The position form destroys what covers the (relative) point.
  g_log.clear();
  CInstance* target = Make(oActor, 200, 200);
  CInstance* caller = Make(oBare, 190, 190);
  Action_SetRelative(true);
  // The point is 190 + 12 = 202 on both axes, just past the target's position at 200. Destroy
  // (type 1) has to be logged before CleanUp (type 12).
  Call("action_kill_position", caller, {12, 12});
  Action_SetRelative(false);
  EXPECT_NE(0u, target->instanceFlags & INSTANCE_DESTROYED);
  EXPECT_EQ((std::vector<std::string>{"oActor 1 0", "oActor 12 0"}), g_log);
}

TEST_F(ActionFamilyTest, PathActionsStartEndAndPlaceThePath) {
  CInstance* self = Make(oBare, 10, 10);
  Call("action_path", self, {0, 2, 1, 0});
  ASSERT_NE(nullptr, self->path);
  EXPECT_EQ(0, self->path->pathIndex);
  EXPECT_FLOAT_EQ(2, self->path->speed);
  EXPECT_EQ(1, self->path->endAction);
  Call("action_path_end", self, {});
  // Ending a path clears its index but keeps the record, so self->path can still be read.
  EXPECT_EQ(-1, self->path->pathIndex);
  // Wrap: kinds 0 and 2 are horizontal, 1 and 2 vertical.
  struct Wrap {
    int kind;
    // These are marks rather than expected positions: 0 says the axis must have been wrapped to a
    // positive place, and -20 says it must have been left alone. Kind 0 thus wraps x and leaves y
    // at -20.
    float x, y;
  };
  for (const Wrap& w : {Wrap{0, 0, -20}, Wrap{1, -20, 0}, Wrap{2, 0, 0}}) {
    CInstance* out = Make(oBare, -20, -20);
    out->SetHSpeed(-1);
    out->SetVSpeed(-1);
    Call("action_wrap", out, {w.kind});
    EXPECT_EQ(w.x == 0, out->i_x > 0) << w.kind;
    EXPECT_EQ(w.y == 0, out->i_y > 0) << w.kind;
  }
  CInstance* back = Make(oBare, 0, 0);
  back->i_xstart = 30;
  back->i_ystart = 40;
  Call("action_move_start", back, {});
  EXPECT_FLOAT_EQ(30, back->i_x);
  EXPECT_FLOAT_EQ(40, back->i_y);
  back->SetHSpeed(2);
  back->SetVSpeed(-3);
  Call("action_reverse_xdir", back, {});
  Call("action_reverse_ydir", back, {});
  EXPECT_FLOAT_EQ(-2, back->i_hspeed);
  EXPECT_FLOAT_EQ(3, back->i_vspeed);
  Call("action_snap", back, {16, 16});
  // 30 / 16 is 1.875 and rounds to 2, giving 32. 40 / 16 is exactly 2.5, and the 32 expected for y
  // shows that halves round to the even step and not up to 48.
  EXPECT_FLOAT_EQ(32, back->i_x);
  EXPECT_FLOAT_EQ(32, back->i_y);
}

// ---- Score, lives and health ---------------------------------------------------------------------------

TEST_F(ActionFamilyTest, NoMoreLivesAndNoMoreHealthRunOnceWhenTheAmountFallsToZero) {
  // Two instances, because the event has to run once for each of them; this is why the expected
  // lists below hold the same line twice.
  Make(oActor, 0, 0);
  Make(oActor, 20, 0);
  Call("action_set_life", nullptr, {0});
  EXPECT_EQ(0, g_GameRun.lives);
  EXPECT_EQ((std::vector<std::string>{"oActor 7 6", "oActor 7 6"}), g_log);
  g_log.clear();
  // The event depends on the fall from above zero, not on the value itself. Going from 0 to 0 and
  // then to -2 crosses nothing, so the log stays empty.
  Call("action_set_life", nullptr, {0});
  Call("action_set_life", nullptr, {-2});
  EXPECT_TRUE(g_log.empty());
  // Relative: 50 - 100.
  g_GameRun.health = 50;
  Action_SetRelative(true);
  Call("action_set_health", nullptr, {-100});
  Action_SetRelative(false);
  EXPECT_DOUBLE_EQ(-50, g_GameRun.health);
  EXPECT_EQ((std::vector<std::string>{"oActor 7 9", "oActor 7 9"}), g_log);
  g_log.clear();
  // Raising the lives arms the event again without running it. From 2, the first step down leaves
  // 1 and logs nothing, and the second reaches 0 and logs both instances.
  Call("action_set_life", nullptr, {2});
  Action_SetRelative(true);
  Call("action_set_life", nullptr, {-1});
  EXPECT_TRUE(g_log.empty());
  Call("action_set_life", nullptr, {-1});
  Action_SetRelative(false);
  EXPECT_EQ((std::vector<std::string>{"oActor 7 6", "oActor 7 6"}), g_log);
}

TEST_F(ActionFamilyTest, CaptionsTakeOwnCopiesAndRaiseTheDisplayMark) {
  g_GameRun.scoreDisplaySet = false;
  // The arguments are three pairs of a show flag and a text, in the order score, lives, health.
  Call("action_set_caption", nullptr, {1, "Points: ", 0, "Ships: ", 1, "Shield: "});
  EXPECT_TRUE(g_GameRun.scoreDisplaySet);
  EXPECT_TRUE(g_GameRun.showScore);
  EXPECT_FALSE(g_GameRun.showLives);
  EXPECT_TRUE(g_GameRun.showHealth);
  ASSERT_NE(nullptr, g_GameRun.captionLives);
  // CallAction has already freed its arguments by now, so readable captions show that the game
  // keeps its own hold on the texts.
  EXPECT_STREQ("Points: ", g_GameRun.captionScore->text);
  EXPECT_STREQ("Ships: ", g_GameRun.captionLives->text);
  EXPECT_STREQ("Shield: ", g_GameRun.captionHealth->text);
  Call("action_set_caption", nullptr, {0, "", 1, "Lives ", 0, 7});
  EXPECT_STREQ("", g_GameRun.captionScore->text);
  EXPECT_STREQ("Lives ", g_GameRun.captionLives->text);
  EXPECT_STREQ("7", g_GameRun.captionHealth->text);  // a number reads as its text
}

// ---- Conditions ------------------------------------------------------------------------------------------

TEST_F(ActionFamilyTest, ConditionsAnswerOneOrZero) {
  g_GameRun.score = 42;
  g_GameRun.lives = 3;
  g_GameRun.health = 50;
  // The caller stands on the same spot as the first actor, with a second actor at 300 and a wall
  // at 400. The places are far enough apart that each point asked about below meets one group or
  // nothing.
  CInstance* self = Make(oKiller, 100, 100);
  Make(oActor, 100, 100);
  Make(oActor, 300, 300);
  Make(oWall, 400, 400);
  struct Case {
    const char* action;
    std::vector<double> args;
    double expected;
  };
  // The comparison codes are 0 equal, 1 less, 2 greater, 3 less or equal and 4 greater or equal;
  // an unknown code such as 7 counts as equal. Equality has a small tolerance, so 3 matches
  // 3.000001. For action_if_empty and action_if_collision a last argument of 0 looks at solid
  // objects alone, so an actor at 300 leaves the place empty while the wall at 400 does not.
  // Alignment fails for 40 because 100 / 40 is 2.5.
  const Case cases[] = {
      {"action_if_score", {42, 0}, 1},      {"action_if_score", {50, 1}, 1},   {"action_if_score", {42, 2}, 0},
      {"action_if_life", {3, 7}, 1},        {"action_if_life", {2, 2}, 1},     {"action_if_life", {3, 1}, 0},
      {"action_if_health", {49.5, 2}, 1},   {"action_if_health", {50, 1}, 0},  {"action_if_number", {oActor, 2, 0}, 1},
      {"action_if_number", {oActor, 3, 1}, 1}, {"action_if_number", {oActor, 2, 2}, 0},
      {"action_if_variable", {3, 3.000001, 0}, 1}, {"action_if_variable", {3, 4, 1}, 1},
      {"action_if_variable", {3, 4, 2}, 0}, {"action_if_variable", {3, 3, 3}, 1}, {"action_if_variable", {3, 3, 4}, 1},
      {"action_if_variable", {4, 3, 3}, 0}, {"action_if_dice", {1}, 1},  {"action_if_dice", {0.5}, 1},
      {"action_if_dice", {-4}, 1},          {"action_cd_present", {}, 1},       {"action_cd_playing", {}, 0},
      {"action_if_previous_room", {}, 0},   {"action_if_next_room", {}, 1},
      {"action_if_object", {oActor, 100, 100}, 1}, {"action_if_object", {oActor, 150, 100}, 0},
      {"action_if_empty", {400, 400, 0}, 0}, {"action_if_empty", {300, 300, 0}, 1},
      {"action_if_empty", {300, 300, 1}, 0}, {"action_if_collision", {300, 300, 1}, 1},
      {"action_if_aligned", {50, 20}, 1},   {"action_if_aligned", {40, 20}, 0}, {"action_if_aligned", {0, 0}, 1},
      {"action_if_mouse", {0}, 1},          {"action_if_mouse", {1}, 0},
  };
  for (const Case& c : cases) {
    std::vector<Arg> args(c.args.begin(), c.args.end());
    EXPECT_EQ(c.expected, Real(c.action, self, std::move(args))) << c.action << " " << c.args.size();
  }
  // Relative conditions look at the instance's own place.
  Action_SetRelative(true);
  // From (100, 100) the offsets lead to (300, 300) with an actor, (400, 400) with the wall and
  // (350, 350) with nothing, in the order of these three checks.
  EXPECT_EQ(1, Real("action_if_object", self, {oActor, 200, 200}));
  EXPECT_EQ(0, Real("action_if_empty", self, {300, 300, 0}));
  EXPECT_EQ(1, Real("action_if_empty", self, {250, 250, 1}));
  Action_SetRelative(false);
  // action_if passes its value on as it is.
  RValue text = Call("action_if", self, {"kept"});
  ASSERT_EQ(VALUE_STRING, RValue_Kind(&text));
  EXPECT_STREQ("kept", text.pRefString->text);
  RValue_Free(&text);
}

TEST_F(ActionFamilyTest, DiceOfManySidesComeUpNowAndThen) {
  int ones = 0;
  // The expected number is 500 with a standard deviation of about 19, so the limits of 300 and 700
  // lie roughly ten deviations away. They catch a wrong chance without failing on bad luck.
  for (int n = 0; n < 2000; ++n) ones += Real("action_if_dice", nullptr, {4}) == 1 ? 1 : 0;
  // About one in four.
  EXPECT_GT(ones, 300);
  EXPECT_LT(ones, 700);
}

// ---- Timelines -------------------------------------------------------------------------------------------

TEST_F(ActionFamilyTest, TimelineActionsSetTheIndexPositionAndBits) {
  constexpr uint32_t kRun = INSTANCE_TIMELINE_RUNNING, kLoop = INSTANCE_TIMELINE_LOOP;
  struct Case {
    const char* action;
    std::vector<double> args;
    uint32_t bitsBefore, bitsAfter;
    float position;
  };
  // In action_timeline_set the third argument starts the timeline only when it is 0, and the
  // fourth loops it only when it is 1; the row with 2 and 2 clears both bits. action_set_timeline
  // starts the timeline without looping it. Start and pause touch just the running bit, while stop
  // also returns the position to 0.
  const Case cases[] = {
      {"action_timeline_set", {kTimeline, 3, 1, 0}, kRun | kLoop, 0, 3},
      {"action_timeline_set", {kTimeline, 4, 0, 1}, 0, kRun | kLoop, 4},
      {"action_timeline_set", {kTimeline, 4, 2, 2}, kRun, 0, 4},
      {"action_set_timeline", {kTimeline, 6}, 0, kRun, 6},
      {"action_timeline_start", {}, kLoop, kRun | kLoop, 8},
      {"action_timeline_pause", {}, kRun | kLoop, kLoop, 8},
      {"action_timeline_stop", {}, kRun, 0, 0},
  };
  for (const Case& c : cases) {
    CInstance* self = Make(oBare, 0, 0);
    // A position no action here sets, so the rows that still expect 8 show that starting and
    // pausing leave it alone.
    self->EnsurePath()->timelinePosition = 8;
    self->instanceFlags |= c.bitsBefore;
    std::vector<Arg> args(c.args.begin(), c.args.end());
    Call(c.action, self, std::move(args));
    EXPECT_EQ(c.bitsAfter, self->instanceFlags & (kRun | kLoop)) << c.action;
    EXPECT_FLOAT_EQ(c.position, self->path->timelinePosition) << c.action;
    // Rows without arguments name no timeline, so their index has nothing to be compared with.
    if (c.args.size() >= 2) {
      EXPECT_EQ(kTimeline, self->path->timelineIndex) << c.action;
    }
  }
  // The record is made with its defaults on first use.
  CInstance* fresh = Make(oBare, 0, 0);
  Call("action_timeline_start", fresh, {});
  ASSERT_NE(nullptr, fresh->path);
  EXPECT_EQ(-1, fresh->path->timelineIndex);
  EXPECT_FLOAT_EQ(1, fresh->path->timelineSpeed);
}

// ---- Particles ---------------------------------------------------------------------------------------------

TEST_F(ActionFamilyTest, ParticleSlotsAreFilledOnFirstUse) {
  EXPECT_EQ(-1, ActionParticles_System());
  // Setting a property of a type in an empty slot creates the type and, before it, the particle
  // system that was missing a line earlier.
  Call("action_parttype_life", nullptr, {3, 10, 20});
  const int32_t system = ActionParticles_System();
  ASSERT_TRUE(ParticleSystem_Exists(system));
  const int32_t type = ActionParticles_Type(3);
  ASSERT_TRUE(ParticleType_Exists(type));
  EXPECT_EQ(10, ParticleType_Get(type)->lifeMin);
  EXPECT_EQ(20, ParticleType_Get(type)->lifeMax);
  Call("action_parttype_speed", nullptr, {3, 1, 2, 10, 20, 0.5});
  // The last argument is a friction, so it is stored with its sign turned: 0.5 becomes an
  // increment of -0.5.
  EXPECT_FLOAT_EQ(-0.5, ParticleType_Get(type)->speedIncrement);
  Call("action_parttype_gravity", nullptr, {3, 0.2, 270});
  EXPECT_FLOAT_EQ(0.2, ParticleType_Get(type)->gravityAmount);
  // Secondary types are read from their slots as they are: slot 4 is empty.
  Call("action_parttype_secondary", nullptr, {3, 4, 2, 3, 1});
  EXPECT_EQ(-1, ParticleType_Get(type)->stepType);
  EXPECT_EQ(type, ParticleType_Get(type)->deathType);
  EXPECT_EQ(-1, ActionParticles_Type(4));

  // An emitter must exist before it bursts.
  Call("action_partemit_burst", nullptr, {0, 3, 10});
  EXPECT_TRUE(Reported("The particle emitter must first be created."));
  EXPECT_EQ(0, ParticleSystem_ParticleCount(system));
  Call("action_partemit_create", nullptr, {0, 0, 10, 20, 10, 20});
  Call("action_partemit_burst", nullptr, {0, 3, 10});
  EXPECT_EQ(10, ParticleSystem_ParticleCount(system));
  Call("action_partsyst_clear", nullptr, {});
  EXPECT_EQ(0, ParticleSystem_ParticleCount(system));

  // A destroyed emitter's slot gets a new, working one.
  Call("action_partemit_create", nullptr, {2, 0, 0, 5, 0, 5});
  // The id is kept because the slot forgets it on destruction, and the check below needs it to
  // show that the emitter itself is gone as well.
  const int32_t first = ActionParticles_Emitter(2);
  Call("action_partemit_destroy", nullptr, {2});
  EXPECT_EQ(-1, ActionParticles_Emitter(2));
  EXPECT_FALSE(ParticleEmitter_Exists(system, first));
  Call("action_partemit_create", nullptr, {2, 0, 0, 5, 0, 5});
  EXPECT_TRUE(ParticleEmitter_Exists(system, ActionParticles_Emitter(2)));
  Call("action_partemit_burst", nullptr, {2, 3, 4});
  EXPECT_EQ(4, ParticleSystem_ParticleCount(system));

  // Creating the system again keeps it, clears it and forgets the slots.
  Call("action_partsyst_create", nullptr, {-5});
  EXPECT_EQ(system, ActionParticles_System());
  EXPECT_EQ(0, ParticleSystem_ParticleCount(system));
  EXPECT_EQ(-1, ActionParticles_Type(3));
  EXPECT_EQ(-1, ActionParticles_Emitter(0));
  EXPECT_TRUE(ParticleType_Exists(type));  // forgotten, not destroyed
  Call("action_partemit_create", nullptr, {0, 0, 10, 20, 10, 20});
  Call("action_partsyst_destroy", nullptr, {});
  EXPECT_EQ(-1, ActionParticles_System());
  EXPECT_FALSE(ParticleSystem_Exists(system));
  // The destroyed system's emitters went with it: the slot gets a new one in
  // the next system, and bursts there.
  EXPECT_EQ(-1, ActionParticles_Emitter(0));
  Call("action_partemit_create", nullptr, {0, 0, 10, 20, 10, 20});
  Call("action_parttype_life", nullptr, {3, 10, 20});
  Call("action_partemit_burst", nullptr, {0, 3, 7});
  EXPECT_EQ(7, ParticleSystem_ParticleCount(ActionParticles_System()));
  Call("action_partsyst_destroy", nullptr, {});
}

// Counts and lives read whole: past the 32-bit range the nearest end, never
// their low bits.
TEST_F(ActionFamilyTest, ParticleCountsAndLivesPastTheIntegerRangeAreNotCut) {
  const double kTwo32 = 4294967296.0;
  Call("action_partsyst_create", nullptr, {0});  // slots that name nothing left from before
  // The low 32 bits of 2^32 + 10 are 10, a value that looks quite reasonable. Expecting INT32_MAX
  // and INT32_MIN is what tells a clamped reading from a cut one.
  Call("action_parttype_life", nullptr, {3, kTwo32 + 10, -kTwo32 - 20});
  const int32_t type = ActionParticles_Type(3);
  ASSERT_TRUE(ParticleType_Exists(type));
  EXPECT_EQ(INT32_MAX, ParticleType_Get(type)->lifeMin);
  EXPECT_EQ(INT32_MIN, ParticleType_Get(type)->lifeMax);
  Call("action_parttype_secondary", nullptr, {3, 3, kTwo32 + 2, 3, -kTwo32 - 2});
  EXPECT_EQ(INT32_MAX, ParticleType_Get(type)->stepNumber);
  EXPECT_EQ(INT32_MIN, ParticleType_Get(type)->deathNumber);
  Call("action_partemit_create", nullptr, {0, 0, 10, 20, 10, 20});
  Call("action_partemit_stream", nullptr, {0, 3, kTwo32 + 4});
  const CParticleSystem* s = ParticleSystem_Get(ActionParticles_System());
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(INT32_MAX, s->emitters[ActionParticles_Emitter(0)].streamNumber);
  Call("action_partsyst_destroy", nullptr, {});
}

// Steps, alarm numbers, frames, lives and the timeline's start and loop
// numbers read whole as well: 2^32 + 5 steps is not 5, alarm 2^32 is not
// alarm 0, loop 2^32 + 1 is not loop 1.
TEST_F(ActionFamilyTest, StepsAlarmsLivesAndTimelineNumbersPastTheIntegerRangeAreNotCut) {
  const double kTwo32 = 4294967296.0;
  CInstance* self = Make(oBare, 0, 0);
  Call("action_set_alarm", self, {kTwo32 + 5, 0});
  EXPECT_EQ(INT32_MAX, self->i_timer[0]);
  // The alarm number is read as INT32_MAX, which names no alarm. Cut to its low bits it would be 1
  // and would set alarm 1 to 7, so that alarm is checked to be still off.
  Call("action_set_alarm", self, {7, kTwo32 + 1});
  EXPECT_EQ(-1, self->i_timer[1]);
  // Relative: the sum keeps the end of the range instead of wrapping to a
  // negative (stopped) alarm.
  self->SetAlarm(2, 5);
  Code_SetArgumentRelative(1);
  Call("action_set_alarm", self, {kTwo32, 2});
  Code_SetArgumentRelative(0);
  EXPECT_EQ(INT32_MAX, self->i_timer[2]);

  constexpr uint32_t kRun = INSTANCE_TIMELINE_RUNNING, kLoop = INSTANCE_TIMELINE_LOOP;
  self->instanceFlags &= ~(kRun | kLoop);
  // Cut to their low bits these would be 0 and 1, the very values that start and loop a timeline.
  // Read whole they are neither, so both bits must stay clear.
  Call("action_timeline_set", self, {kTimeline, 0, kTwo32, kTwo32 + 1});
  EXPECT_EQ(0u, self->instanceFlags & (kRun | kLoop));

  g_GameRun.lives = 5;
  // Both numbers have 5 in their low 32 bits, the same as the lives. The last check compares with
  // a real 5, to show that equality can still succeed here.
  EXPECT_EQ(0, Real("action_if_life", self, {kTwo32 + 5, 0}));
  EXPECT_EQ(0, Real("action_if_life", self, {-kTwo32 + 5, 0}));
  EXPECT_EQ(1, Real("action_if_life", self, {5, 0}));
}

TEST_F(ActionFamilyTest, SlotNumbersOutsideTheSixteenAreRefused) {
  // Compared as a difference, since types made by earlier tests may still exist: forgetting a slot
  // does not destroy its type.
  const int32_t typesBefore = ParticleType_Count();
  struct Case {
    const char* action;
    std::vector<double> args;
    const char* report;
  };
  // The secondary row is refused for its step slot 99, but its own slot 0 is valid and has been
  // filled by then. That accounts for the one new type at the end.
  const Case cases[] = {
      {"action_parttype_life", {16, 1, 2}, "particle type slot 16 is outside 0..15"},
      {"action_parttype_create_old", {-1, 0, 1, 1, 0, 0}, "particle type slot -1 is outside 0..15"},
      {"action_parttype_secondary", {0, 99, 1, 0, 1}, "step particle type slot 99"},
      {"action_partemit_create", {16, 0, 0, 1, 0, 1}, "emitter slot 16 is outside 0..15"},
      {"action_partemit_destroy", {-3}, "emitter slot -3"},
      {"action_partemit_stream", {1000000, 0, 5}, "emitter slot 1000000"},
  };
  for (const Case& c : cases) {
    std::vector<Arg> args(c.args.begin(), c.args.end());
    Call(c.action, nullptr, std::move(args));
    EXPECT_TRUE(Reported(c.report)) << c.action;
  }
  // This time the emitter slot is good and the type slot is not. The burst must be refused as a
  // whole, leaving the system without particles.
  Call("action_partemit_create", nullptr, {1, 0, 0, 1, 0, 1});
  Call("action_partemit_burst", nullptr, {1, 16, 5});
  EXPECT_TRUE(Reported("particle type slot 16"));
  EXPECT_EQ(0, ParticleSystem_ParticleCount(ActionParticles_System()));
  // Only the secondary case's own slot 0 made a type.
  EXPECT_EQ(typesBefore + 1, ParticleType_Count());
}

// ---- Rooms and the game ----------------------------------------------------------------------------------

TEST_F(ActionFamilyTest, RoomAndGameActionsAskForTheirChange) {
  struct Case {
    const char* action;
    std::vector<double> args;
    int32_t code;
  };
  const Case cases[] = {
      {"action_another_room", {2}, 2},
      {"action_next_room", {}, 1},
      {"action_current_room", {}, 0},
      {"action_restart_game", {}, ROOM_CHANGE_RESTART_GAME},
  };
  for (const Case& c : cases) {
    // The actions only ask for a change, and nothing here carries it out. The code is reset for
    // each row so that one request cannot pass for the next.
    g_RoomChangeCode = ROOM_CHANGE_NONE;
    std::vector<Arg> args(c.args.begin(), c.args.end());
    Call(c.action, nullptr, std::move(args));
    EXPECT_EQ(c.code, g_RoomChangeCode) << c.action;
  }
  // Before the first room there is no previous one: a fatal report ends the game.
  g_RoomChangeCode = ROOM_CHANGE_NONE;
  Call("action_previous_room", nullptr, {});
  EXPECT_EQ(ROOM_CHANGE_ABORT_GAME, g_RoomChangeCode);
}

// ---- Messages -----------------------------------------------------------------------------------------

TEST_F(ActionFamilyTest, MessagesShowTheValuesTextWithHashesAsLineBreaks) {
  // Without a dialog function the message goes to standard output, where the test can capture it.
  ShowMessage_SetDialog(nullptr);
  // The number is shown with two decimals, so 2.5 reads "2.50".
  for (auto [value, shown] : {std::pair{Arg("one#two"), "ShowMessage: one\ntwo\n"},
                              std::pair{Arg(2.5), "ShowMessage: 2.50\n"}}) {
    testing::internal::CaptureStdout();
    Call("action_message", nullptr, {value});
    EXPECT_EQ(shown, testing::internal::GetCapturedStdout());
  }
}

// ---- Settings ---------------------------------------------------------------------------------------------

TEST_F(ActionFamilyTest, SettingsActionsReachTheirStores) {
  CInstance* self = Make(oBare, 30, 40);
  Call("action_set_cursor", self, {kBoxSprite, 1});
  EXPECT_EQ(kBoxSprite, g_GameRun.cursorSprite);
  EXPECT_TRUE(g_Options.cursor);
  Call("action_set_cursor", self, {-1, 0});
  EXPECT_EQ(-1, g_GameRun.cursorSprite);
  EXPECT_FALSE(g_Options.cursor);
  Call("action_colour", self, {0x123456});
  // Only the lower 24 bits are compared, so whatever the drawing colour holds above them does not
  // matter.
  EXPECT_EQ(0x123456u, Draw_GetColour() & 0xFFFFFFu);
  Call("action_font", self, {-1, 2});
  EXPECT_EQ(2, Text_GetHAlign());
  HighScore_Add("someone", 500);
  // An ASSERT, so that the zero expected after clearing means the entry was removed and not that
  // it had never been added.
  ASSERT_EQ(500, HighScore_GetValue(1));
  Call("action_highscore_clear", self, {});
  EXPECT_EQ(0, HighScore_GetValue(1));
  // An effect at the (relative) point: below the instances with the last argument set.
  Action_SetRelative(true);
  Call("action_effect", self, {0, 10, 10, 1, 0xFFFFFF, 1});
  Action_SetRelative(false);
  ASSERT_NE(-1, Effect_BelowSystem());
  EXPECT_GT(ParticleSystem_ParticleCount(Effect_BelowSystem()), 0);
  // The system above the instances may never have been made, which is as good as an empty one;
  // asking for the particle count of -1 is avoided by the order of the test.
  EXPECT_TRUE(Effect_AboveSystem() == -1 || ParticleSystem_ParticleCount(Effect_AboveSystem()) == 0);
  // The CD actions read their arguments and answer as a machine without a drive.
  RValue untouched = Call("action_cd_play", self, {1, 2});
  // The action writes no result, so the value is still the undefined one that CallAction prepared.
  EXPECT_EQ(VALUE_UNDEFINED, RValue_Kind(&untouched));
  EXPECT_FALSE(g_Error.scriptFlag);
}

// ---- Bad input -----------------------------------------------------------------------------------------------

TEST_F(ActionFamilyTest, MissingResourcesAndShortCallsAreReported) {
  CInstance* self = Make(oBare, 0, 0);
  struct Case {
    const char* action;
    std::vector<Arg> args;
    const char* report;
  };
  // The game image has no sound or background, so even index 0 is reported as missing for those.
  // The last two rows give too few arguments and must be stopped before the action reads any.
  Case cases[] = {
      {"action_sound", {99, 0}, "Trying to play non-existing sound."},
      {"action_end_sound", {99}, "Trying to stop non-existing sound."},
      {"action_replace_sprite", {99, "a.png", 1}, "Trying to replace non-existing resource."},
      {"action_replace_sprite", {kBoxSprite, "no_such_file.png", 1}, "File does not exist."},
      {"action_replace_background", {0, "b.png"}, "Trying to replace non-existing resource."},
      {"action_replace_sound", {0, "c.wav"}, "Trying to replace non-existing resource."},
      {"action_draw_sprite", {99, 0, 0, 0}, "Trying to draw a non-existing sprite."},
      {"action_draw_background", {99, 0, 0, 0}, "Trying to draw a non-existing background."},
      {"action_webpage", {"https://example.org/"}, "Failed to open the webpage."},
      {"action_webpage", {""}, "Failed to open the webpage."},
      {"action_move_to", {1}, "action_move_to: needs 2 arguments, 1 given"},
      {"action_create_object", {}, "action_create_object: needs 3 arguments, 0 given"},
  };
  for (Case& c : cases) {
    // The arguments can be moved out, because each row is used once.
    Call(c.action, self, std::move(c.args));
    EXPECT_TRUE(Reported(c.report)) << c.action << ": " << c.report;
  }
  // Both failed replacements must leave the sprite table as it was. The position check at the end
  // shows that action_move_to, short of one argument, did not move the instance to the 1 it was
  // given.
  EXPECT_EQ(kBoxSprite, Sprite_Find("sBox"));  // the sprite is still there, unchanged
  EXPECT_EQ(8, Sprite_Get(kBoxSprite)->width);
  EXPECT_FLOAT_EQ(0, self->i_x);
}

}  // namespace
