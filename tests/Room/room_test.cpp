// Rooms from the ROOM chunk, the room table, and the run state moving the
// game between rooms: a golden transcript of the events of a fixture game
// whose events and creation codes are compiled functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>
#include <iterator>
#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Services.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Room/Room_Main.h"
#include "Run/Run_Pending.h"
#include "Run/Run_Room.h"
#include "Runner/Code_Link.h"
#include "Runner/GameData_Services.h"
#include "Runner/GameData_State.h"
#include "Runner/Runner_Load.h"

namespace {

// Loads a fixture game from memory, runs its rooms in-process and checks the room table, the room
// order, run-time edits, room changes, scrolling, tile sorting, damaged data and activation.
// Events and creation codes arrive at small compiled functions that append lines to this shared
// transcript, which tests compare with an expected list. The fixture links those functions before
// a test calls Load, and tests that need a running room call Game_StartRun after it. Teardown
// unwinds the global state the tests share.
std::vector<std::string> g_transcript;

// The vector builds its own string from the text, so callers may pass a local buffer or a
// temporary.
void Log(const char* text) { g_transcript.emplace_back(text); }

// One function serves many table entries, so the line is told apart by g_CurrentEvent and the
// running room, not by the function. An Other_4 event of oPlain gives "oPlain 7/4 #100002 in
// rFirst"; a null self is written as #-1.
void LogEvent(CInstance* self, CInstance*) {
  char line[160];
  snprintf(line, sizeof line, "%s %d/%d #%d in %s", Object_GetName(g_CurrentEvent.objectIndex), g_CurrentEvent.type,
           g_CurrentEvent.subtype, self != nullptr ? self->i_id : -1, Room_GetName(g_GameRun.roomIndex));
  Log(line);
}
void FirstRoomCode(CInstance*, CInstance*) { Log("creation code of rFirst"); }
void SecondRoomCode(CInstance*, CInstance*) { Log("creation code of rSecond"); }
void KeeperCode(CInstance* self, CInstance*) { Log(("keeper creation code #" + std::to_string(self->i_id)).c_str()); }
void KeeperPreCode(CInstance* self, CInstance*) {
  Log(("keeper pre-create code #" + std::to_string(self->i_id)).c_str());
}

// Links a code name to the function that runs for it. Only code named here can leave a line:
// oPlain has no CleanUp or Other_2 entry, and there is none for a creation code of rThird, so the
// golden transcript shows nothing for them.
const CompiledCodeEntry kTable[] = {
    {"tsl_Object_oKeeper_PreCreate_0", reinterpret_cast<void*>(&LogEvent)},
    {"tsl_Object_oKeeper_Create_0", reinterpret_cast<void*>(&LogEvent)},
    {"tsl_Object_oKeeper_Other_2", reinterpret_cast<void*>(&LogEvent)},
    {"tsl_Object_oKeeper_Other_3", reinterpret_cast<void*>(&LogEvent)},
    {"tsl_Object_oKeeper_Other_4", reinterpret_cast<void*>(&LogEvent)},
    {"tsl_Object_oKeeper_Other_5", reinterpret_cast<void*>(&LogEvent)},
    {"tsl_Object_oKeeper_CleanUp_0", reinterpret_cast<void*>(&LogEvent)},
    {"tsl_Object_oPlain_Create_0", reinterpret_cast<void*>(&LogEvent)},
    {"tsl_Object_oPlain_Other_4", reinterpret_cast<void*>(&LogEvent)},
    {"tsl_Object_oPlain_Other_5", reinterpret_cast<void*>(&LogEvent)},
    {"tsl_Room_rFirst_Create", reinterpret_cast<void*>(&FirstRoomCode)},
    {"tsl_Room_rSecond_Create", reinterpret_cast<void*>(&SecondRoomCode)},
    {"tsl_RoomInstance_keeper_Create", reinterpret_cast<void*>(&KeeperCode)},
    {"tsl_RoomInstance_keeper_PreCreate", reinterpret_cast<void*>(&KeeperPreCode)},
};

// Room indexes as the fixture game stores them; they double as arguments for Room_Get and
// Room_Switch.
enum { kFirst = 0, kSecond = 1, kThird = 2, kEmpty = 3 };

// Each test starts with the image read but not loaded, so it can choose when to call Load and may
// patch the bytes first.
class RoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameData_Free();
    Code_Variable_FreeAll();
    Function_Clear();
    Variable_BuiltIn_Init();
    Error_Reset();
    Object_RegisterServices();
    Run_RegisterServices();
    RunState_Init();
    g_transcript.clear();
    // Static, because the compiled game info carries pointers to these arrays and the game is
    // loaded only after SetUp has returned.
    static CompiledVariableRef* noVariables[] = {nullptr};
    static CompiledFunctionRef* noFunctions[] = {nullptr};
    Code_Link_SetCompiledGame(
        CompiledGameInfo{nullptr, 0, 0, 0, int32_t(std::size(kTable)), noVariables, noFunctions, kTable, nullptr});
    std::ifstream in(std::string(ZQ_FIXTURE_GAMES) + "/room_game.unx", std::ios::binary);
    // A fatal failure here makes the test framework skip the test body, but TearDown still runs.
    ASSERT_TRUE(in.good());
    image_.assign(std::istreambuf_iterator<char>(in), {});
  }
  void TearDown() override {
    // The run ends first, since ending it still performs events such as Room End and Game End,
    // which need the rooms, objects and compiled code freed below. A test may have ended the run
    // already, so this can be a second call.
    Game_EndRun();
    Room_FreeAll();
    Object_FreeEventLists();
    GameData_Free();
    Code_ClearTable();
    Code_Variable_FreeAll();
    // This flag is global and would otherwise carry over to later tests in the same process.
    CompiledMode = false;
    Error_Reset();
  }
  // The second stage runs only if the first succeeds. Standard output is captured either way and
  // kept in output_, where failing assertions print it and the damaged-data test searches it.
  bool Load() {
    testing::internal::CaptureStdout();
    bool ok = PreLoadGameData(image_.data(), uint32_t(image_.size())) &&
              LoadGameData(image_.data(), uint32_t(image_.size()));
    output_ = testing::internal::GetCapturedStdout();
    return ok;
  }
  // Loaded rooms point into these bytes through storedRecord, so the buffer must not change or go
  // away while a game is loaded.
  std::vector<uint8_t> image_;
  std::string output_;
};

TEST_F(RoomTest, TheChunkFillsTheRoomTable) {
  ASSERT_TRUE(Load()) << GameData_LastError() << output_;
  EXPECT_EQ(4, Room_Count());
  // The lookup is case sensitive: "rSecond" is found, while "rsecond" gives -1.
  EXPECT_EQ(kSecond, Room_Find("rSecond"));
  EXPECT_EQ(-1, Room_Find("rsecond"));
  // An index past the four rooms gives a placeholder name rather than null.
  EXPECT_STREQ("<undefined>", Room_GetName(9));
  CRoom* first = Room_Get(kFirst);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(320, first->width);
  EXPECT_EQ(200, first->height);
  EXPECT_EQ(60, first->speed);
  EXPECT_FALSE(first->persistent);
  EXPECT_TRUE(Room_Get(kSecond)->persistent);
  EXPECT_TRUE(first->views[0].visible);
  EXPECT_EQ(160.0f, first->views[0].wview);
  EXPECT_EQ(0, first->views[0].object);
  EXPECT_FALSE(first->views[1].visible);
  EXPECT_EQ(640.0f, first->views[1].wview);
  EXPECT_EQ(-1, first->backgrounds[0].index);
  ASSERT_NE(nullptr, first->storedInstances);
  EXPECT_EQ(2u, first->storedInstances->count);
  EXPECT_EQ(2, first->tileCount);
  ASSERT_NE(nullptr, first->creationCode);
  // A room without instances keeps no stored instance list, and its record says so.
  CRoom* empty = Room_Get(kEmpty);
  EXPECT_EQ(nullptr, empty->storedInstances);
  uint32_t listField;
  // The word at offset 48 of the record locates the instance list, and zero means there is none.
  // Copying it with memcpy avoids any demand on the record's alignment.
  memcpy(&listField, empty->storedRecord + 48, 4);
  EXPECT_EQ(0u, listField);
  EXPECT_EQ(nullptr, empty->creationCode);
}

TEST_F(RoomTest, TheRoomOrderNamesNeighbours) {
  ASSERT_TRUE(Load());
  const int32_t order[] = {3, 1, 2};
  Room_SetOrder(3, order);
  struct Case {
    // With the order 3, 1, 2, room 1 lies between 3 and 2. The first room's previous, the last
    // room's next and both neighbours of room 0, which the order leaves out, are all expected to
    // be 1: neither -1 nor a wrap to the other end.
    int32_t room, previous, next;
  } cases[] = {{1, 3, 2}, {3, 1, 1}, {2, 1, 1}, {0, 1, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.previous, Room_GetPrevious(c.room)) << c.room;
    EXPECT_EQ(c.next, Room_GetNext(c.room)) << c.room;
  }
  EXPECT_EQ(3, Room_GetFirst());
  EXPECT_EQ(2, Room_GetLast());
  // Takes just the first entry, so room 3 stands alone and has no next room.
  Room_SetOrder(1, order);
  EXPECT_EQ(-1, Room_GetNext(3));
}

TEST_F(RoomTest, AddDuplicateAndAssign) {
  ASSERT_TRUE(Load());
  // New rooms go to the end of the table: four are loaded, so this one gets index 4 and the
  // duplicate below gets 5. The index also forms the default name.
  EXPECT_EQ(4, Room_Add());
  EXPECT_STREQ("__newroom4", Room_GetName(4));
  EXPECT_EQ(5, Room_Duplicate(kFirst));
  EXPECT_STREQ("__newroom5", Room_GetName(5));
  EXPECT_EQ(-1, Room_Duplicate(42));
  CRoom* copy = Room_Get(5);
  EXPECT_EQ(320, copy->width);
  ASSERT_NE(nullptr, copy->storedInstances);
  EXPECT_EQ(2u, copy->storedInstances->count);
  // Assigning a room to itself keeps it; assigning another replaces it.
  CRoom* second = Room_Get(kSecond);
  EXPECT_TRUE(Room_Assign(kSecond, kSecond));
  EXPECT_EQ(second, Room_Get(kSecond));
  EXPECT_TRUE(Room_Get(kSecond)->persistent);
  // The destination comes first: room 4 takes on the contents of rThird. The refused assignment
  // from room 42 must leave that in place, which the width comparison then confirms.
  EXPECT_TRUE(Room_Assign(4, kThird));
  EXPECT_FALSE(Room_Assign(4, 42));
  EXPECT_EQ(Room_Get(kThird)->width, Room_Get(4)->width);
  // A record added at run time carries no creation code.
  int32_t id = Room_Get(kThird)->AddInstanceRecord(1, 5.5f, 6.5f);
  EXPECT_EQ(Room_GetLastInstanceId(), id);
  // A duplicate copies the records added to a loaded room that had none.
  Room_Get(kEmpty)->AddInstanceRecord(1, 7, 8);
  CRoom* duplicate = Room_Get(Room_Duplicate(kEmpty));
  ASSERT_NE(nullptr, duplicate);
  ASSERT_NE(nullptr, duplicate->storedInstances);
  EXPECT_EQ(1u, duplicate->storedInstances->count);
  // Makes rThird the only room in the order, so the run starts there and creates the instance
  // recorded above under the id that AddInstanceRecord returned.
  Room_SetOrder(1, std::vector<int32_t>{kThird}.data());
  Game_StartRun();
  CInstance* added = InstanceIdMap_Find(id);
  ASSERT_NE(nullptr, added);
  EXPECT_EQ(nullptr, added->creationCode);
  // The record was added at x 5.5, and the instance stands at 5.0: the fraction is dropped, not
  // rounded up.
  EXPECT_EQ(5.0f, added->i_x);
}

TEST_F(RoomTest, GoldenTranscriptAcrossRoomChangesRestartAndGameEnd) {
  ASSERT_TRUE(Load());
  Game_StartRun();
  ASSERT_NE(nullptr, g_RunRoom);
  CInstance* keeper = InstanceIdMap_Find(100001);
  ASSERT_NE(nullptr, keeper);
  EXPECT_EQ(10.0f, keeper->i_x);
  EXPECT_EQ(2.0f, keeper->i_imagescalex);
  EXPECT_EQ(3.0f, keeper->i_imagescaley);
  EXPECT_EQ(45.0f, keeper->i_imageangle);
  EXPECT_EQ(0x0000FFu, keeper->i_imageblend);
  // Opacity is a fraction of 255, here about 0.502, which is not exact in floating point and so
  // gets a tolerance.
  EXPECT_NEAR(128.0f / 255.0f, keeper->i_imagealpha, 1e-6);
  EXPECT_NE(0u, keeper->instanceFlags & INSTANCE_CREATED);
  // The route visits rSecond twice because it is persistent: the second visit logs Room Start
  // again but neither the Create event of #100003 nor the room's creation code.
  Room_Switch(kSecond);
  Room_Switch(kThird);
  Room_Switch(kSecond);
  Game_EndRun();
  // A second run must begin afresh: the same ids return, Game Start and the creation events are
  // logged again, and nothing of rSecond is left over.
  Game_StartRun();
  Game_EndRun();
  // The keeper #100001 shows up in each room visited without being created again, so it travels
  // with the game. Ending a run logs Room End for the room, then the keeper's Clean Up (12/0) and
  // lastly its Game End (7/3).
  const std::vector<std::string> expected = {
      // The first room: creation events in record order, Game Start, the
      // room's creation code, Room Start in depth order.
      "oKeeper 14/0 #100001 in rFirst",
      "keeper pre-create code #100001",
      "oKeeper 0/0 #100001 in rFirst",
      "keeper creation code #100001",
      "oPlain 0/0 #100002 in rFirst",
      "oKeeper 7/2 #100001 in rFirst",
      "creation code of rFirst",
      "oPlain 7/4 #100002 in rFirst",
      "oKeeper 7/4 #100001 in rFirst",
      "oPlain 7/5 #100002 in rFirst",
      "oKeeper 7/5 #100001 in rFirst",
      "oPlain 0/0 #100003 in rSecond",
      "creation code of rSecond",
      "oPlain 7/4 #100003 in rSecond",
      "oKeeper 7/4 #100001 in rSecond",
      "oPlain 7/5 #100003 in rSecond",
      "oKeeper 7/5 #100001 in rSecond",
      "oPlain 0/0 #100004 in rThird",
      "oPlain 7/4 #100004 in rThird",
      "oKeeper 7/4 #100001 in rThird",
      "oPlain 7/5 #100004 in rThird",
      "oKeeper 7/5 #100001 in rThird",
      "oPlain 7/4 #100003 in rSecond",
      "oKeeper 7/4 #100001 in rSecond",
      "oPlain 7/5 #100003 in rSecond",
      "oKeeper 7/5 #100001 in rSecond",
      "oKeeper 12/0 #100001 in rSecond",
      "oKeeper 7/3 #100001 in rSecond",
      "oKeeper 14/0 #100001 in rFirst",
      "keeper pre-create code #100001",
      "oKeeper 0/0 #100001 in rFirst",
      "keeper creation code #100001",
      "oPlain 0/0 #100002 in rFirst",
      "oKeeper 7/2 #100001 in rFirst",
      "creation code of rFirst",
      "oPlain 7/4 #100002 in rFirst",
      "oKeeper 7/4 #100001 in rFirst",
      "oPlain 7/5 #100002 in rFirst",
      "oKeeper 7/5 #100001 in rFirst",
      "oKeeper 12/0 #100001 in rFirst",
      "oKeeper 7/3 #100001 in rFirst",
  };
  EXPECT_EQ(expected, g_transcript);
}

// Keeps the order of the list, which the activation test compares along with the membership.
std::vector<int32_t> ListIds(const InstanceList& list) {
  std::vector<int32_t> ids;
  for (CInstance* i = list.head; i != nullptr; i = i->nextInRoom) ids.push_back(i->i_id);
  return ids;
}

// Reads the object's own instance list, which is separate from the room's lists. A missing
// definition gives an empty result, as does an object without instances.
std::vector<int32_t> ObjectInstanceIds(const char* object) {
  std::vector<int32_t> ids;
  CObjectDef* def = Object_Get(Object_Find(object));
  for (InstanceNodeList::Node* node = def != nullptr ? def->instances.head : nullptr; node != nullptr; node = node->next)
    ids.push_back(node->item->i_id);
  return ids;
}

// The running rThird's first two background slots move by their speeds each scroll;
// its tiles sort deepest first, equal depths keeping their order.
TEST_F(RoomTest, ARoomScrollsItsBackgroundsAndSortsItsTilesDeepestFirst) {
  ASSERT_TRUE(Load()) << GameData_LastError() << output_;
  // The definition counts its stored tiles but has no tile array: sorting it
  // leaves it as it is.
  CRoom* definition = Room_Get(kThird);
  ASSERT_EQ(nullptr, definition->tiles);
  ASSERT_EQ(4, definition->tileCount);
  definition->SortTiles();
  EXPECT_EQ(4, definition->tileCount);
  Game_StartRun();
  Room_Switch(kThird);
  CRoom* third = g_RunRoom;
  ASSERT_NE(nullptr, third);
  ASSERT_NE(nullptr, third->tiles);
  third->ScrollBackgrounds();
  third->ScrollBackgrounds();
  struct Slot {
    int slot;
    float x, y;
  } slots[] = {{0, 10, 4}, {1, 0, 10}, {7, 0, 0}};
  // Positions after two scrolls; slot 7 is included to show that a slot beyond the first two stays
  // put.
  for (const Slot& s : slots) {
    EXPECT_EQ(s.x, third->backgrounds[s.slot].x) << s.slot;
    EXPECT_EQ(s.y, third->backgrounds[s.slot].y) << s.slot;
  }

  auto ids = [](CRoom* room) {
    std::vector<std::pair<float, int32_t>> out;
    for (int32_t t = 0; t < room->tileCount; ++t) out.emplace_back(room->tiles[t].depth, room->tiles[t].id);
    return out;
  };
  using Tiles = std::vector<std::pair<float, int32_t>>;
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  ASSERT_EQ((Tiles{{10, 5001}, {30, 5002}, {20, 5003}, {30, 5004}}), ids(third));
  third->SortTiles();
  // Tiles 5002 and 5004 share depth 30 and keep their stored order; 5001, first before sorting,
  // goes last with depth 10.
  const Tiles sorted = {{30, 5002}, {30, 5004}, {20, 5003}, {10, 5001}};
  EXPECT_EQ(sorted, ids(third));
  third->SortTiles();
  EXPECT_EQ(sorted, ids(third)) << "sorting sorted tiles changes nothing";
}

// A room record may hold at most 8 background and 8 view records: a room
// claiming a ninth is refused with a message naming it, and nothing loads.
TEST_F(RoomTest, MoreThanEightBackgroundOrViewRecordsAreRefused) {
  ASSERT_TRUE(Load()) << GameData_LastError() << output_;
  const uint8_t* stored = Room_Get(kThird)->storedRecord;
  ASSERT_TRUE(stored >= image_.data() && stored < image_.data() + image_.size());
  // The position is kept as an offset, because the pointer belongs to a load that each case frees.
  const size_t record = size_t(stored - image_.data());
  const std::vector<uint8_t> original = image_;
  auto u32 = [this](size_t at) {
    uint32_t v;
    memcpy(&v, image_.data() + at, 4);
    return v;
  };
  struct Case {
    size_t field;
    const char* message;
  } cases[] = {
      {40, "Chunk ROOM: room rThird has 9 background records; a room holds 8"},
      {44, "Chunk ROOM: room rThird has 9 view records; a room holds 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The loaded game has to go before its image is rewritten, as its rooms point into those
    // bytes. Restoring the original then leaves each case with a single altered list.
    Game_EndRun();
    Room_FreeAll();
    GameData_Free();
    image_ = original;
    // A ninth entry in the list, pointing at the list's first record.
    const uint32_t list = u32(record + c.field);
    ASSERT_EQ(8u, u32(list));
    const uint32_t nine = 9, first = u32(list + 4);
    memcpy(image_.data() + list, &nine, 4);
    memcpy(image_.data() + list + 4 + 32, &first, 4);
    EXPECT_FALSE(Load());
    EXPECT_NE(std::string::npos, output_.find(std::string(c.message) + "\n")) << output_;
    // The message naming the room goes to standard output, while the stored error stays general.
    EXPECT_STREQ("Chunk ROOM: its data is damaged", GameData_LastError());
  }
}

// Deactivating and activating instances of the running room moves them
// between its active and inactive lists and their object's instance list;
// an event performed on all instances reaches only the active ones.
TEST_F(RoomTest, ActivationsMoveInstancesAndEventsForAllReachOnlyActiveOnes) {
  ASSERT_TRUE(Load()) << GameData_LastError() << output_;
  Game_StartRun();
  ASSERT_NE(nullptr, g_RunRoom);
  CInstance* keeper = InstanceIdMap_Find(100001);
  CInstance* plain = InstanceIdMap_Find(100002);
  ASSERT_NE(nullptr, keeper);
  ASSERT_NE(nullptr, plain);
  const std::vector<int32_t> startOrder = ListIds(g_RunRoom->active);
  ASSERT_EQ((std::vector<int32_t>{100002, 100001}), startOrder);
  const std::string keeperStart = "oKeeper 7/4 #100001 in rFirst", plainStart = "oPlain 7/4 #100002 in rFirst";
  // A step gives the wanted sleep state of both instances, then the lists and events expected.
  // Steps build on one another: step 1 puts the keeper to sleep behind the already sleeping plain
  // one, hence inactive 100002, 100001.
  struct Step {
    bool keeperAsleep, plainAsleep;
    std::vector<int32_t> active, inactive, plains;
    std::vector<std::string> events;
  } steps[] = {
      {false, true, {100001}, {100002}, {}, {keeperStart}},
      {true, true, {}, {100002, 100001}, {}, {}},
      {false, false, startOrder, {}, {100002}, {plainStart, keeperStart}},
      {true, false, {100002}, {100001}, {100002}, {plainStart}},
      {false, false, startOrder, {}, {100002}, {plainStart, keeperStart}},
  };
  for (size_t k = 0; k < std::size(steps); ++k) {
    const Step& s = steps[k];
    SCOPED_TRACE("step " + std::to_string(k));
    // Setting the flag only marks the wish; ApplyActivations below does the moving between lists.
    for (auto [instance, asleep] : {std::pair{keeper, s.keeperAsleep}, std::pair{plain, s.plainAsleep}}) {
      if (asleep)
        instance->instanceFlags |= INSTANCE_DEACTIVATED;
      else
        instance->instanceFlags &= ~INSTANCE_DEACTIVATED;
    }
    g_RunRoom->ApplyActivations();
    EXPECT_EQ(s.active, ListIds(g_RunRoom->active));
    EXPECT_EQ(s.inactive, ListIds(g_RunRoom->inactive));
    EXPECT_EQ(s.plains, ObjectInstanceIds("oPlain"));
    // Drops the lines of the room's start and of the previous step, leaving those of the event
    // performed next. Other 4 is used because both objects have a logging function for it.
    g_transcript.clear();
    PerformEventAll(EVENT_OTHER, 4);
    EXPECT_EQ(s.events, g_transcript);
  }
}

}  // namespace
