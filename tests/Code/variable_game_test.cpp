// The game-wide built-in variables: script arguments, constants, the room and
// its background and view slots, score and lives, folders, the clock, input
// and the score display, read and written through the built-in table.
#include "Code/Variable_Game.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Code/VM_Exec.h"
#include "Code/Variable_GameLinks.h"
#include "IO/LoadSave.h"
#include "Javascript/RefString.h"
#include "Platform/MemoryManager.h"
#include "Support/FrameTimer.h"
#include "VariableTestSupport.h"

namespace {

using variabletest::Real;

// Holds the state that the hooks below read, such as the room and the date, and records what the
// variables did through them, such as events run and culling invalidations.
struct Recorder {
  RoomVariables room = {};
  bool hasRoom = true;
  int32_t cullInvalidations = 0;
  std::vector<std::pair<int32_t, int32_t>> events;
  int32_t lastChar = 0;
  std::string keyboard;
  struct tm date = {};
};

// The hooks are plain functions without a context argument, so they and the tests meet in this one
// shared object.
Recorder& Rec() {
  static Recorder r;
  return r;
}

RoomVariables* CurrentRoom() { return Rec().hasRoom ? &Rec().room : nullptr; }
void Invalidate() { ++Rec().cullInvalidations; }
void PerformAll(int32_t type, int32_t number) { Rec().events.push_back({type, number}); }
// Background 3 is the only one that exists, at 64 by 32. For other indexes the outputs stay
// untouched and the caller has to go by the result.
bool BackgroundSize(int32_t index, int32_t* w, int32_t* h) {
  if (index != 3) return false;
  *w = 64;
  *h = 32;
  return true;
}
int32_t LastChar() { return Rec().lastChar; }
void SetLastChar(int32_t c) { Rec().lastChar = c; }
// Records a null pointer as a marker text, so that a test can tell it from an empty string.
void SetKeyboard(const char* text) { Rec().keyboard = text != nullptr ? text : "<null>"; }
void Date(struct tm* out) { *out = Rec().date; }

// Connects the built-in table to the recorder and offers access by variable name. The helpers pass
// no instance, since these variables belong to the game and not to an instance.
class GameVariables : public variabletest::VariableFixture {
 protected:
  void SetUp() override {
    VariableFixture::SetUp();
    // Without this bind the names exist in the table but read undefined and refuse stores.
    ASSERT_TRUE(Variable_Game_Bind());
    Rec() = Recorder{};
    GameLinkHooks hooks = {};
    hooks.currentRoom = CurrentRoom;
    hooks.invalidateCullBounds = Invalidate;
    hooks.performEventAll = PerformAll;
    hooks.backgroundSize = BackgroundSize;
    hooks.lastChar = LastChar;
    hooks.setLastChar = SetLastChar;
    hooks.setKeyboardString = SetKeyboard;
    hooks.currentDate = Date;
    GameLinks_SetHooks(&hooks);
    GameRun_Reset();
    g_Error.suppressed = false;
    // The flag is global to the program and changes how room_speed is stored, so its old value is
    // kept and put back in TearDown.
    savedFlag_ = FrameTimerGameFlag;
    FrameTimerGameFlag = false;
  }

  void TearDown() override {
    // Setting room_caption leaves allocated text in the recorder's room. It is released here and
    // the pointer cleared, so the next SetUp does not lose it by overwriting the recorder.
    MemFree(Rec().room.caption);
    Rec().room.caption = nullptr;
    GameRun_Reset();
    GameLinks_SetHooks(nullptr);
    // The current arguments may still point at an array local to the test that has just ended.
    VM_SetCurrentArgs({0, nullptr});
    FrameTimerGameFlag = savedFlag_;
    VariableFixture::TearDown();
  }

  // The result of the read is not checked here; a caller sees a failure by the kind of the value.
  // The caller also has to free a value that holds a string.
  RValue Get(const char* name, int32_t index = ARRAY_INDEX_NONE) {
    RValue out;
    RValue_InitUnset(&out);
    int32_t id = Variable_BuiltIn_Find(name);
    EXPECT_GE(id, 0) << name;
    Variable_GetValue(nullptr, id, index, &out);
    return out;
  }

  double Num(const char* name, int32_t index = ARRAY_INDEX_NONE) {
    RValue v = Get(name, index);
    EXPECT_EQ(RValue_Kind(&v), VALUE_REAL) << name;
    double x = v.val;
    RValue_Free(&v);
    return x;
  }

  std::string Str(const char* name) {
    RValue v = Get(name);
    EXPECT_EQ(RValue_Kind(&v), VALUE_STRING) << name;
    // The text belongs to the value, so it is copied before the value is freed.
    std::string s = RValue_StringText(&v) != nullptr ? RValue_StringText(&v) : "<null>";
    RValue_Free(&v);
    return s;
  }

  // Takes over the value and frees it after the store, so a test can pass Text("...") directly.
  // What has been stored must therefore survive this release.
  bool Set(const char* name, RValue value, int32_t index = ARRAY_INDEX_NONE) {
    bool ok = Variable_SetValue(nullptr, Variable_BuiltIn_Find(name), index, &value);
    RValue_Free(&value);
    return ok;
  }

  static RValue Text(const char* s) {
    RValue v;
    v.flags = 0;
    RValue_InitString(&v, s);
    return v;
  }

  bool savedFlag_ = false;
};

// These are the values right after GameRun_Reset, among them lives at -1 and health at 100.
// debug_mode is the reverse of debuggerOff, so it is read with the flag both ways.
TEST_F(GameVariables, ConstantsAndPublishedValuesReadAsTheirValues) {
  g_GameHeader.debuggerOff = true;
  struct Case {
    const char* name;
    double value;
  } cases[] = {
      {"debug_mode", 0},     {"infinity", HUGE_VAL}, {"secure_mode", 0}, {"webgl_enabled", 1},
      {"display_aa", 0},     {"async_load", -1},     {"event_data", -1}, {"transition_steps", 0},
      {"argument_count", 0}, {"score", 0},           {"lives", -1},      {"health", 100},
      {"show_score", 1},     {"show_lives", 0},      {"room_first", -1}, {"room_last", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Num(c.name), c.value) << c.name;
  g_GameHeader.debuggerOff = false;
  EXPECT_EQ(Num("debug_mode"), 1);

  // A NaN is unequal to itself, so an ordinary comparison would fail. Comparing the bits also pins
  // which NaN it is.
  double nan = Num("NaN");
  uint64_t bits;
  memcpy(&bits, &nan, 8);
  EXPECT_EQ(bits, 0x7ff8000000000000ull);
  RValue p = Get("pointer_invalid");
  EXPECT_EQ(RValue_Kind(&p), VALUE_PTR);
  EXPECT_EQ(p.v64, -1);
  p = Get("pointer_null");
  EXPECT_EQ(RValue_Kind(&p), VALUE_PTR);
  EXPECT_EQ(p.ptr, nullptr);
  p = Get("undefined");
  EXPECT_EQ(RValue_Kind(&p), VALUE_UNDEFINED);
}

// Ties go to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2. background_visible
// turns the rounded number into a flag, so 1.5 reads back as 1. background_x and view_angle are
// not rounded but kept as floats, which is why 0.1 returns as the nearest float.
TEST_F(GameVariables, SettersRoundToNearestWithTiesToEven) {
  struct Case {
    const char* name;
    double assigned;
    double read;
  } cases[] = {
      {"score", 0.5, 0},
      {"score", 1.5, 2},
      {"score", 2.5, 2},
      {"score", -1.5, -2},
      {"room_width", 10.5, 10},
      {"room_height", 11.5, 12},
      {"background_visible", 0.5, 0},
      {"background_visible", 1.5, 1},
      {"view_xport", 3.5, 4},
      {"background_x", 2.25, 2.25},
      {"view_angle", 0.1, static_cast<double>(0.1f)},
      {"cursor_sprite", 6.5, 6},
      {"room_persistent", 0.6, 1},
      {"background_colour", 255.4, 255},
      {"background_color", 16.5, 16},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Set(c.name, Real(c.assigned))) << c.name;
    EXPECT_EQ(Num(c.name), c.read) << c.name << " = " << c.assigned;
  }
}

TEST_F(GameVariables, ArgumentsReadWhatTheScriptWasGiven) {
  RValue args[2] = {Real(7), Text("two")};
  VM_SetCurrentArgs({2, args});
  EXPECT_EQ(Num("argument_count"), 2);
  EXPECT_EQ(Num("argument0"), 7);
  EXPECT_EQ(Str("argument1"), "two");
  // A named argument beyond the two given simply reads as undefined.
  RValue missing = Get("argument2");
  EXPECT_EQ(RValue_Kind(&missing), VALUE_UNDEFINED);
  EXPECT_EQ(Num("argument", 0), 7);

  // Reading argument[n] beyond the count is a fatal report, not a read past the array.
  RValue beyond = Get("argument", 5);
  EXPECT_EQ(RValue_Kind(&beyond), VALUE_UNDEFINED);
  EXPECT_TRUE(g_Error.shown);
  ASSERT_NE(g_Error.last, nullptr);
  EXPECT_NE(std::string(g_Error.last->text).find("illegal access of argument, argument is not provided to script"),
            std::string::npos);
  // The second argument holds a string, and the array belongs to the test, so the test releases
  // it.
  for (RValue& a : args) RValue_Free(&a);
}

// Stores land directly in the array given to VM_SetCurrentArgs. A refused store must leave both
// values alone, report the illegal assignment and request exit code 1.
TEST_F(GameVariables, ArgumentStoresBeyondTheGivenArgumentsAreRefused) {
  RValue args[2] = {Real(1), Real(2)};
  VM_SetCurrentArgs({2, args});
  struct Case {
    const char* name;
    int32_t index;
    bool stored;
    int32_t slot;  // where a stored value lands
  } cases[] = {
      {"argument1", ARRAY_INDEX_NONE, true, 1},    {"argument", 1, true, 1},
      {"argument5", ARRAY_INDEX_NONE, false, -1},  {"argument", 9, false, -1},
      {"argument15", ARRAY_INDEX_NONE, false, -1},
      // argument[n] names argument n whatever n is: no index, one past the
      // sixteen named ones and a negative one name none of the two given.
      {"argument", ARRAY_INDEX_NONE, false, -1},   {"argument", 40, false, -1},
      {"argument", -1, false, -1},
  };
  for (const Case& c : cases) {
    // Exits and values are set back for each row, so an exit or a stored 99 from an earlier row
    // cannot influence the next.
    codetest::Exits().clear();
    args[0] = Real(1);
    args[1] = Real(2);
    EXPECT_EQ(Set(c.name, Real(99), c.index), c.stored) << c.name << "[" << c.index << "]";
    if (c.stored) {
      EXPECT_EQ(args[c.slot].val, 99);
      EXPECT_TRUE(codetest::Exits().empty());
    } else {
      EXPECT_EQ(args[0].val, 1);
      EXPECT_EQ(args[1].val, 2);
      EXPECT_EQ(codetest::Exits(), std::vector<int>{1}) << c.name;
      EXPECT_NE(std::string(Error_LastMessage()).find("illegal assignment of argument"), std::string::npos);
    }
  }
  // An element store into an argument the script was given goes inside it.
  EXPECT_TRUE(Set("argument0", Real(5), 2));
  // The index means different things here: argument with an index picks an argument, but argument0
  // with an index picks an element inside the first one. The number held there is replaced by an
  // array whose element 2 is 5.
  EXPECT_EQ(RValue_Kind(&args[0]), VALUE_ARRAY);
  EXPECT_EQ(Num("argument0", 2), 5);
  for (RValue& a : args) RValue_Free(&a);
}

// The speed is rounded before it is checked: 0.4 becomes 0 and is refused, leaving 30 in place,
// while 0.6 becomes 1 and is stored. 2.5 is a tie and goes to 2.
TEST_F(GameVariables, RoomSpeedStoresTheSpeedThatPassedTheCheck) {
  Rec().room.speed = 30;
  EXPECT_FALSE(Set("room_speed", Real(0.4)));
  EXPECT_EQ(Rec().room.speed, 30);
  struct Case {
    double assigned;
    int32_t stored;
  } cases[] = {{0.6, 1}, {1.4, 1}, {59.6, 60}, {2.5, 2}};
  for (const Case& c : cases) {
    EXPECT_TRUE(Set("room_speed", Real(c.assigned)));
    EXPECT_EQ(Rec().room.speed, c.stored) << c.assigned;
    EXPECT_EQ(Num("room_speed"), c.stored);
  }
  // With the second-generation flag the frame timer holds the speed as
  // given, fractions included.
  FrameTimerGameFlag = true;
  // The timer is global, so the whole structure is copied and put back once the loop is done.
  FrameTimer saved = GlobalFrameTimer;
  for (double assigned : {0.6, 59.94}) {
    EXPECT_TRUE(Set("room_speed", Real(assigned)));
    EXPECT_EQ(FrameTimer_GetFps(&GlobalFrameTimer), assigned);
    EXPECT_EQ(Num("room_speed"), assigned);
  }
  GlobalFrameTimer = saved;
}

// 0.4 is above zero but rounds to 0, hence the wording of the message. The report is kept in
// g_Error.last, but it is not shown and no exit is requested.
TEST_F(GameVariables, RoomSpeedBelowOneIsReportedAndNotFatal) {
  EXPECT_FALSE(Set("room_speed", Real(0.4)));
  ASSERT_NE(g_Error.last, nullptr);
  EXPECT_NE(std::string(g_Error.last->text).find("Trying to set the room speed to a value <= 0."), std::string::npos);
  EXPECT_FALSE(g_Error.shown);
  EXPECT_TRUE(codetest::Exits().empty());
}

// The event runs when the value passes from above zero to zero or below. Lives go from 3 to 0 and
// run event 7, 6; going on to -1 starts from zero and runs nothing.
TEST_F(GameVariables, LosingTheLastLifeOrHealthRunsItsEventOnce) {
  EXPECT_TRUE(Set("lives", Real(3)));
  EXPECT_TRUE(Set("lives", Real(0)));
  EXPECT_TRUE(Set("lives", Real(-1)));
  EXPECT_EQ(Rec().events, (std::vector<std::pair<int32_t, int32_t>>{{7, 6}}));
  Rec().events.clear();
  EXPECT_TRUE(Set("health", Real(0.5)));
  // A NaN compares false with zero, so storing it does not count as losing the last health. The
  // later step from 5 to -2 does, and gives the single event 7, 9.
  EXPECT_TRUE(Set("health", Real(NAN)));
  EXPECT_TRUE(Set("health", Real(5)));
  EXPECT_TRUE(Set("health", Real(-2)));
  EXPECT_EQ(Rec().events, (std::vector<std::pair<int32_t, int32_t>>{{7, 9}}));
}

// Stores into both transition variables report success, but the assigned value is dropped.
TEST_F(GameVariables, TransitionKindAlwaysReadsZero) {
  EXPECT_TRUE(Set("transition_kind", Real(4)));
  EXPECT_EQ(Num("transition_kind"), 0);
  EXPECT_TRUE(Set("transition_steps", Real(9)));
  EXPECT_EQ(Num("transition_steps"), 0);
}

TEST_F(GameVariables, RoomCaptionKeepsTextsOnly) {
  EXPECT_TRUE(Set("room_caption", Text("Level 1")));
  EXPECT_EQ(Str("room_caption"), "Level 1");
  // Storing a number is accepted and clears the caption. The null pointer then reads as an empty
  // string, not as undefined.
  EXPECT_TRUE(Set("room_caption", Real(3)));
  EXPECT_EQ(Rec().room.caption, nullptr);
  EXPECT_EQ(Str("room_caption"), "");
}

// The names cover the room itself, a background slot and a view slot, which all depend on there
// being a current room.
TEST_F(GameVariables, WithoutARoomTheRoomVariablesReadZeroAndRefuseStores) {
  Rec().hasRoom = false;
  for (const char* name : {"room_width", "room_speed", "background_visible", "view_xview", "view_enabled"}) {
    EXPECT_EQ(Num(name), 0) << name;
    EXPECT_FALSE(Set(name, Real(5))) << name;
  }
}

// Positions count from zero along the active list. Past its end, below zero or without an index
// the answer is -4, so a script gets a plain number in these cases too.
TEST_F(GameVariables, InstanceIdWalksTheActiveList) {
  EXPECT_EQ(Num("instance_id", 0), -4);
  EXPECT_EQ(Num("instance_count"), 0);
  Make(0, 0, 100001, -1, true);
  Make(0, 0, 100002, -1, true);
  EXPECT_EQ(Num("instance_count"), 2);
  struct Case {
    int32_t index;
    double id;
  } cases[] = {{0, 100001}, {1, 100002}, {2, -4}, {-1, -4}, {ARRAY_INDEX_NONE, -4}};
  for (const Case& c : cases) EXPECT_EQ(Num("instance_id", c.index), c.id) << c.index;
}

// Reads in every order agree with the list walked from its head, also right
// after instances move in the list or join it between two reads.
TEST_F(GameVariables, InstanceIdReadsInAnyOrderFollowTheList) {
  std::vector<CInstance*> made;
  for (int32_t k = 0; k < 300; ++k) made.push_back(Make(0, 0, 100001 + k, -1, true));
  // The expected order comes from following the links from the head afresh each time, without
  // going through the variable being tested.
  auto walked = [] {
    std::vector<double> ids;
    for (CInstance* i = instancetest::ActiveList()->head; i != nullptr; i = i->nextInRoom) ids.push_back(i->i_id);
    return ids;
  };
  // Reads forwards, then backwards, then in jumps: with 300 instances, k = 37 asks for 3737 % 300
  // = 137 and k = 74 for 274. A failed ASSERT leaves only this lambda, so the test itself goes on
  // to its next step.
  auto check = [&](const char* when) {
    const std::vector<double> ids = walked();
    const int32_t n = int32_t(ids.size());
    ASSERT_EQ(Num("instance_count"), n) << when;
    for (int32_t k = 0; k < n; ++k) ASSERT_EQ(Num("instance_id", k), ids[size_t(k)]) << when << " " << k;
    for (int32_t k = n; k-- > 0;) ASSERT_EQ(Num("instance_id", k), ids[size_t(k)]) << when << " " << k;
    for (int32_t k = 0; k < n; k += 37) ASSERT_EQ(Num("instance_id", (k * 101) % n), ids[size_t((k * 101) % n)]) << when;
    EXPECT_EQ(Num("instance_id", n), -4) << when;
  };
  check("appended");
  // Between two reads in order, the next one moves to the front.
  for (int32_t k = 0; k < 299; k += 3) {
    // This read leaves the walk at position k just before the list changes under it. The read of k
    // + 1 then has to follow the new links and not a position remembered from the old order.
    Num("instance_id", k);
    made[size_t(k)]->i_depth = -float(k);
    made[size_t(k)]->RelinkByDepth();
    ASSERT_EQ(Num("instance_id", k + 1), walked()[size_t(k + 1)]) << k;
  }
  check("moved by depth");
  for (int32_t k = 0; k < 20; ++k) {
    // Reads from the middle first, so that the new instance joins while a walk stands at 150. The
    // last position must then give the id just added.
    Num("instance_id", 150);
    made.push_back(Make(0, 0, 200001 + k, -1, true));
    ASSERT_EQ(Num("instance_id", int32_t(made.size()) - 1), 200001 + k);
  }
  check("joined");
}

// The C library counts years from 1900 and months from 0, so 126 reads as 2026 and month 0 as 1.
// Day, weekday and hour are passed on unchanged.
TEST_F(GameVariables, ClockFieldsAreCalendarValues) {
  Rec().date.tm_year = 126;
  Rec().date.tm_mon = 0;
  Rec().date.tm_mday = 9;
  Rec().date.tm_wday = 5;
  Rec().date.tm_hour = 13;
  EXPECT_EQ(Num("current_year"), 2026);
  EXPECT_EQ(Num("current_month"), 1);
  EXPECT_EQ(Num("current_day"), 9);
  EXPECT_EQ(Num("current_weekday"), 5);
  EXPECT_EQ(Num("current_hour"), 13);
}

// The separator is added only when it is absent, so "assets" and "assets/" read the same.
TEST_F(GameVariables, FoldersEndWithASeparator) {
  std::string saved = File_GetWorkingDirectory();
  File_SetWorkingDirectory("assets");
  EXPECT_EQ(Str("working_directory"), "assets/");
  File_SetWorkingDirectory("assets/");
  EXPECT_EQ(Str("working_directory"), "assets/");
  // Put back before the checks that follow, because a failed ASSERT would leave the test with the
  // wrong directory set.
  File_SetWorkingDirectory(saved.c_str());
  std::string program = Str("program_directory");
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.back(), '/');
}

// The value is a 64-bit integer even after a real has been stored, so Num, which expects a real,
// cannot be used here.
TEST_F(GameVariables, FontTexturePageSizeReadsBackAsAnInteger) {
  RValue v = Get("font_texture_page_size");
  EXPECT_EQ(RValue_Kind(&v), VALUE_INT64);
  EXPECT_EQ(v.v64, 1024);
  EXPECT_TRUE(Set("font_texture_page_size", Real(2048)));
  v = Get("font_texture_page_size");
  EXPECT_EQ(RValue_Kind(&v), VALUE_INT64);
  EXPECT_EQ(v.v64, 2048);
}

TEST_F(GameVariables, ReadOnlyVariablesRefuseStores) {
  for (const char* name : {"fps", "room_first", "argument_count", "view_current", "background_width", "mouse_x"}) {
    EXPECT_FALSE(Set(name, Real(1))) << name;
  }
}

// The valid slots are 0 to 7. No index, 8 and -1 fall back to view 0, while 7 reaches the last
// slot.
TEST_F(GameVariables, ViewIndicesOutsideTheEightSlotsMeanViewZero) {
  for (int32_t index : {ARRAY_INDEX_NONE, 8, -1}) {
    // Cleared for each index, so that 12.5 from the round before cannot make the check pass.
    Rec().room.views[0].xview = 0;
    EXPECT_TRUE(Set("view_xview", Real(12.5), index));
    EXPECT_EQ(Rec().room.views[0].xview, 12.5f) << index;
    EXPECT_EQ(Num("view_xview", index), 12.5);
  }
  EXPECT_TRUE(Set("view_yview", Real(3), 7));
  EXPECT_EQ(Rec().room.views[7].yview, 3.0f);
}

// The counter starts at zero for each variable, so a stale row must invalidate exactly once.
// Border, speed, followed object and visibility leave the counter alone.
TEST_F(GameVariables, OnlyRectanglePortAndAngleMarkTheCullingStale) {
  struct Case {
    const char* name;
    bool stale;
  } cases[] = {{"view_wport", true},   {"view_xview", true},   {"view_angle", true},   {"view_hborder", false},
               {"view_hspeed", false}, {"view_object", false}, {"view_visible", false}};
  for (const Case& c : cases) {
    Rec().cullInvalidations = 0;
    EXPECT_TRUE(Set(c.name, Real(2)));
    EXPECT_EQ(Rec().cullInvalidations, c.stale ? 1 : 0) << c.name;
  }
}

// The size is found in two steps, from the slot to its background index and from there to the
// backgroundSize hook. Slot 2 leads to background 3 and 64 by 32; slot 0 holds -1, for which the
// width is 0.
TEST_F(GameVariables, BackgroundSizeComesFromTheSlotsBackground) {
  Rec().room.backgrounds[0].index = -1;
  Rec().room.backgrounds[2].index = 3;
  EXPECT_EQ(Num("background_width", 0), 0);
  EXPECT_EQ(Num("background_width", 2), 64);
  EXPECT_EQ(Num("background_height", 2), 32);
}

TEST_F(GameVariables, KeyboardLastCharTakesTheFirstByteOfAString) {
  EXPECT_TRUE(Set("keyboard_lastchar", Text("AB")));
  EXPECT_EQ(Rec().lastChar, 'A');
  // 66 would be the letter B. The store reports success but changes nothing, so the character
  // stays A.
  EXPECT_TRUE(Set("keyboard_lastchar", Real(66)));
  EXPECT_EQ(Rec().lastChar, 'A');
  Rec().lastChar = 0xE9;
  // The character is a code point and reads back as UTF-8: 0xE9 becomes the two bytes C3 A9.
  EXPECT_EQ(Str("keyboard_lastchar"), "\xC3\xA9");
  EXPECT_TRUE(Set("keyboard_string", Text("typed")));
  EXPECT_EQ(Rec().keyboard, "typed");
  // A number stored here reaches the hook as a null pointer and so replaces the text, unlike the
  // number given to keyboard_lastchar.
  EXPECT_TRUE(Set("keyboard_string", Real(1)));
  EXPECT_EQ(Rec().keyboard, "<null>");
}

TEST_F(GameVariables, CaptionsShareTheStoredText) {
  EXPECT_TRUE(Set("caption_score", Text("Points: ")));
  EXPECT_EQ(Str("caption_score"), "Points: ");
  EXPECT_EQ(Str("caption_score"), "Points: ");
  ASSERT_NE(g_GameRun.captionScore, nullptr);
  // Both reads handed out the stored text and Str released it again, so only the reference held by
  // the game state is left. A higher count would mean that a read or the store had leaked one.
  EXPECT_EQ(g_GameRun.captionScore->refcount, 1);
  // A number is refused and the old caption stays, whereas room_caption accepts a number and
  // clears its text.
  EXPECT_FALSE(Set("caption_score", Real(4)));
  EXPECT_EQ(Str("caption_score"), "Points: ");
}

// The marker records that a script has set show_score at all, so it becomes true even though the
// value stored is 0.
TEST_F(GameVariables, ShowScoreSetsTheDisplayMarker) {
  EXPECT_FALSE(g_GameRun.scoreDisplaySet);
  EXPECT_TRUE(Set("show_score", Real(0)));
  EXPECT_EQ(Num("show_score"), 0);
  EXPECT_TRUE(g_GameRun.scoreDisplaySet);
}

// Here 0.5 counts as true, while the rounding setters such as score and background_visible turn
// 0.5 into 0. The two must not share one conversion.
TEST_F(GameVariables, ErrorVariablesReadTheErrorState) {
  EXPECT_TRUE(Set("error_occurred", Real(0.5)));
  EXPECT_EQ(Num("error_occurred"), 1);
  EXPECT_TRUE(Set("error_occurred", Real(0.4)));
  EXPECT_EQ(Num("error_occurred"), 0);
  EXPECT_TRUE(Set("error_last", Text("boom")));
  EXPECT_EQ(Str("error_last"), "boom");
}

}  // namespace
