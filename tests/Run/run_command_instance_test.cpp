// Instances made, destroyed and changed with their events (transcripts),
// sprites set, rooms changed by number and order with their fatal reports,
// the game's end code run once, and a restart asked for.
#include "Code/Variable_GameLinks.h"
#include "Room/Room_Layers.h"
#include "Run/CommandTestSupport.h"
#include "Runner/Runner_Load.h"

namespace {

using namespace commandtest;

// Codes handed to the exit hook. Non-empty after a command means that the command asked for the
// process to end.
std::vector<int> g_exits;

// Extends the shared fixture with an exit hook that notes the code and returns, so a test carries
// on after a fatal report and can check what was left behind. The hook and the headless flag are
// global state, hence both are put back before the base class tears down.
class CommandInstanceTest : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    g_Error.headless = true;
    g_exits.clear();
    Process_SetExitHook([](int code) { g_exits.push_back(code); });
  }
  void TearDown() override {
    Process_SetExitHook(nullptr);
    g_Error.headless = false;
    CommandFixture::TearDown();
  }
  // What a command printed (errors reach the console).
  template <typename F>
  std::string Printed(F&& command) {
    // Googletest allows one stdout capture at a time, so calls must not be nested. Only text
    // printed between the two capture calls is returned, which keeps the output of earlier cases
    // out of the checks.
    Error_Reset();
    testing::internal::CaptureStdout();
    command();
    return testing::internal::GetCapturedStdout();
  }
};

using Log = std::vector<std::string>;

TEST_F(CommandInstanceTest, CreatingPerformsPreCreateThenCreateAndMarksTheInstanceCreated) {
  Start(true);
  // Read before anything is created, because ids are handed out consecutively: the next instance
  // must get exactly this value plus one.
  const int32_t last = Room_GetLastInstanceId();
  CInstance* i = Command_InstanceCreate(oLogger, 5, 6);
  ASSERT_NE(nullptr, i);
  // A log entry is the object's name and an event number. Here 14 is PreCreate and 0 is Create;
  // the destroying tests below see 1 for Destroy and 12 for CleanUp.
  EXPECT_EQ((Log{"oLogger 14", "oLogger 0"}), g_log);
  EXPECT_EQ(last + 1, i->i_id);
  EXPECT_EQ(i, InstanceIdMap_Find(i->i_id));
  EXPECT_NE(0u, i->instanceFlags & INSTANCE_CREATED);
  EXPECT_EQ(1, Command_InstanceNumber(oLogger));
  // The point is one pixel away from the instance's position (5, 6) on both axes, so the lookup
  // has to match the area covered rather than the origin.
  EXPECT_EQ(i, Command_InstancePosition(oLogger, nullptr, 6, 7));
  // At a depth: on a layer of that depth.
  CInstance* deep = Command_InstanceCreateDepth(oLoner, 250, 0, 0);
  ASSERT_NE(nullptr, deep);
  EXPECT_FLOAT_EQ(250.0f, deep->i_depth);
  CLayer* layer = Layer_FindById(g_RunRoom, deep->layerId);
  ASSERT_NE(nullptr, layer);
  EXPECT_EQ(250, layer->depth);
  // On a layer by id and by name (any case).
  CLayer* front = Layer_FindByName(g_RunRoom, "Front");
  ASSERT_NE(nullptr, front);
  CInstance* byId = Command_InstanceCreateLayer(oLoner, front->id, 0, 0);
  ASSERT_NE(nullptr, byId);
  EXPECT_EQ(front->id, byId->layerId);
  // No depth was passed: the instance takes the one of its layer, and Front lies at -50.
  EXPECT_FLOAT_EQ(-50.0f, byId->i_depth);
  CInstance* byName = Command_InstanceCreateLayerName(oLoner, "instances", 0, 0);
  ASSERT_NE(nullptr, byName);
  EXPECT_EQ(Layer_FindByName(g_RunRoom, "Instances")->id, byName->layerId);
}

TEST_F(CommandInstanceTest, CreatingWhatCannotBeMadeReportsAndMakesNothing) {
  Start(true);
  const int32_t before = Command_InstanceNumber(TARGET_ALL);
  // An unknown object or layer id is reported and the game goes on, while an unknown layer name
  // also asks for the exit. A null name is reported like an empty one.
  const struct {
    const char* what;
    std::function<CInstance*()> create;
    const char* message;
    bool exits;
  } cases[] = {
      {"no object 12", [] { return Command_InstanceCreate(12, 0, 0); },
       "Creating instance for non-existing object: 12", false},
      {"no object -1 at a depth", [] { return Command_InstanceCreateDepth(-1, 0, 0, 0); },
       "Creating instance for non-existing object: -1", false},
      {"no layer 777", [] { return Command_InstanceCreateLayer(oLoner, 777, 0, 0); },
       "Specified layer does not exist", false},
      {"no layer named Nowhere", [] { return Command_InstanceCreateLayerName(oLoner, "Nowhere", 0, 0); },
       "instance_create_layer :: specified layer \"Nowhere\" does not exist", true},
      {"no layer name", [] { return Command_InstanceCreateLayerName(oLoner, nullptr, 0, 0); },
       "instance_create_layer :: specified layer \"\" does not exist", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_exits.clear();
    // A non-null marker that is never dereferenced. It shows that the command really returned
    // null, which a variable starting at null could not.
    CInstance* made = reinterpret_cast<CInstance*>(1);
    std::string out = Printed([&] { made = c.create(); });
    EXPECT_EQ(nullptr, made);
    EXPECT_NE(std::string::npos, out.find(c.message)) << out;
    EXPECT_EQ(c.exits, !g_exits.empty());
  }
  EXPECT_EQ(before, Command_InstanceNumber(TARGET_ALL));
  EXPECT_TRUE(g_log.empty());
}

TEST_F(CommandInstanceTest, DestroyingRunsDestroyAndCleanUpOnceThenTheRoomRemovesIt) {
  Start(true);
  CInstance* logger = Command_InstanceCreate(oLogger, 0, 0);
  CInstance* twice = Command_InstanceCreate(oTwice, 50, 0);
  // Copied now so that the lookup after the removal pass needs no read through the instance
  // pointer.
  const int32_t loggerId = logger->i_id;
  g_log.clear();
  Command_InstanceDestroy(logger);
  Command_InstanceDestroy(logger);
  // The Destroy event of this one destroys its own instance again.
  Command_InstanceDestroy(twice);
  // Four requests reach the two instances: two from the test for the logger, one for the other and
  // one from inside its own Destroy event. Each instance still runs its events once, so a repeated
  // request has no effect even while the first is in progress.
  EXPECT_EQ((Log{"oLogger 1", "oLogger 12", "oTwice 1"}), g_log);
  // Destroyed instances drop out of the count at once, although they stay in the id map until the
  // removal pass.
  EXPECT_EQ(0, Command_InstanceNumber(TARGET_ALL));
  EXPECT_EQ(2, DestroyedInstanceCount);
  EXPECT_EQ(logger, InstanceIdMap_Find(loggerId));  // still there until the removal pass
  g_RunRoom->RemoveDeadInstances();
  EXPECT_EQ(nullptr, InstanceIdMap_Find(loggerId));
  EXPECT_EQ(nullptr, g_RunRoom->active.head);
}

TEST_F(CommandInstanceTest, DestroyingMatchingInstancesFollowsTheTargetRule) {
  Start(true);
  Make(oParent, 0, 0);
  Make(oChild, 0, 0);
  CInstance* loner = Make(oLoner, 0, 0);
  Make(oLoner, 0, 0);
  // An object target takes in its descendants: the parent and the child go, and of four instances
  // the two loners remain. An instance id then takes just one of them.
  Command_InstanceDestroyMatching(oParent);
  EXPECT_EQ(2, Command_InstanceNumber(TARGET_ALL));
  Command_InstanceDestroyMatching(loner->i_id);
  EXPECT_EQ(1, Command_InstanceNumber(TARGET_ALL));
  // Neither an unused id nor an unknown negative target matches anything, so the count stays at 1.
  Command_InstanceDestroyMatching(999);
  Command_InstanceDestroyMatching(-7);
  EXPECT_EQ(1, Command_InstanceNumber(TARGET_ALL));
  Command_InstanceDestroyMatching(TARGET_ALL);
  EXPECT_EQ(0, Command_InstanceNumber(TARGET_ALL));
  // The layer manager destroys a layer's instances through it.
  CInstance* onLayer = Command_InstanceCreateLayerName(oLogger, "Front", 0, 0);
  ASSERT_NE(nullptr, onLayer);
  g_log.clear();
  // The layer code reaches the destroy command through this hook, so it has to be installed before
  // the layer is destroyed. The events logged below come by that route.
  ASSERT_NE(nullptr, Layer_ServiceHooks().destroyInstances);
  Layer_Destroy(g_RunRoom, Layer_FindByName(g_RunRoom, "Front")->id);
  EXPECT_EQ((Log{"oLogger 1", "oLogger 12"}), g_log);
  EXPECT_NE(0u, onLayer->instanceFlags & INSTANCE_DESTROYED);
}

TEST_F(CommandInstanceTest, ChangingWithAndWithoutEvents) {
  Start(true);
  CInstance* shifter = Make(oShifter, 0, 0);
  // The cases share one instance and depend on their order: each starts from the object the
  // previous one left. Changing into the object it already has runs no events, even when they are
  // asked for.
  const struct {
    const char* what;
    int32_t into;
    bool perform;
    Log log;
    int32_t objectAfter;
  } cases[] = {
      {"without events", oLogger, false, {}, oLogger},
      {"into its own object", oLogger, true, {}, oLogger},
      {"with events, from the logger", oShifter, true, {"oLogger 1", "oLogger 12"}, oShifter},
      {"with events, into the logger", oLogger, true, {"oShifter 1", "oShifter 12", "oLogger 14", "oLogger 0"},
       oLogger},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_log.clear();
    Command_InstanceChange(shifter, c.into, c.perform);
    UpdateActiveLists();
    EXPECT_EQ(c.log, g_log);
    EXPECT_EQ(c.objectAfter, shifter->i_objindex);
  }
  std::string out = Printed([&] { Command_InstanceChange(shifter, 40, true); });
  EXPECT_NE(std::string::npos, out.find("Asking to change into non-existing object: 40")) << out;
  EXPECT_EQ(oLogger, shifter->i_objindex);
}

TEST_F(CommandInstanceTest, PositionCommandsActOnEveryInstanceUnderThePoint) {
  Start(true);
  CInstance* a = Command_InstanceCreate(oLogger, 0, 0);
  CInstance* b = Command_InstanceCreate(oLogger, 4, 4);
  CInstance* far = Command_InstanceCreate(oLogger, 40, 40);
  CInstance* dot = Make(oDot, 5, 5);  // its set pixel is at (5, 5) only
  g_log.clear();
  // Both a and b cover (6, 6). The dot does not, as its single set pixel is elsewhere, so it keeps
  // its object.
  Command_PositionChange(oShifter, false, 6, 6);
  UpdateActiveLists();
  EXPECT_EQ(oShifter, a->i_objindex);
  EXPECT_EQ(oShifter, b->i_objindex);
  EXPECT_EQ(oLogger, far->i_objindex);
  EXPECT_EQ(oDot, dot->i_objindex);
  EXPECT_TRUE(g_log.empty());
  Command_PositionDestroy(5, 5);
  // The dot is destroyed here too but logs nothing, which is why its flag is checked separately.
  EXPECT_EQ((Log{"oShifter 1", "oShifter 12", "oShifter 1", "oShifter 12"}), g_log);
  EXPECT_NE(0u, dot->instanceFlags & INSTANCE_DESTROYED);
  EXPECT_EQ(0u, far->instanceFlags & INSTANCE_DESTROYED);
  // The instance left at (40, 40) stands under this point, so there is something to change when
  // the bad object number is reported.
  std::string out = Printed([] { Command_PositionChange(-3, true, 40, 40); });
  EXPECT_NE(std::string::npos, out.find("Asking to change into non-existing object: -3")) << out;
}

TEST_F(CommandInstanceTest, SettingASpriteThatDoesNotExistReports) {
  Start(true);
  CInstance* i = Make(oLoner, 0, 0);
  const int32_t big = Sprite_Find("sBig");
  Command_SetSprite(i, big);
  EXPECT_EQ(big, i->i_spriteindex);
  // An 8 by 8 box at (0, 0) ends at pixel 7 and would miss one placed at (12, 12). The hit shows
  // that the collision area follows the new sprite.
  EXPECT_TRUE(Command_PlaceMeeting(Make(oLoner, 100, 100), i->i_id, 12, 12));
  std::string out = Printed([&] { Command_SetSprite(i, 55); });
  EXPECT_NE(std::string::npos, out.find("Setting instance to non-existing sprite: 55")) << out;
  // The failed call leaves the earlier sprite in place.
  EXPECT_EQ(big, i->i_spriteindex);
}

TEST_F(CommandInstanceTest, RoomChangesSetTheCodeAndEndTheGameOnAMissingRoom) {
  Start(true);
  // rA (index 0) is first, rC (2) last.
  const struct {
    const char* what;
    int32_t current;
    std::function<void()> command;
    int32_t code;
    // Null where the command must succeed without any report.
    const char* message;
  } cases[] = {
      {"goto 1", 0, [] { Command_RoomGoto(1); }, 1, nullptr},
      {"goto 99", 0, [] { Command_RoomGoto(99); }, ROOM_CHANGE_ABORT_GAME, "Unexisting room number: 99"},
      {"goto -1", 0, [] { Command_RoomGoto(-1); }, ROOM_CHANGE_ABORT_GAME, "Unexisting room number: -1"},
      {"next from the first", 0, Command_RoomGotoNext, 1, nullptr},
      {"next from the last", 2, Command_RoomGotoNext, ROOM_CHANGE_ABORT_GAME,
       "Moving to next room after the last room."},
      {"previous from the last", 2, Command_RoomGotoPrevious, 1, nullptr},
      {"previous from the first", 0, Command_RoomGotoPrevious, ROOM_CHANGE_ABORT_GAME,
       "Moving to previous room before the first room."},
      {"restart", 1, Command_RoomRestart, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_RoomChangeCode = ROOM_CHANGE_NONE;
    g_GameRun.roomIndex = c.current;
    // A non-zero start value makes a reset visible. Going to a room by number clears it to 0 even
    // when that room does not exist, as with 99, whereas stepping off either end of the room order
    // leaves the 5.
    g_GameRun.transitionKind = 5;
    std::string out = Printed(c.command);
    EXPECT_EQ(c.code, g_RoomChangeCode);
    // Leaving the room order ends the game before any room is gone to.
    const bool leftTheOrder = c.message != nullptr && std::string(c.message).rfind("Moving", 0) == 0;
    EXPECT_EQ(leftTheOrder ? 5 : 0, g_GameRun.transitionKind);
    if (c.message != nullptr) {
      EXPECT_NE(std::string::npos, out.find("FATAL")) << out;
      EXPECT_NE(std::string::npos, out.find(c.message)) << out;
    } else {
      EXPECT_EQ(std::string::npos, out.find("ERROR")) << out;
    }
  }
  // The cases set the index by hand without entering a room, so it is put back to the room that is
  // really running before the fixture ends the game.
  g_GameRun.roomIndex = 0;
  g_RoomChangeCode = ROOM_CHANGE_NONE;
}

TEST_F(CommandInstanceTest, GameEndRunsTheEndCodeOnceThenAsksForTheEnd) {
  Start(true);
  ASSERT_EQ(1u, g_GameData.gameEndCount);
  Command_GameEnd();
  EXPECT_EQ(ROOM_CHANGE_END_GAME, g_RoomChangeCode);
  Command_GameEnd();
  // One entry after two calls: the second still asks for the end but does not run the end code
  // again.
  EXPECT_EQ((Log{"game end code"}), g_log);
  EXPECT_EQ(ROOM_CHANGE_END_GAME, g_RoomChangeCode);
  // A restart by the debugger that is pending keeps the game going.
  g_RoomChangeCode = ROOM_CHANGE_NONE;
  g_DebuggerRestartPending = true;
  Command_GameEnd();
  // With the restart pending, the call returns without setting any room change code.
  EXPECT_EQ(ROOM_CHANGE_NONE, g_RoomChangeCode);
  g_DebuggerRestartPending = false;
  Command_GameRestart();
  EXPECT_EQ(ROOM_CHANGE_RESTART_GAME, g_RoomChangeCode);
  g_RoomChangeCode = ROOM_CHANGE_NONE;
}

TEST_F(CommandInstanceTest, SavingTheScreenWithoutANameReports) {
  // No room has been started in this test; an empty and a null name are both refused without one,
  // with the same report.
  std::string out = Printed([] { Command_ScreenSave(""); });
  EXPECT_NE(std::string::npos, out.find("Trying to save screen to empty image file name.")) << out;
  out = Printed([] { Command_ScreenSave(nullptr); });
  EXPECT_NE(std::string::npos, out.find("Trying to save screen to empty image file name.")) << out;
}

}  // namespace
